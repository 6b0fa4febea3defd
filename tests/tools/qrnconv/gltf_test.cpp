// SPDX-License-Identifier: MIT
// qrnconv's glTF output as other tools see it: images carried inside a .glb
// (and beside or inside a .gltf), BMP and TGA made PNG, no normal without
// length, physics scenes as the programs show them before Start, every file
// passing the Khronos validator, and a textured .glb written anywhere
// importing back whole.

#include "ConvTestSupport.h"

#include "tools/demoscene/DemoScene.h"
#include "tools/qrnwriter/QrnWriter.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>

using namespace convtest;
using qrninfo::TJson;

namespace {

// Two cubes sharing the textured material Skin, as an OBJ whose material
// file names Image.
void WriteTexturedObj(const fs::path& Folder, const std::string& Image) {
    std::string Obj = "mtllib t.mtl\n";
    for (int Cube = 0; Cube < 2; ++Cube) {
        Obj += "o Cube" + std::to_string(Cube) + "\nusemtl Skin\n";
        for (int V = 0; V < 8; ++V)
            Obj += "v " + std::to_string((V & 1) + 3 * Cube) + " " + std::to_string((V >> 1) & 1) + " " +
                   std::to_string((V >> 2) & 1) + "\n";
        const int B = 8 * Cube;
        const int Quads[6][4] = {{1, 3, 4, 2}, {5, 6, 8, 7}, {1, 2, 6, 5},
                                 {3, 7, 8, 4}, {1, 5, 7, 3}, {2, 4, 8, 6}};
        Obj += "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n";
        for (const auto& Q : Quads)
            Obj += "f " + std::to_string(B + Q[0]) + "/1 " + std::to_string(B + Q[1]) + "/2 " +
                   std::to_string(B + Q[2]) + "/3 " + std::to_string(B + Q[3]) + "/4\n";
    }
    WriteText(Folder / "t.obj", Obj);
    WriteText(Folder / "t.mtl", "newmtl Skin\nKd 1 1 1\nmap_Kd " + Image + "\n");
}

// The bytes of image I of a .glb.
std::string GlbImage(const TGlb& G, size_t I) {
    const TJson& View = G.Json["bufferViews"][G.Json["images"][I]["bufferView"].get<size_t>()];
    return G.Bin.substr(View.value("byteOffset", size_t{0}), View["byteLength"].get<size_t>());
}

const std::string kPngMagic("\x89PNG\r\n\x1a\n", 8);

void ExpectValid(const fs::path& File) {
    const TValidation V = ValidateGltf(File);
    if (V.Available) {
        EXPECT_TRUE(V.Valid) << File << ":\n" << V.Report;
    }
}

} // namespace

