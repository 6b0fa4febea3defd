// SPDX-License-Identifier: MIT
// qrnconv export and the scenes it runs: the demo scene opens again through
// the import library with the same meshes, imported scenes settle on their
// floor in the ODE simulator, posed exports show the settled pile, drawing
// modes become the right triangles, and broken scenes are refused.

#include "ConvTestSupport.h"

#include "tools/demoscene/DemoScene.h"
#include "tools/qrnconv/QrnConv.h"
#include "tools/qrnwriter/QrnWriter.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <sstream>

using namespace convtest;
using qrninfo::TJson;

namespace {

float F(const TJson& V) {
    return V.get<float>();
}

// A floor 10 x 10 at height 0 and two boxes (1 x 1 x 1 and 2 x 1 x 0.5)
// standing apart above it, as a Z-up OBJ.
constexpr const char* kPileObj = R"(o Floor
v -5 -5 0
v 5 -5 0
v 5 5 0
v -5 5 0
f 1 2 3
f 1 3 4
o Cube
v -0.5 -0.5 2
v 0.5 -0.5 2
v 0.5 0.5 2
v -0.5 0.5 2
v -0.5 -0.5 3
v 0.5 -0.5 3
v 0.5 0.5 3
v -0.5 0.5 3
f 5 7 6
f 5 8 7
f 9 10 11
f 9 11 12
f 5 6 10
f 5 10 9
f 6 7 11
f 6 11 10
f 7 8 12
f 7 12 11
f 8 5 9
f 8 9 12
o Slab
v 2 2 4
v 4 2 4
v 4 3 4
v 2 3 4
v 2 2 4.5
v 4 2 4.5
v 4 3 4.5
v 2 3 4.5
f 13 15 14
f 13 16 15
f 17 18 19
f 17 19 20
f 13 14 18
f 13 18 17
f 14 15 19
f 14 19 18
f 15 16 20
f 15 20 19
f 16 13 17
f 16 17 20
)";

// The same pile as a Y-up glTF.
TGltfModel PileGltf() {
    TGltfModel M;
    TGltfMesh Floor;
    Floor.Name = "Floor";
    Floor.Positions = {-5, 0, -5, 5, 0, -5, 5, 0, 5, -5, 0, 5};
    Floor.Indices = {0, 2, 1, 0, 3, 2};
    M.Meshes = {Floor, CubeMesh("Cube", {1, 1, 1}), CubeMesh("Slab", {2, 0.5f, 1})};
    M.Nodes = {{"Floor", 0}, {"Cube", 1, {0, 2.5f, 0}}, {"Slab", 2, {3, 4.25f, -2.5f}}};
    return M;
}

} // namespace

// The boxes of an imported scene fall onto the floor in either engine's
// simulator and come to rest on it: neither through it nor hovering.
TEST(QrnConvScenes, ImportedBoxesSettleOnTheFloorInEitherEngine) {
    TScratch S;
    WriteText(S / "pile.obj", kPileObj);
    WriteGltf(S / "pile.gltf", PileGltf());
    for (const char* Engine : {"ode", "newton"})
        for (const char* Input : {"pile.obj", "pile.gltf"}) {
            SCOPED_TRACE(std::string(Input) + " " + Engine);
            const TRun Import =
                RunProgramArgs(QRNCONV_PATH, {(S / Input).string(), (S / "pile.qrn").string(), "--physics",
                                              "boxes", "--ground", "Floor", "--drop", "1", "--up",
                                              std::string(Input) == "pile.obj" ? "z" : "y"});
            ASSERT_EQ(Import.ExitCode, 0) << Import.Error;
            const TRun Sim = RunProgramArgs(
                QRNSIM_PATH, {"--engine", Engine, "--steps", "3000", "--json", (S / "pile.qrn").string()});
            ASSERT_EQ(Sim.ExitCode, 0) << Sim.Error;
            const TJson R = TJson::parse(Sim.Output);
            const TJson Bodies = Report(S / "pile.qrn")["bodys"];
            ASSERT_EQ(R["boxes"].size(), 3u);
            const float FloorTop = F(Bodies[0]["size"][2]) / 2;
            for (size_t I = 1; I < 3; ++I) {
                const TJson& Box = R["boxes"][I];
                const TJson& Size = Bodies[Box["body"].get<size_t>()]["size"];
                const float Z = F(Box["matrix"][14]); // row 3, the position
                const float Smallest = std::min({F(Size[0]), F(Size[1]), F(Size[2])}) / 2;
                const float Largest = std::max({F(Size[0]), F(Size[1]), F(Size[2])}) / 2;
                EXPECT_GE(Z, FloorTop + Smallest - 0.02f) << "box " << I;
                EXPECT_LE(Z, FloorTop + Largest + 0.02f) << "box " << I;
            }
        }
}