// A textured scene exported into another folder carries its image: a .glb
// inside itself (PNG as stored, BMP and TGA made PNG), a .gltf in a file
// beside it or, with --embed, as a data URI. Exported anywhere, the .glb
// imports back from there with the same counts and its image.
TEST(QrnConvGltf, ImagesTravelWithTheFileAndComeBack) {
    const std::vector<uint8_t> Png = demoscene::CrateTexturePng(8);
    struct TCase {
        const char* Image;
        std::string Bytes;
        bool StoredAsIs; // PNG bytes kept as they are
    };
    const TCase Cases[] = {{"crate.png", std::string(Png.begin(), Png.end()), true},
                           {"white.bmp", BmpImage(), false},
                           {"colours.tga", TgaImage(), false}};
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Image);
        TScratch S;
        fs::create_directories(S / "model");
        fs::create_directories(S / "scene");
        fs::create_directories(S / "far/away");
        fs::create_directories(S / "back");
        WriteText(S / "model" / C.Image, C.Bytes);
        WriteTexturedObj(S / "model", C.Image);
        ASSERT_EQ(Conv({(S / "model/t.obj").string(), (S / "scene/t.qrn").string()}).ExitCode, 0);

        // .glb: one file, the image inside.
        const TRun Glb = Conv({(S / "scene/t.qrn").string(), (S / "far/away/t.glb").string(), "--json"});
        ASSERT_EQ(Glb.ExitCode, 0) << Glb.Error;
        EXPECT_EQ(TJson::parse(Glb.Output)["warnings"], TJson::array());
        EXPECT_EQ(fs::directory_iterator(S / "far/away")->path().filename(), "t.glb");
        const TGlb G = ReadGlb(S / "far/away/t.glb");
        ASSERT_EQ(G.Json["images"].size(), 1u) << G.Json.dump();
        EXPECT_EQ(G.Json["images"][0]["mimeType"], "image/png");
        EXPECT_FALSE(G.Json["images"][0].contains("uri"));
        const std::string Image = GlbImage(G, 0);
        EXPECT_EQ(Image.substr(0, 8), kPngMagic);
        if (C.StoredAsIs) {
            EXPECT_EQ(Image, C.Bytes);
        }
        ExpectValid(S / "far/away/t.glb");

        // .gltf: the image beside it under a name of its own; --embed: inside.
        ASSERT_EQ(Conv({(S / "scene/t.qrn").string(), (S / "far/t.gltf").string()}).ExitCode, 0);
        const TJson Beside = TJson::parse(ReadText(S / "far/t.gltf"));
        EXPECT_EQ(Beside["images"][0]["uri"], "t_image0.png");
        EXPECT_EQ(ReadText(S / "far/t_image0.png"), Image);
        ExpectValid(S / "far/t.gltf");
        ASSERT_EQ(Conv({(S / "scene/t.qrn").string(), (S / "far/e.gltf").string(), "--embed"}).ExitCode, 0);
        const TJson Embedded = TJson::parse(ReadText(S / "far/e.gltf"));
        EXPECT_EQ(Embedded["images"][0]["uri"].get<std::string>().rfind("data:image/png;base64,", 0), 0u);
        EXPECT_FALSE(fs::exists(S / "far/e_image0.png"));
        ExpectValid(S / "far/e.gltf");

        // Back from where it was written: the same counts, and the image.
        const TRun Back = Conv({(S / "far/away/t.glb").string(), (S / "back/b.qrn").string(), "--json"});
        ASSERT_EQ(Back.ExitCode, 0) << Back.Error;
        const TJson Before =
            TJson::parse(Conv({(S / "model/t.obj").string(), (S / "x.qrn").string(), "--json"}).Output);
        const TJson After = TJson::parse(Back.Output);
        EXPECT_EQ(After["triangles"], Before["triangles"]);
        EXPECT_EQ(After["materials"], Before["materials"]);
        EXPECT_EQ(After["meshes"], Before["meshes"]);
        EXPECT_EQ(ReadText(S / "back/b_texture0.png"), Image);
        const TCurrentDir In(S / "back");
        const TJson Skin = Report("b.qrn")["materials"][0];
        EXPECT_FALSE(Skin["textureImage"].is_null()) << Skin.dump();
    }
}

// Triangles without area and normals without length or not finite never
// reach the output; what was left out or mended is counted in the warnings.
TEST(QrnConvGltf, NoTriangleWithoutAreaNorNormalWithoutLength) {
    using namespace qrnwriter;
    TMeshGroupRecord Mesh;
    Mesh.MeshName = "Odd";
    Mesh.Vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 0, 0}, {0, 0, 1}};
    Mesh.Normals = {{0, 0, 0}, {0, 0, 2}, {NAN, 0, 0}, {0, 0.5f, 0}};
    TFaceGroupRecord G;
    // A good triangle with a zero, a long and a NaN normal; a triangle whose
    // corners lie on a line; one with a repeated corner; one with a short normal.
    G.VertexIndices = {0, 1, 2, 0, 1, 3, 0, 0, 2, 0, 4, 1};
    G.NormalIndices = {0, 1, 2, 1, 1, 1, 1, 1, 1, 3, 3, 3};
    Mesh.FaceGroups = {G};
    TQrnFile File;
    File.Chunks = {MeshChunk({Mesh})};
    TScratch S;
    WriteFile((S / "odd.qrn").string(), File.Build());
    for (const char* Out : {"odd.glb", "odd.gltf"}) {
        SCOPED_TRACE(Out);
        const TRun Run = Conv({(S / "odd.qrn").string(), (S / Out).string(), "--json", "--up", "z"});
        ASSERT_EQ(Run.ExitCode, 0) << Run.Error;
        const TJson J = TJson::parse(Run.Output);
        EXPECT_EQ(J["triangles"], 2);
        EXPECT_EQ(J["warnings"],
                  TJson({"2 triangles without area or with numbers that are not finite left out",
                         "2 normals that were not finite or had no length made again from their faces"}));
        const TReadModel M = ReadModel(S / Out);
        ASSERT_EQ(M.Corners.size(), 6u);
        for (const TCorner& C : M.Corners) {
            ASSERT_TRUE(C.HasNormal);
            EXPECT_NEAR(C.Normal[0] * C.Normal[0] + C.Normal[1] * C.Normal[1] + C.Normal[2] * C.Normal[2], 1,
                        1e-6);
        }
        // The mended normals are the first triangle's face normal, +Z.
        EXPECT_EQ(M.Corners[0].Normal, (std::array<float, 3>{0, 0, 1}));
        EXPECT_EQ(M.Corners[2].Normal, (std::array<float, 3>{0, 0, 1}));
        ExpectValid(S / Out);
    }
}