// Exported with the physics stepped, every box is where it came to rest; with
// no steps, where the scene put it.
TEST(QrnConvScenes, PosedExportShowsTheSettledPile) {
    TScratch S;
    WriteText(S / "pile.obj", kPileObj);
    ASSERT_EQ(Conv({(S / "pile.obj").string(), (S / "pile.qrn").string(), "--physics", "boxes", "--ground",
                    "Floor", "--up", "z"})
                  .ExitCode,
              0);
    struct TCase {
        const char* Steps;
        const char* Engine;
        float CubeBottom;
    };
    for (const TCase& C :
         {TCase{"0", "ode", 2.0f}, TCase{"3000", "ode", 0.005f}, TCase{"3000", "newton", 0.005f}}) {
        SCOPED_TRACE(std::string(C.Steps) + " " + C.Engine);
        const TRun Run = RunProgramArgs(QRNCONV_PATH, {(S / "pile.qrn").string(), (S / "posed.obj").string(),
                                                       "--physics-poses", C.Steps, "--engine", C.Engine,
                                                       "--json", "--up", "z"});
        ASSERT_EQ(Run.ExitCode, 0) << Run.Error;
        EXPECT_EQ(TJson::parse(Run.Output)["bodies"], 3);
        const TReadModel M = ReadModel(S / "posed.obj");
        ASSERT_EQ(M.TrianglesPerNode, (std::vector<int>{2, 12, 12}));
        float Bottom = INFINITY;
        for (size_t I = 6; I < 6 + 36; ++I)
            Bottom = std::min(Bottom, M.Corners[I].Position[2]);
        // The floor's thin box sits centred on 0, its top at 0.005.
        EXPECT_NEAR(Bottom, C.CubeBottom, 0.03f);
    }
}

TEST(QrnConvScenes, UnknownEngineIsRefused) {
    TScratch S;
    WriteText(S / "pile.obj", kPileObj);
    ASSERT_EQ(Conv({(S / "pile.obj").string(), (S / "pile.qrn").string(), "--physics", "boxes"}).ExitCode, 0);
    const TRun Run = Conv(
        {(S / "pile.qrn").string(), (S / "out.glb").string(), "--physics-poses", "10", "--engine", "bullet"});
    EXPECT_NE(Run.ExitCode, 0);
    EXPECT_NE(Run.Error.find("bullet"), std::string::npos) << Run.Error;
    EXPECT_FALSE(std::filesystem::exists(S / "out.glb"));
}

// The demo scene's meshes come back through the import library: one node per
// mesh object with its name and triangle count, in every export format.
TEST(QrnConvExport, DemoSceneOpensAgainWithTheSameMeshes) {
    TScratch S;
    demoscene::WriteDemoScene((S / "ode_world_01.qrn").string());
    TJson Loaded;
    {
        const TCurrentDir In(S.Path());
        Loaded = Report("ode_world_01.qrn");
    }
    std::vector<std::string> Names;
    std::vector<int> Triangles;
    for (const TJson& M : Loaded["meshObjects"]) {
        Names.push_back(M["name"]);
        int T = 0;
        for (const TJson& G : M["faceGroups"])
            T += static_cast<int>(G["vertexIndices"].size() / 3);
        Triangles.push_back(T);
    }
    ASSERT_FALSE(Names.empty());
    for (const char* Name : {"demo.glb", "demo.gltf", "demo.obj"}) {
        SCOPED_TRACE(Name);
        const TRun Run = Conv({(S / "ode_world_01.qrn").string(), (S / Name).string(), "--meshes", "--json"});
        ASSERT_EQ(Run.ExitCode, 0) << Run.Error;
        const TReadModel M = ReadModel(S / Name);
        EXPECT_EQ(M.TrianglesPerNode, Triangles);
        if (std::string(Name) != "demo.obj") {
            EXPECT_EQ(M.MeshNodes, Names);
        }
        EXPECT_EQ(TJson::parse(Run.Output)["meshes"], Names.size());
    }
    // The OBJ's material refers to the texture file beside the scene; the
    // .gltf to a copy of its own beside it.
    EXPECT_NE(ReadText(S / "demo.mtl").find(std::string("map_Kd ") + demoscene::kTextureFileName),
              std::string::npos);
    EXPECT_NE(ReadText(S / "demo.gltf").find("\"demo_image0.png\""), std::string::npos);
    EXPECT_EQ(ReadText(S / "demo_image0.png"), ReadText(S / demoscene::kTextureFileName));
    // Nothing but the outputs and their companion files is left.
    EXPECT_EQ(S.Names(),
              (std::vector<std::string>{"demo.bin", "demo.glb", "demo.gltf", "demo.mtl", "demo.obj",
                                        "demo_image0.png", "ode_world_01.qrn", demoscene::kTextureFileName}));
}