// Names come from files and need not be UTF-8, which JSON must be: their
// stray bytes become U+FFFD. A file name that is no plain URI (a space, a
// '#') is percent-encoded where the .gltf names its .bin.
TEST(QrnConvGltf, NamesNotUtf8AndFileNamesNeedingEscapes) {
    using namespace qrnwriter;
    TMeshGroupRecord Mesh;
    Mesh.MeshName = "Box\xff\xfe";
    Mesh.Vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    TFaceGroupRecord G;
    G.VertexIndices = {0, 1, 2};
    Mesh.FaceGroups = {G};
    TQrnFile File;
    File.Chunks = {MeshChunk({Mesh})};
    TScratch S;
    WriteFile((S / "odd.qrn").string(), File.Build());
    const std::string Replaced = "Box\xef\xbf\xbd\xef\xbf\xbd";
    for (const char* Out : {"two words #1.glb", "two words #1.gltf"}) {
        SCOPED_TRACE(Out);
        const TRun Run = Conv({(S / "odd.qrn").string(), (S / Out).string()});
        ASSERT_EQ(Run.ExitCode, 0) << Run.Error;
        const TJson J =
            fs::path(Out).extension() == ".glb" ? ReadGlb(S / Out).Json : TJson::parse(ReadText(S / Out));
        EXPECT_EQ(J["meshes"][0]["name"], Replaced);
        EXPECT_EQ(J["nodes"][0]["name"], Replaced);
        if (fs::path(Out).extension() == ".gltf") {
            // Named without bytes that need escapes, which not every reader decodes.
            EXPECT_EQ(J["buffers"][0]["uri"], "two_words__1.bin");
            EXPECT_TRUE(fs::exists(S / "two_words__1.bin"));
        }
        ExpectValid(S / Out);
    }
}

// A scene with bodies exports by default as the programs show it before
// Start (what --physics-poses 0 gives); --meshes writes the mesh objects as
// stored, in their bodies' frames.
TEST(QrnConvGltf, PhysicsScenesExportAsShownBeforeStart) {
    TScratch S;
    demoscene::WritePileScene((S / "pile.qrn").string(), 12);
    // Each in a process of its own, as the engine's state is the process's.
    const TRun Default =
        RunProgramArgs(QRNCONV_PATH, {(S / "pile.qrn").string(), (S / "default.glb").string(), "--json"});
    ASSERT_EQ(Default.ExitCode, 0) << Default.Error;
    ASSERT_EQ(RunProgramArgs(QRNCONV_PATH,
                             {(S / "pile.qrn").string(), (S / "zero.glb").string(), "--physics-poses", "0"})
                  .ExitCode,
              0);
    EXPECT_EQ(ReadText(S / "default.glb"), ReadText(S / "zero.glb"));
    ASSERT_EQ(Conv({(S / "pile.qrn").string(), (S / "default.obj").string(), "--up", "z"}).ExitCode, 0);
    EXPECT_EQ(TJson::parse(Default.Output)["bodies"], 13);
    EXPECT_EQ(TJson::parse(Default.Output)["meshes"], 13);

    const TRun Stored =
        Conv({(S / "pile.qrn").string(), (S / "stored.obj").string(), "--meshes", "--json", "--up", "z"});
    ASSERT_EQ(Stored.ExitCode, 0) << Stored.Error;
    EXPECT_EQ(TJson::parse(Stored.Output)["bodies"], 0);
    EXPECT_EQ(TJson::parse(Stored.Output)["meshes"], 8);
    // Posed, the boxes stand above the ground; stored, every unit box mesh
    // is centred on the origin.
    const TReadModel Posed = ReadModel(S / "default.obj"), Meshes = ReadModel(S / "stored.obj");
    float Lowest = INFINITY;
    for (size_t I = 36 * 1; I < Posed.Corners.size(); ++I)
        Lowest = std::min(Lowest, Posed.Corners[I].Position[2]);
    EXPECT_GT(Lowest, 0.4f);
    for (size_t I = Meshes.Corners.size() - 36; I < Meshes.Corners.size(); ++I)
        for (size_t K = 0; K < 3; ++K)
            EXPECT_LE(std::abs(Meshes.Corners[I].Position[K]), 0.5f);

    const std::vector<std::vector<std::string>> Refused = {
        {(S / "pile.qrn").string(), (S / "x.obj").string(), "--meshes", "--physics-poses", "3"},
        {(S / "pile.qrn").string(), (S / "x.obj").string(), "--meshes", "--engine", "newton"},
        {(S / "pile.qrn").string(), (S / "x.qrn").string(), "--embed"},
    };
    for (const auto& Args : Refused)
        EXPECT_EQ(Conv(Args).ExitCode, 2) << Args.back();
}