// Strips and fans of face groups, and a mesh drawn from its vertex list,
// become the triangles they draw, in order and with their winding.
TEST(QrnConvExport, DrawingModesBecomeTheirTriangles) {
    using namespace qrnwriter;
    TMeshGroupRecord Mesh;
    Mesh.MeshName = "Modes";
    Mesh.Vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 2, 0}};
    TFaceGroupRecord Strip, Fan;
    Strip.GroupMode = 1;
    Strip.VertexIndices = {0, 1, 2, 3, 4};
    Fan.GroupMode = 3;
    Fan.VertexIndices = {0, 1, 3, 4};
    Mesh.FaceGroups = {Strip, Fan};
    TMeshGroupRecord List;
    List.MeshName = "List";
    List.MeshMode = 0;
    List.Vertices = {{5, 0, 0}, {6, 0, 0}, {5, 1, 0}};
    TQrnFile File;
    File.Chunks = {MeshChunk({Mesh, List})};
    TScratch S;
    WriteFile((S / "modes.qrn").string(), File.Build());
    const TRun Run = Conv({(S / "modes.qrn").string(), (S / "modes.obj").string(), "--up", "z"});
    ASSERT_EQ(Run.ExitCode, 0) << Run.Error;
    const TReadModel M = ReadModel(S / "modes.obj");
    const std::vector<int> Expected{0, 1, 2, 2, 1, 3, 2, 3, 4, 0, 1, 3, 0, 3, 4};
    ASSERT_EQ(M.Corners.size(), Expected.size() + 3);
    for (size_t I = 0; I < Expected.size(); ++I)
        for (size_t K = 0; K < 3; ++K)
            EXPECT_EQ(M.Corners[I].Position[K], Mesh.Vertices[static_cast<size_t>(Expected[I])][K])
                << "corner " << I;
    EXPECT_EQ(M.Corners[Expected.size() + 1].Position[0], 6.0f);
}