// Every .glb and .gltf qrnconv writes passes the Khronos glTF validator with
// no errors: the demo scene in each way, a textured import, a settled
// physics scene and a skinned scene.
TEST(QrnConvGltf, EveryFilePassesTheKhronosValidator) {
    TScratch S;
    demoscene::WriteDemoScene((S / "demo.qrn").string());
    if (!ValidateGltf(S / "demo.qrn").Available)
        GTEST_SKIP() << "the Khronos glTF validator (npm package gltf-validator) is not installed; "
                        "scripts/setup installs it";
    // A textured import: a TGA texture.
    fs::create_directories(S / "model");
    WriteText(S / "model/wall.tga", TgaImage());
    WriteTexturedObj(S / "model", "wall.tga");
    ASSERT_EQ(Conv({(S / "model/t.obj").string(), (S / "textured.qrn").string()}).ExitCode, 0);
    // A skinned mesh: bone indices per vertex, a skeleton of two bones and an
    // animation of one frame.
    {
        using namespace qrnwriter;
        TMeshGroupRecord Mesh = demoscene::BoxMesh("Skinned", {1, 1, 2}, "");
        Mesh.MeshMode = 2;
        Mesh.BoneIndices.assign(Mesh.Vertices.size(), 0);
        for (size_t I = 0; I < Mesh.Vertices.size(); ++I)
            Mesh.BoneIndices[I] = Mesh.Vertices[I][2] > 0 ? 1 : 0;
        Mesh.BoneCount = 2;
        TSkeletonChunk Skeleton;
        Skeleton.Bones = {{0, -1, "Root"}, {1, 0, "Tip"}};
        TAnimationRecord Animation;
        Animation.FrameCount = 1;
        Animation.Name = "Still";
        Animation.Keys = {TBoneKey{}, TBoneKey{{0, 0, 1}, {0, 0, 0}}};
        TQrnFile File;
        File.Chunks = {MeshChunk({Mesh}), Skeleton.Chunk(), AnimationChunk({Animation})};
        WriteFile((S / "skinned.qrn").string(), File.Build());
    }
    struct TCase {
        const char* Scene;
        std::vector<std::string> Options;
    };
    const TCase Cases[] = {
        {"demo.qrn", {}},
        {"demo.qrn", {"--meshes"}},
        {"demo.qrn", {"--embed"}},
        {"textured.qrn", {}},
        {"demo.qrn", {"--physics-poses", "200"}},
        {"skinned.qrn", {}},
    };
    int N = 0;
    for (const TCase& C : Cases)
        for (const char* Ext : {".glb", ".gltf"}) {
            const std::string Out = "out" + std::to_string(N++) + Ext;
            SCOPED_TRACE(std::string(C.Scene) + " " + Out);
            if (std::string(Ext) == ".glb" && !C.Options.empty() && C.Options[0] == "--embed") continue;
            std::vector<std::string> Args{(S / C.Scene).string(), (S / Out).string()};
            Args.insert(Args.end(), C.Options.begin(), C.Options.end());
            const TRun Run = Conv(Args);
            ASSERT_EQ(Run.ExitCode, 0) << Run.Error;
            const TValidation V = ValidateGltf(S / Out);
            EXPECT_TRUE(V.Valid) << V.Report;
        }
}