TEST(QrnConvExport, BrokenScenesAreRefusedAndWriteNothing) {
    using namespace qrnwriter;
    const auto WithGroup = [](std::vector<int64_t> V, std::vector<int64_t> N, std::vector<int64_t> T) {
        TMeshGroupRecord Mesh;
        Mesh.MeshName = "Broken";
        Mesh.Vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        Mesh.Normals = {{0, 0, 1}};
        Mesh.TexCoords = {{0, 0}};
        TFaceGroupRecord G;
        G.VertexIndices = std::move(V);
        G.NormalIndices = std::move(N);
        G.TexCoordIndices = std::move(T);
        Mesh.FaceGroups = {G};
        TQrnFile File;
        File.Chunks = {MeshChunk({Mesh})};
        return File.Build();
    };
    struct TCase {
        const char* Name;
        TByteVector Bytes;
        const char* Message;
    };
    TQrnFile Empty;
    TByteVector BadMagic = WithGroup({0, 1, 2}, {0, 0, 0}, {0, 0, 0});
    BadMagic[7] = '2';
    const TCase Cases[] = {
        {"vertex index", WithGroup({0, 1, 3}, {0, 0, 0}, {0, 0, 0}), "refers to vertex 3 of 3"},
        {"normal index", WithGroup({0, 1, 2}, {0, 0, 1}, {0, 0, 0}), "refers to normal 1 of 1"},
        {"texture index", WithGroup({0, 1, 2}, {0, 0, 0}, {0, 200, 0}),
         "refers to texture coordinate 200 of 1"},
        {"bad magic", BadMagic, "cannot load"},
        {"no meshes", Empty.Build(), "holds no triangles"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TScratch S;
        WriteFile((S / "in.qrn").string(), C.Bytes);
        for (const char* Out : {"out.glb", "out.gltf", "out.obj"}) {
            const TRun Run = Conv({(S / "in.qrn").string(), (S / Out).string()});
            EXPECT_EQ(Run.ExitCode, 1);
            EXPECT_NE(Run.Error.find(C.Message), std::string::npos) << Run.Error;
        }
        EXPECT_EQ(S.Names(), std::vector<std::string>{"in.qrn"});
    }
}

TEST(QrnConvCommand, UsageErrorsExitWithTwo) {
    TScratch S;
    WriteText(S / "a.obj", kPileObj);
    const std::string Obj = (S / "a.obj").string(), Qrn = (S / "a.qrn").string();
    const std::vector<std::vector<std::string>> Cases = {
        {},
        {Obj},
        {Obj, (S / "b.obj").string()},
        {Qrn, Qrn},
        {Obj, Qrn, "--physics", "spheres"},
        {Obj, Qrn, "--physics", "boxes", "--density", "0"},
        {Obj, Qrn, "--physics", "boxes", "--density", "nan"},
        {Obj, Qrn, "--scale", "-1"},
        {Obj, Qrn, "--up", "x"},
        {Obj, Qrn, "--ground", "Floor"},
        {Obj, Qrn, "--physics-poses", "5"},
        {Qrn, Obj, "--info", "text"},
        {Qrn, Obj, "--physics-poses", "-1"},
        {Qrn, Obj, "--physics-poses", "10", "--engine", "bullet"},
        {Obj, Qrn, "--drop"},
        {Obj, Qrn, "--frobnicate"},
    };
    for (const auto& Args : Cases) {
        std::string Joined;
        for (const auto& A : Args)
            Joined += A + " ";
        SCOPED_TRACE(Joined);
        const TRun Run = Conv(Args);
        EXPECT_EQ(Run.ExitCode, 2);
        EXPECT_NE(Run.Error.find("Usage: qrnconv"), std::string::npos);
    }
    EXPECT_FALSE(std::filesystem::exists(S / "a.qrn"));
}

TEST(QrnConvCommand, UnwritableOutputFailsWithOneMessage) {
    TScratch S;
    WriteText(S / "a.obj", kPileObj);
    ASSERT_EQ(Conv({(S / "a.obj").string(), (S / "a.qrn").string()}).ExitCode, 0);
    const std::vector<std::vector<std::string>> Cases = {
        {(S / "a.obj").string(), (S / "missing/b.qrn").string()},
        {(S / "a.qrn").string(), (S / "missing/b.glb").string()},
        {(S / "a.qrn").string(), (S / "b.nosuchformat").string()},
    };
    for (const auto& Args : Cases) {
        SCOPED_TRACE(Args[1]);
        const TRun Run = Conv(Args);
        EXPECT_EQ(Run.ExitCode, 1);
        EXPECT_EQ(std::count(Run.Error.begin(), Run.Error.end(), '\n'), 1) << Run.Error;
        EXPECT_NE(Run.Error.find("b."), std::string::npos) << Run.Error;
    }
    EXPECT_EQ(S.Names(), (std::vector<std::string>{"a.obj", "a.qrn"}));
}

// Progress is drawn on one line and wiped again; without a terminal there is
// none.
TEST(QrnConvCommand, ProgressOnlyWhenAsked) {
    TScratch S;
    WriteText(S / "a.obj", kPileObj);
    std::ostringstream Out, Err;
    ASSERT_EQ(qrnconv::RunQrnConv({(S / "a.obj").string(), (S / "a.qrn").string()}, Out, Err, true), 0);
    EXPECT_NE(Err.str().find("\rqrnconv: reading "), std::string::npos);
    EXPECT_EQ(Err.str().substr(Err.str().size() - 4), "\r\x1b[K");
    EXPECT_EQ(Conv({(S / "a.obj").string(), (S / "b.qrn").string()}).Error, "");
}

// Names go on lines of their own in OBJ and MTL files: a line break in a
// material's or mesh's name would start a line of the file's own (a texture
// named there, an extra face). Control characters are written as '_', with
// a warning; the exported model holds the scene's one triangle and nothing
// names another file.
TEST(QrnConvExport, NamesWithLineBreaksCannotAddLinesToTextFormats) {
    using namespace qrnwriter;
    TMeshGroupRecord Mesh;
    Mesh.MeshName = "Box\nv 9 9 9\nf 1 2 4";
    Mesh.Vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    TFaceGroupRecord Group;
    Group.VertexIndices = {0, 1, 2};
    Group.MaterialName = "Crate\nmap_Kd /etc/passwd\r";
    Mesh.FaceGroups = {Group};
    TMaterialChunk Materials;
    Materials.Entries = {{"Crate\nmap_Kd /etc/passwd\r", "", {}}};
    TQrnFile File;
    File.Chunks = {MeshChunk({Mesh}), Materials.Chunk(1)};
    TScratch S;
    WriteFile((S / "names.qrn").string(), File.Build());
    const TRun Run = Conv({(S / "names.qrn").string(), (S / "names.obj").string()});
    ASSERT_EQ(Run.ExitCode, 0) << Run.Error;
    EXPECT_NE(Run.Error.find("control characters"), std::string::npos) << Run.Error;
    const std::string Mtl = ReadText(S / "names.mtl"), Obj = ReadText(S / "names.obj");
    EXPECT_EQ(Mtl.find("passwd\n"), std::string::npos) << Mtl;
    EXPECT_EQ(Mtl.find("\nmap_Kd"), std::string::npos) << Mtl;
    EXPECT_NE(Mtl.find("Crate_map_Kd /etc/passwd_"), std::string::npos) << Mtl;
    EXPECT_EQ(Obj.find("\nv 9 9 9"), std::string::npos) << Obj;
    const TReadModel M = ReadModel(S / "names.obj");
    EXPECT_EQ(M.Corners.size(), 3u);
}
