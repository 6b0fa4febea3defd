// SPDX-License-Identifier: MIT
// qrnconv import: round trips through qrn keep every corner, node transforms
// and the up axis, box physics (frames, masses, ground, drop), the summary
// against what the loader reads, texture references, and the refusal of bad
// input without a trace on disk.

#include "ConvTestSupport.h"

#include "tools/demoscene/DemoScene.h"
#include "tools/qrnconv/Import.h"
#include "tools/qrnconv/Summary.h"
#include "tools/qrnconv/Transform.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <functional>
#include <iostream>

using namespace convtest;
using qrninfo::TJson;

namespace {

// Two objects with two materials, normals that are not axis-aligned, and
// numbers that are not round in binary.
constexpr const char* kObj = R"(mtllib two.mtl
o Left
v 0.1 -0.2 0.30000001
v 1.5 0.25 -1e-07
v 0.33333334 2.7182817 12345.678
v -3 4 5
vn 0.26726124 0.53452247 0.80178374
vn 0 0 -1
vn -0.57735026 0.57735026 0.57735026
vt 0.125 0.875
vt 0.3 0.7
vt 1 0
usemtl Red
f 1/1/1 2/2/2 3/3/3
f 1/1/1 3/3/3 4/2/1
o Right
v 10 10 10
v 11 10 10
v 11 11 10.5
vn 0 0.70710677 0.70710677
vt 0 0
usemtl Blue
f 5/1/1 6/1/1 7/1/1
usemtl Red
f 7/1/1 6/1/1 5/1/1
)";
// Two materials that kObj's usemtl lines name: Red is used by both objects and Blue only by Right.
// Tests write this as two.mtl beside two.obj, because kObj's mtllib line names that file.
constexpr const char* kMtl = "newmtl Red\nKd 0.9 0.1 0.1\nnewmtl Blue\nKd 0.1 0.2 0.9\n";

// Compares two read models corner by corner, in order, so a converter that reorders corners fails
// even if the set of corners is the same. The size assertion returns from this helper before any
// index can run past the shorter list.
void ExpectSameCorners(const TReadModel& A, const TReadModel& B) {
    ASSERT_EQ(A.Corners.size(), B.Corners.size());
    for (size_t I = 0; I < A.Corners.size(); ++I) {
        const TCorner &X = A.Corners[I], &Y = B.Corners[I];
        for (size_t K = 0; K < 3; ++K) {
            // Allows one unit in the last place, so a single rounding on the way through qrn
            // passes while any real change of value fails.
            EXPECT_LE(UlpDistance(X.Position[K], Y.Position[K]), 1) << "corner " << I << " position " << K;
            // Normals are compared only when the first model has them; the HasNormal equality
            // below catches the case where only the second has them.
            if (X.HasNormal) {
                EXPECT_LE(UlpDistance(X.Normal[K], Y.Normal[K]), 1) << "corner " << I << " normal " << K;
            }
        }
        EXPECT_EQ(X.HasNormal, Y.HasNormal);
        EXPECT_EQ(X.HasUV, Y.HasUV);
        // The HasUV test in the loop condition ends the loop at once for corners without texture
        // coordinates.
        for (size_t K = 0; X.HasUV && K < 2; ++K)
            EXPECT_LE(UlpDistance(X.UV[K], Y.UV[K]), 1) << "corner " << I << " uv " << K;
    }
}

// Reads a report number as float, so checks such as the 0.9f diffuse and EXPECT_FLOAT_EQ compare
// at the same precision as the float literals the tests build from.
float F(const TJson& V) {
    return V.get<float>();
}

// A floor (a flat 10 x 10 plane), a box lying high and one turned about the
// up axis, all in a Y-up glTF.
TGltfModel PhysicsScene(const std::string& FloorName) {
    TGltfModel M;
    M.Materials = {{"Grey", {0.5f, 0.5f, 0.5f, 1}, "", {}}, {"Red", {0.9f, 0.1f, 0.1f, 1}, "", {}}};
    TGltfMesh Floor;
    Floor.Name = "FloorMesh";
    // A 10 x 10 square at y = 0 centred on the mesh's origin; its node below moves it to (1, 0,
    // 2).
    Floor.Positions = {-5, 0, -5, 5, 0, -5, 5, 0, 5, -5, 0, 5};
    Floor.Normals = {0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0};
    // Winding check for the first triangle, corners 0, 2, 1: (10,0,10) x (10,0,0) = (0,100,0).
    // That points along +Y and agrees with the stored normals.
    Floor.Indices = {0, 2, 1, 0, 3, 2};
    Floor.Material = 0;
    // The physics test reads the tall box as 1 x 2 x 1 with Y up, which becomes 1 x 1 x 2 with Z
    // up; the flat box is the one that gets turned.
    M.Meshes = {Floor, CubeMesh("Tall", {1, 2, 1}, {0, 0, 0}, 1),
                CubeMesh("Flat", {2, 0.5f, 1}, {0.5f, 0, 0}, 1)};
    // The floor node's (1, 0, 2) becomes (1, -2, 0) with Z up, which is the Shift the physics test
    // undoes. The third node's quaternion turns 0.5 rad about Y.
    M.Nodes = {{FloorName, 0, {1, 0, 2}},
               {"Tall", 1, {0, 3, 0}},
               {"Turned", 2, {2, 1.5f, -1}, {0, std::sin(0.25f), 0, std::cos(0.25f)}, {1, 1, 1}}};
    return M;
}

} // namespace

TEST(QrnConvImport, ObjThroughQrnAndBackKeepsEveryCorner) {
    TScratch S;
    WriteText(S / "two.obj", kObj);
    WriteText(S / "two.mtl", kMtl);
    // The forward conversion must succeed first; the round trip back to OBJ reads the qrn it
    // wrote.
    ASSERT_EQ(Conv({(S / "two.obj").string(), (S / "two.qrn").string()}).ExitCode, 0);
    const TRun Back = Conv({(S / "two.qrn").string(), (S / "back.obj").string()});
    ASSERT_EQ(Back.ExitCode, 0) << Back.Error;
    const TReadModel Original = ReadModel(S / "two.obj"), Final = ReadModel(S / "back.obj");
    // kObj holds 4 faces, so 12 corners. Checking the count on the original keeps an empty read
    // from making the corner comparison pass with nothing in it.
    EXPECT_EQ(Original.Corners.size(), 12u);
    ExpectSameCorners(Original, Final);
}

TEST(QrnConvImport, GltfThroughQrnAndBackKeepsEveryCornerAndMesh) {
    TScratch S;
    TGltfModel M;
    M.Materials = {{"Red", {0.9f, 0.1f, 0.1f, 1}, "", {}}, {"Blue", {0.1f, 0.2f, 0.9f, 0.5f}, "", {}}};
    // Sizes and a centre that are far from round, including 1e4 on Z, test precision away from the
    // origin.
    TGltfMesh Odd = CubeMesh("Odd", {0.1f, 3.3f, 1e-2f}, {-7.25f, 0.3f, 1e4f}, 0);
    // Gives vertex 0 a normal that is not axis-aligned; the comma operators make this one
    // statement of three assignments.
    Odd.Normals[0] = 0.26726124f, Odd.Normals[1] = 0.53452247f, Odd.Normals[2] = 0.80178374f;
    M.Meshes = {Odd, CubeMesh("Plain", {1, 1, 1}, {0, 0, 0}, 1)};
    M.Nodes = {{"Odd", 0}, {"Plain", 1}};
    WriteGltf(S / "in.gltf", M);
    ASSERT_EQ(Conv({(S / "in.gltf").string(), (S / "in.qrn").string()}).ExitCode, 0);
    // Both the text and the binary glTF outputs are read back and compared with the same original.
    for (const char* Name : {"back.gltf", "back.glb"}) {
        SCOPED_TRACE(Name);
        const TRun Back = Conv({(S / "in.qrn").string(), (S / Name).string()});
        ASSERT_EQ(Back.ExitCode, 0) << Back.Error;
        const TReadModel Original = ReadModel(S / "in.gltf"), Final = ReadModel(S / Name);
        // Besides the corners, the node names and the per-node triangle counts must survive the
        // round trip.
        EXPECT_EQ(Final.MeshNodes, Original.MeshNodes);
        EXPECT_EQ(Final.TrianglesPerNode, Original.TrianglesPerNode);
        ExpectSameCorners(Original, Final);
    }
}

// Every corner of the imported mesh objects against the model's corners taken
// through the node transforms, the scale and the up-axis change by hand.
TEST(QrnConvImport, AppliesNodeTransformsScaleAndUpAxis) {
    TScratch S;
    TGltfModel M;
    M.Meshes = {CubeMesh("Box", {1, 2, 3}, {0.5f, 0, 0})};
    // Half = sqrt(0.5), so the quaternion (0, Half, 0, Half) is a quarter turn about +Y.
    const float Half = std::sqrt(0.5f);
    // The child is turned a quarter about Y, scaled and moved, under a moved parent.
    M.Nodes = {{"Parent", -1, {10, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}, {1}},
               {"Child", 0, {1, 2, 3}, {0, Half, 0, Half}, {2, 2, 2}}};
    // Only the child node shows a mesh, so the scene should hold a single mesh object named Child.
    WriteGltf(S / "t.gltf", M);
    const TGltfMesh& Box = M.Meshes[0];
    // glTF point (x, y, z) in the scene frame of the child, Y-up.
    const auto GltfWorld = [](std::array<double, 3> P) {
        // Order matters: scale by 2, then turn (x, y, z) to (z, y, -x), then add the child's (1,
        // 2, 3) plus the parent's (10, 0, 0). For example, (1, 0, 0) goes to (2, 0, 0), then (0,
        // 0, -2), then (11, 2, 1).
        P = {P[0] * 2, P[1] * 2, P[2] * 2};
        P = {P[2], P[1], -P[0]}; // quarter turn about +Y
        return std::array<double, 3>{P[0] + 11, P[1] + 2, P[2] + 3};
    };
    struct TCase {
        std::vector<std::string> Options;
        std::function<std::array<double, 3>(std::array<double, 3>)> Expected;
    };
    // The default run converts Y-up to Z-up as (x, y, z) to (x, -z, y), so (11, 2, 1) becomes (11,
    // -1, 2). With --up z no axis change is made. --scale 0.5 halves the result after the axis
    // change.
    const TCase Cases[] = {
        {{},
         [&](auto P) {
             P = GltfWorld(P);
             return std::array<double, 3>{P[0], -P[2], P[1]};
         }},
        {{"--up", "z"}, [&](auto P) { return GltfWorld(P); }},
        {{"--scale", "0.5"},
         [&](auto P) {
             P = GltfWorld(P);
             return std::array<double, 3>{P[0] / 2, -P[2] / 2, P[1] / 2};
         }},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Options.empty() ? std::string("default") : C.Options[0]);
        // Each case writes the same t.qrn again, so every report is read from that case's own run.
        std::vector<std::string> Args{(S / "t.gltf").string(), (S / "t.qrn").string()};
        Args.insert(Args.end(), C.Options.begin(), C.Options.end());
        ASSERT_EQ(Conv(Args).ExitCode, 0);
        const TJson R = Report(S / "t.qrn");
        ASSERT_EQ(R["meshObjects"].size(), 1u);
        const TJson& Mesh = R["meshObjects"][0];
        EXPECT_EQ(Mesh["name"], "Child");
        const TJson& Indices = Mesh["faceGroups"][0]["vertexIndices"];
        ASSERT_EQ(Indices.size(), Box.Indices.size());
        for (size_t I = 0; I < Indices.size(); ++I) {
            // The expected point comes from the untransformed glTF vertex; the transform lambda of
            // the case carries it into the scene.
            const size_t V = Box.Indices[I];
            const auto Want =
                C.Expected({Box.Positions[3 * V], Box.Positions[3 * V + 1], Box.Positions[3 * V + 2]});
            const TJson& Got = Mesh["vertices"][Indices[I].get<size_t>()];
            for (size_t K = 0; K < 3; ++K)
                EXPECT_NEAR(F(Got[K]), Want[K], 1e-5) << "corner " << I;
        }
    }
}

// A mirroring node keeps its faces turned outwards: each triangle's winding
// agrees with its corners' normals.
TEST(QrnConvImport, MirroredNodeKeepsWindingAndNormalsTogether) {
    TScratch S;
    TGltfModel M;
    M.Meshes = {CubeMesh("Box", {1, 2, 3})};
    // Scale -1 on X turns the second instance inside out unless the import reverses its winding or
    // its normals.
    M.Nodes = {{"Plain", 0}, {"Mirrored", 0, {5, 0, 0}, {0, 0, 0, 1}, {-1, 1, 1}}};
    WriteGltf(S / "m.gltf", M);
    ASSERT_EQ(Conv({(S / "m.gltf").string(), (S / "m.qrn").string()}).ExitCode, 0);
    const TJson R = Report(S / "m.qrn");
    ASSERT_EQ(R["meshObjects"].size(), 2u);
    for (const TJson& Mesh : R["meshObjects"]) {
        SCOPED_TRACE(Mesh["name"].get<std::string>());
        const TJson& G = Mesh["faceGroups"][0];
        // The condition T + 2 < size keeps a trailing partial triangle from being read.
        for (size_t T = 0; T + 2 < G["vertexIndices"].size(); T += 3) {
            std::array<std::array<double, 3>, 3> P{};
            for (size_t C = 0; C < 3; ++C)
                for (size_t K = 0; K < 3; ++K)
                    P[C][K] = F(Mesh["vertices"][G["vertexIndices"][T + C].get<size_t>()][K]);
            // The edges from corner 0 give a face normal by cross product. Its sign follows the
            // winding, so it points out of the box only if the winding is kept.
            const std::array<double, 3> U{P[1][0] - P[0][0], P[1][1] - P[0][1], P[1][2] - P[0][2]},
                V{P[2][0] - P[0][0], P[2][1] - P[0][1], P[2][2] - P[0][2]};
            const std::array<double, 3> Face{U[1] * V[2] - U[2] * V[1], U[2] * V[0] - U[0] * V[2],
                                             U[0] * V[1] - U[1] * V[0]};
            // Uses the normal of the triangle's first corner; a positive dot product means winding
            // and normal agree.
            const TJson& N = Mesh["normals"][G["normalIndices"][T].get<size_t>()];
            EXPECT_GT(Face[0] * F(N[0]) + Face[1] * F(N[1]) + Face[2] * F(N[2]), 0) << "triangle " << T / 3;
        }
    }
}

// The body pose times the mesh object gives back the model's own corners, so
// the boxes show the model where it was; boxes follow the node's frame.
TEST(QrnConvImport, PhysicsBoxesFollowTheNodeFrames) {
    TScratch S;
    WriteGltf(S / "p.gltf", PhysicsScene("Floor"));
    // The run without physics writes the model's corners in the scene frame, the reference the
    // posed boxes are checked against below.
    ASSERT_EQ(Conv({(S / "p.gltf").string(), (S / "plain.qrn").string()}).ExitCode, 0);
    // Density 2 feeds the mass check and drop 0.75 feeds the Z offset undone per corner.
    const TRun Run = Conv({(S / "p.gltf").string(), (S / "p.qrn").string(), "--physics", "boxes", "--ground",
                           "Floor", "--density", "2", "--drop", "0.75"});
    ASSERT_EQ(Run.ExitCode, 0) << Run.Error;
    const TJson Plain = Report(S / "plain.qrn"), R = Report(S / "p.qrn");
    // Three bodies: World from the Floor node, plus Tall and Turned.
    ASSERT_EQ(R["bodys"].size(), 3u);
    ASSERT_EQ(R["geoms"].size(), 3u);

    // The ground: the body named World, unmoved, unrotated, centred on the
    // origin (the scene is shifted by the floor's centre), a thin box.
    const TJson& World = R["bodys"][0];
    EXPECT_EQ(World["name"], "World");
    EXPECT_EQ(F(World["mass"]), 0.0f);
    EXPECT_EQ(World["position"], TJson({0.0, 0.0, 0.0}));
    EXPECT_EQ(World["orientation"], TJson({0.0, 0.0, 0.0, 1.0}));
    EXPECT_FLOAT_EQ(F(World["size"][0]), 10);
    EXPECT_FLOAT_EQ(F(World["size"][1]), 10);
    // The ground box is as thin as kThinBoxFraction of its 10 length.
    EXPECT_FLOAT_EQ(F(World["size"][2]), 10 * static_cast<float>(qrnconv::kThinBoxFraction));
    const std::array<double, 3> Shift{1, -2, 0}; // the floor's centre, Z-up

    // Sizes in the node's frame (Z-up): the tall box is 1 x 1 x 2; the turned
    // box keeps its own 2 x 1 x 0.5 and carries the turn as its orientation.
    const std::array<std::array<float, 3>, 2> Sizes{{{1, 1, 2}, {2, 1, 0.5f}}};
    for (size_t B = 1; B < 3; ++B) {
        SCOPED_TRACE(B);
        const TJson& Body = R["bodys"][B];
        const TJson& Geom = R["geoms"][B];
        // Geom B belongs to body B, so the World geom is index 0 too.
        EXPECT_EQ(Geom["bodyIndex"], static_cast<int>(B));
        ASSERT_EQ(Geom["meshLinks"].size(), 1u);
        const size_t Link = Geom["meshLinks"][0].get<size_t>();
        // The mesh object a geom links to carries the same name as its body.
        EXPECT_EQ(R["meshObjects"][Link]["name"], Body["name"]);
        for (size_t K = 0; K < 3; ++K)
            EXPECT_NEAR(F(Body["size"][K]), Sizes[B - 1][K], 1e-5);
        EXPECT_EQ(Geom["size"], Body["size"]);
        // Mass is density times volume: 2 x 1 x 1 x 2 = 4 for the tall box, and 2 x 2 x 1 x 0.5 =
        // 2 for the turned one.
        EXPECT_NEAR(F(Body["mass"]), 2 * Sizes[B - 1][0] * Sizes[B - 1][1] * Sizes[B - 1][2], 1e-4);

        // Pose: rotation from the quaternion (x, y, z, w), then position.
        const double X = F(Body["orientation"][0]), Y = F(Body["orientation"][1]),
                     Z = F(Body["orientation"][2]), W = F(Body["orientation"][3]);
        // The standard rotation matrix of a unit quaternion in (x, y, z, w) order.
        const double Rm[3][3] = {{1 - 2 * (Y * Y + Z * Z), 2 * (X * Y - Z * W), 2 * (X * Z + Y * W)},
                                 {2 * (X * Y + Z * W), 1 - 2 * (X * X + Z * Z), 2 * (Y * Z - X * W)},
                                 {2 * (X * Z - Y * W), 2 * (Y * Z + X * W), 1 - 2 * (X * X + Y * Y)}};
        const TJson& Local = R["meshObjects"][Link];
        // Link indexes both reports, which relies on the mesh objects coming out in the same order
        // with and without physics.
        const TJson& Model = Plain["meshObjects"][Link];
        const TJson& LocalIdx = Local["faceGroups"][0]["vertexIndices"];
        const TJson& ModelIdx = Model["faceGroups"][0]["vertexIndices"];
        ASSERT_EQ(LocalIdx.size(), ModelIdx.size());
        for (size_t I = 0; I < LocalIdx.size(); ++I) {
            const TJson& L = Local["vertices"][LocalIdx[I].get<size_t>()];
            const TJson& Want = Model["vertices"][ModelIdx[I].get<size_t>()];
            for (size_t K = 0; K < 3; ++K) {
                // Rotate the local corner, add the body position, add back the floor-centre Shift,
                // and take off the 0.75 drop on Z only. The result must be plain.qrn's corner.
                const double Posed = Rm[K][0] * F(L[0]) + Rm[K][1] * F(L[1]) + Rm[K][2] * F(L[2]) +
                                     F(Body["position"][K]) + Shift[K] - (K == 2 ? 0.75 : 0.0);
                EXPECT_NEAR(Posed, F(Want[K]), 1e-5) << "corner " << I << " axis " << K;
            }
        }
    }
    // The tall box is not turned; the turned one is turned about Z alone.
    EXPECT_EQ(R["bodys"][1]["orientation"], TJson({0.0, 0.0, 0.0, 1.0}));
    // A turn about Y with Y up becomes a turn about Z with Z up, so the z component keeps
    // sin(0.25).
    EXPECT_NEAR(F(R["bodys"][2]["orientation"][2]), std::sin(0.25f), 1e-6);
}

TEST(QrnConvImport, GroundIsOneNodeByNameOrWorld) {
    struct TCase {
        const char* FloorName;
        std::vector<std::string> Options;
        int Status;
        const char* Message; // in stderr; nullptr when it succeeds
        int WorldBodies;
    };
    // Cases in order: an explicit ground; a node named World in another letter case, becoming
    // ground with no option; no ground at all; a ground name that matches no node; and a chosen
    // ground beside a node already named World, which would make two World bodies.
    const TCase Cases[] = {
        {"Floor", {"--ground", "Floor"}, 0, nullptr, 1},
        {"wORLD", {}, 0, nullptr, 1},
        {"Floor", {}, 0, nullptr, 0},
        {"Floor", {"--ground", "Nowhere"}, 1, "--ground: no mesh node is named \"Nowhere\"", 0},
        {"World", {"--ground", "Tall"}, 1, "would become the World body", 0},
    };
    TScratch S;
    for (const TCase& C : Cases) {
        // Options[1] is read only when options exist, and then it is the node name after --ground.
        SCOPED_TRACE(std::string(C.FloorName) + (C.Options.empty() ? "" : " " + C.Options[1]));
        WriteGltf(S / "g.gltf", PhysicsScene(C.FloorName));
        std::error_code Ignored;
        // Removes the last case's output so the exists check below sees only this run; the
        // error_code overload keeps a missing file from throwing.
        std::filesystem::remove(S / "g.qrn", Ignored);
        std::vector<std::string> Args{(S / "g.gltf").string(), (S / "g.qrn").string(), "--physics", "boxes"};
        Args.insert(Args.end(), C.Options.begin(), C.Options.end());
        const TRun Run = Conv(Args);
        EXPECT_EQ(Run.ExitCode, C.Status) << Run.Error;
        if (C.Message) {
            EXPECT_NE(Run.Error.find(C.Message), std::string::npos) << Run.Error;
            EXPECT_FALSE(std::filesystem::exists(S / "g.qrn"));
            continue;
        }
        const TJson R = Report(S / "g.qrn");
        int Worlds = 0;
        for (const TJson& B : R["bodys"])
            Worlds += B["name"] == "World";
        EXPECT_EQ(Worlds, C.WorldBodies);
    }
}

// The summary counts what the loader reads back, in the line and in --json.
TEST(QrnConvImport, SummaryIsWhatTheLoaderReads) {
    TScratch S;
    WriteText(S / "two.obj", kObj);
    WriteText(S / "two.mtl", kMtl);
    const TRun Run = Conv({(S / "two.obj").string(), (S / "two.qrn").string(), "--physics", "boxes", "--info",
                           "made by a test", "--json"});
    ASSERT_EQ(Run.ExitCode, 0) << Run.Error;
    // With --json the summary goes to stdout as one JSON object.
    const TJson Summary = TJson::parse(Run.Output);
    const TJson R = Report(S / "two.qrn");
    ASSERT_TRUE(R["ok"].get<bool>());
    int64_t Triangles = 0;
    for (const TJson& M : R["meshObjects"])
        for (const TJson& G : M["faceGroups"])
            Triangles += static_cast<int64_t>(G["vertexIndices"].size() / 3);
    EXPECT_EQ(Summary["ok"], true);
    EXPECT_EQ(Summary["meshes"], R["meshObjects"].size());
    EXPECT_EQ(Summary["triangles"], Triangles);
    EXPECT_EQ(Summary["materials"], R["materials"].size());
    EXPECT_EQ(Summary["bodies"], R["bodys"].size());
    // No textures are written here, so the summary's byte count is the scene file alone.
    EXPECT_EQ(Summary["bytes"], std::filesystem::file_size(S / "two.qrn"));
    EXPECT_EQ(R["infoText"], "made by a test");
    // kObj's own numbers: 2 objects, 4 faces, 2 materials.
    EXPECT_EQ(Summary["meshes"], 2);
    EXPECT_EQ(Summary["triangles"], 4);
    EXPECT_EQ(Summary["materials"], 2);

    // Without --json the summary is one human line that ends in a newline.
    const TRun Line = Conv({(S / "two.obj").string(), (S / "line.qrn").string()});
    EXPECT_EQ(Line.Output, (S / "line.qrn").string() + ": 2 meshes, 4 triangles, 2 materials, 0 bodies, " +
                               std::to_string(std::filesystem::file_size(S / "line.qrn")) +
                               " bytes written\n");
    // With no --physics, no physics data is written and the loader reports none.
    EXPECT_EQ(Report(S / "line.qrn")["physicsLoaded"], false); // no "PHS1" without --physics
}

// A texture inside the model's folder is named relative to the folder the
// scene is written to, where the programs load it from.
TEST(QrnConvImport, TextureReferenceWorksFromTheOutputFolder) {
    TScratch S;
    std::filesystem::create_directories(S / "model/maps");
    std::filesystem::create_directories(S / "scenes");
    // A 1 x 1 white BMP.
    const std::string Bmp(
        "BM\x3a\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x01\0\0\0\x01\0\0\0\x01\0\x18\0\0\0\0\0\x04\0\0\0"
        "\x13\x0b\0\0\x13\x0b\0\0\0\0\0\0\0\0\0\0\xff\xff\xff\0",
        58);
    WriteText(S / "model/maps/white.bmp", Bmp);
    WriteText(S / "model/two.obj", kObj);
    // map_Kd is relative to the model folder, while the scene is written to a different folder.
    WriteText(S / "model/two.mtl", "newmtl Red\nKd 1 1 1\nmap_Kd maps/white.bmp\nnewmtl Blue\nKd 0 0 1\n");
    const TRun Run = Conv({(S / "model/two.obj").string(), (S / "scenes/two.qrn").string()});
    ASSERT_EQ(Run.ExitCode, 0) << Run.Error;
    // Changing into scenes makes the report resolve the texture path the way a program started
    // there would.
    const TCurrentDir In(S / "scenes");
    const TJson R = Report("two.qrn");
    ASSERT_EQ(R["materials"][0]["name"], "Red");
    EXPECT_FALSE(R["materials"][0]["textureDisabled"].get<bool>());
    EXPECT_FALSE(R["materials"][0]["textureImage"].is_null()) << R["materials"][0].dump();
}

// An image the model carries inside itself becomes a file beside the scene,
// which the loader then finds.
TEST(QrnConvImport, EmbeddedImageBecomesATextureFileBesideTheScene) {
    TScratch S;
    std::filesystem::create_directories(S / "scenes");
    TGltfModel M;
    // The fourth member carries image bytes inside the model, not a file reference.
    M.Materials = {{"Crate", {1, 1, 1, 1}, "", demoscene::CrateTexturePng(8)}};
    M.Meshes = {CubeMesh("Box", {1, 1, 1}, {0, 0, 0}, 0)};
    M.Nodes = {{"Box", 0}};
    WriteGltf(S / "in.gltf", M);
    const TRun Run = Conv({(S / "in.gltf").string(), (S / "scenes/crate.qrn").string(), "--json"});
    ASSERT_EQ(Run.ExitCode, 0) << Run.Error;
    const std::vector<uint8_t> Png = demoscene::CrateTexturePng(8);
    // The embedded image is written unchanged, under the scene's name plus _texture0.
    EXPECT_EQ(ReadText(S / "scenes/crate_texture0.png"), std::string(Png.begin(), Png.end()));
    // The summary's byte count covers every file written: the scene plus the image.
    EXPECT_EQ(TJson::parse(Run.Output)["bytes"],
              std::filesystem::file_size(S / "scenes/crate.qrn") + Png.size());
    const TCurrentDir In(S / "scenes");
    const TJson R = Report("crate.qrn");
    EXPECT_FALSE(R["materials"][0]["textureImage"].is_null()) << R["materials"][0].dump();
}

TEST(QrnConvImport, BadInputFailsCleanlyAndWritesNothing) {
    struct TCase {
        const char* Name;
        std::function<void(const TScratch&)> Write; // writes "in.*" into the folder
        const char* Input;
        const char* Message;
    };
    TGltfModel NaNModel;
    NaNModel.Meshes = {CubeMesh("Box", {1, 1, 1})};
    // Index 4 is the y of vertex 1.
    NaNModel.Meshes[0].Positions[4] = NAN;
    NaNModel.Nodes = {{"Box", 0}};
    TGltfModel Empty;
    // A node whose mesh is -1 shows nothing, so the scene has no triangles.
    Empty.Nodes = {{"Nothing", -1}};
    const TCase Cases[] = {
        // The OBJ reader takes any text, as a model of nothing.
        {"text that is no model", [](const TScratch& S) { WriteText(S / "in.obj", "this is not a model\n"); },
         "in.obj", "no triangles to import (the file holds nothing drawable)"},
        {"unreadable", [](const TScratch& S) { WriteText(S / "in.ply", "ply\nthis is not a model\n"); },
         "in.ply", "cannot read"},
        {"missing", [](const TScratch&) {}, "in.obj", "no such file"},
        {"empty scene", [&](const TScratch& S) { WriteGltf(S / "in.gltf", Empty); }, "in.gltf",
         "no triangles to import (the file holds"},
        {"points only",
         [](const TScratch& S) {
             WriteText(S / "in.ply", "ply\nformat ascii 1.0\nelement vertex 2\nproperty float x\n"
                                     "property float y\nproperty float z\nend_header\n0 0 0\n1 0 0\n");
         },
         "in.ply", "no triangles to import (the file holds"},
        {"cameras only",
         [](const TScratch& S) {
             WriteText(
                 S / "in.dae",
                 "<?xml version=\"1.0\"?>\n<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" "
                 "version=\"1.4.1\"><asset><up_axis>Y_UP</up_axis></asset><library_cameras>"
                 "<camera id=\"cam\"><optics><technique_common><perspective><yfov>45</yfov>"
                 "<aspect_ratio>1</aspect_ratio><znear>0.1</znear><zfar>100</zfar></perspective>"
                 "</technique_common></optics></camera></library_cameras><library_visual_scenes>"
                 "<visual_scene id=\"s\"><node id=\"n\"><instance_camera url=\"#cam\"/></node>"
                 "</visual_scene></library_visual_scenes><scene><instance_visual_scene url=\"#s\"/>"
                 "</scene></COLLADA>\n");
         },
         "in.dae", "no triangles to import (the file holds 1 camera)"},
        {"motion capture",
         [](const TScratch& S) {
             WriteText(S / "in.bvh",
                       "HIERARCHY\nROOT Hips\n{\n  OFFSET 0 0 0\n  CHANNELS 3 Xposition Yposition "
                       "Zposition\n  End Site\n  {\n    OFFSET 0 1 0\n  }\n}\nMOTION\nFrames: 2\n"
                       "Frame Time: 0.04\n0 0 0\n0 1 0\n");
         },
         "in.bvh", "no triangles to import (the file holds motion)"},
        {"triangles without area",
         [](const TScratch& S) { WriteText(S / "in.obj", "v 0 0 0\nv 1 0 0\nv 2 0 0\nf 1 2 3\nf 1 1 2\n"); },
         "in.obj", "holds no triangles with area"},
        {"lines only",
         [](const TScratch& S) { WriteText(S / "in.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nl 1 2\nl 2 3\np 1\n"); },
         "in.obj", "holds only points or lines"},
        {"lines in every node",
         [](const TScratch& S) {
             WriteText(S / "in.obj", "o A\nv 0 0 0\nv 1 0 0\nv 1 1 0\nl 1 2\no B\nl 2 3\np 1\n");
         },
         "in.obj", "holds only points or lines"},
        {"position not a number", [&](const TScratch& S) { WriteGltf(S / "in.gltf", NaNModel); }, "in.gltf",
         "has a vertex position that is not a finite number"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TScratch S;
        C.Write(S);
        // An older output must survive a failed run byte for byte.
        WriteText(S / "out.qrn", "the previous scene");
        // A snapshot of the folder's names catches any stray or partial file left behind.
        const std::vector<std::string> Before = S.Names();
        for (bool Json : {false, true}) {
            std::vector<std::string> Args{(S / C.Input).string(), (S / "out.qrn").string()};
            if (Json) Args.push_back("--json");
            const TRun Run = Conv(Args);
            EXPECT_EQ(Run.ExitCode, 1);
            // rfind from position 0 tests that the message starts with the program's prefix.
            EXPECT_EQ(Run.Error.rfind("qrnconv: ", 0), 0u) << Run.Error;
            // Exactly one newline: each failure is reported on a single line.
            EXPECT_EQ(std::count(Run.Error.begin(), Run.Error.end(), '\n'), 1) << Run.Error;
            EXPECT_NE(Run.Error.find(C.Message), std::string::npos) << Run.Error;
            if (Json) {
                const TJson J = TJson::parse(Run.Output);
                EXPECT_EQ(J["ok"], false);
                // The JSON error is the stderr line without its prefix and newline.
                EXPECT_EQ("qrnconv: " + J["error"].get<std::string>() + "\n", Run.Error);
            }
        }
        EXPECT_EQ(ReadText(S / "out.qrn"), "the previous scene");
        EXPECT_EQ(S.Names(), Before);
    }
}

TEST(QrnConvImport, CoordinatesBeyondFloat32AtTheScaleAreRefused) {
    TScratch S;
    WriteText(S / "two.obj", kObj);
    WriteText(S / "two.mtl", kMtl);
    // kObj's largest coordinate, 12345.678, times 1e36 is about 1.2e40, above float32's maximum of
    // about 3.4e38.
    const TRun Run = Conv({(S / "two.obj").string(), (S / "two.qrn").string(), "--scale", "1e36"});
    EXPECT_EQ(Run.ExitCode, 1);
    EXPECT_NE(Run.Error.find("range of float32"), std::string::npos) << Run.Error;
    EXPECT_FALSE(std::filesystem::exists(S / "two.qrn"));
}

// Boxes the programs refuse to simulate (qrnsim would exit 1 on the scene)
// are refused at import, where the option that made them can be changed.
TEST(QrnConvImport, BoxesAndMassesTheProgramsRefuseAreRefusedAtImport) {
    TScratch S;
    TGltfModel M;
    M.Meshes = {CubeMesh("Box", {1, 1, 1})};
    M.Nodes = {{"Box", 0}};
    WriteGltf(S / "box.gltf", M);
    // Each option is pushed far enough from the working value of 1000 or 1 to make a box or mass
    // the simulator refuses, and the message names that option.
    const struct {
        std::vector<std::string> Options;
        const char* Message;
    } Cases[] = {
        {{"--density", "1e-9"}, "change --density"},
        {{"--density", "1e20"}, "change --density"},
        {{"--scale", "1e-7"}, "change --scale"},
        {{"--scale", "1e6"}, "change --scale"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Options[0] + " " + C.Options[1]);
        std::vector<std::string> Args{(S / "box.gltf").string(), (S / "box.qrn").string(), "--physics",
                                      "boxes"};
        Args.insert(Args.end(), C.Options.begin(), C.Options.end());
        const TRun Run = Conv(Args);
        EXPECT_EQ(Run.ExitCode, 1);
        EXPECT_NE(Run.Error.find(C.Message), std::string::npos) << Run.Error;
        EXPECT_FALSE(fs::exists(S / "box.qrn"));
    }
    const TRun Fine = Conv(
        {(S / "box.gltf").string(), (S / "box.qrn").string(), "--physics", "boxes", "--density", "1000"});
    EXPECT_EQ(Fine.ExitCode, 0) << Fine.Error;
}

TEST(QrnConvImport, CountsBeyondTheFormatsWidthsAreRefused) {
    struct TCase {
        int64_t Vertices, Indices;
        bool Fits;
    };
    const TCase Cases[] = {
        {2147483647, 3, true}, {2147483648, 3, false}, {3, 2147483646, true}, {3, 2147483649, false}};
    for (const TCase& C : Cases) {
        SCOPED_TRACE(std::to_string(C.Vertices) + " " + std::to_string(C.Indices));
        if (C.Fits)
            EXPECT_NO_THROW(qrnconv::CheckMeshWidths("M", C.Vertices, C.Indices));
        else
            EXPECT_THROW(qrnconv::CheckMeshWidths("M", C.Vertices, C.Indices), qrnconv::TConvError);
    }
    // A chunk size has the same 2147483647 bound.
    EXPECT_NO_THROW(qrnconv::CheckChunkSize("MSL1", 2147483647u));
    EXPECT_THROW(qrnconv::CheckChunkSize("MSL1", 2147483648u), qrnconv::TConvError);
}

// Everything with triangles imports: points and lines are left out (a node of
// nothing else is left out whole), normals that are not finite or have no
// length are made again; one warning line per kind, and every normal written
// is a finite unit vector.
TEST(QrnConvImport, PointsAndLinesAreLeftOutAndBadNormalsMended) {
    TGltfModel BadNormals;
    BadNormals.Meshes = {CubeMesh("Box", {1, 1, 1})};
    for (size_t K = 0; K < 3; ++K) {
        // Three kinds of bad normal, NaN, zero length and infinity, on vertices 0, 1 and 2 give
        // the count of 3 in the warning.
        BadNormals.Meshes[0].Normals[K] = NAN;          // vertex 0
        BadNormals.Meshes[0].Normals[3 + K] = 0;        // vertex 1
        BadNormals.Meshes[0].Normals[6 + K] = INFINITY; // vertex 2
    }
    BadNormals.Nodes = {{"Box", 0}};
    struct TCase {
        const char* Name;
        std::function<void(const TScratch&)> Write; // writes "in.*"
        const char* Input;
        size_t Meshes;
        int Triangles;
        std::vector<std::string> Warnings; // one line each, in order
    };
    const TCase Cases[] = {
        {"faces and lines sharing vertices in one object",
         [](const TScratch& S) {
             // Line segments: "l 1 3" gives 1 and "l 2 4 1" gives 2, plus one point, for 4 left
             // out. The two faces still import.
             WriteText(S / "in.obj",
                       "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3\nf 1 3 4\nl 1 3\nl 2 4 1\np 3\n");
         },
         "in.obj",
         1,
         2,
         {"4 points and lines left out; qrn meshes are made of triangles"}},
        {"a node of lines beside a node of faces",
         [](const TScratch& S) {
             // Wire has 2 segments and only lines, so its whole node is dropped; Face keeps 1
             // triangle and loses 1 line, for 3 left out.
             WriteText(S / "in.obj",
                       "o Wire\nv 5 5 5\nv 6 5 5\nv 6 6 5\nl 1 2 3\no Face\nv 0 0 0\nv 1 0 0\nv 1 1 "
                       "0\nf 4 5 6\nl 4 6\n");
         },
         "in.obj",
         1,
         1,
         {"3 points and lines left out (1 nodes showed nothing else)"}},
        {"normals stored not finite or of no length",
         [&](const TScratch& S) { WriteGltf(S / "in.gltf", BadNormals); },
         "in.gltf",
         1,
         12,
         {"3 normals that were not finite or had no length were made again from their faces"}},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TScratch S;
        C.Write(S);
        const TRun Run = Conv({(S / C.Input).string(), (S / "out.qrn").string(), "--json"});
        ASSERT_EQ(Run.ExitCode, 0) << Run.Error;
        const TJson Summary = TJson::parse(Run.Output);
        EXPECT_EQ(Summary["warnings"].size(), C.Warnings.size()) << Run.Error;
        // The second bound keeps a short warning list from being indexed past its end after the
        // size check has failed.
        for (size_t I = 0; I < C.Warnings.size() && I < Summary["warnings"].size(); ++I)
            EXPECT_NE(Summary["warnings"][I].get<std::string>().find(C.Warnings[I]), std::string::npos)
                << Summary["warnings"][I];
        // Every warning is also one line on stderr.
        EXPECT_EQ(std::count(Run.Error.begin(), Run.Error.end(), '\n'), static_cast<long>(C.Warnings.size()));
        const TJson R = Report(S / "out.qrn");
        ASSERT_EQ(R["meshObjects"].size(), C.Meshes);
        EXPECT_EQ(Summary["triangles"], C.Triangles);
        for (const TJson& M : R["meshObjects"])
            for (const TJson& N : M["normals"]) {
                const double X = F(N[0]), Y = F(N[1]), Z = F(N[2]);
                // Every normal written must be a finite unit vector, including the mended ones.
                EXPECT_NEAR(X * X + Y * Y + Z * Z, 1.0, 1e-5) << N;
            }
    }
    // A cube's mended normals are its faces' own: each corner's normal points
    // out of the cube, as the face it was made from.
    TScratch S;
    WriteGltf(S / "in.gltf", BadNormals);
    // --up z keeps the cube in its own axes; the check below relies on the cube being centred on
    // the origin.
    ASSERT_EQ(Conv({(S / "in.gltf").string(), (S / "out.qrn").string(), "--up", "z"}).ExitCode, 0);
    const TJson Cube = Report(S / "out.qrn")["meshObjects"][0];
    for (size_t I = 0; I < Cube["vertices"].size(); ++I) {
        const TJson &P = Cube["vertices"][I], &N = Cube["normals"][I];
        // For a cube centred on the origin, an outward normal has a positive dot product with its
        // corner's position.
        EXPECT_GT(F(P[0]) * F(N[0]) + F(P[1]) * F(N[1]) + F(P[2]) * F(N[2]), 0) << "vertex " << I;
    }
}

// A texture reference leads to a regular file inside the model's folder or
// the texture root (by default the folder's parent): as written, else by its
// file name, else by that name in any letter case; anything else is left out
// with a warning, the material keeping its colour and the import going on.
TEST(QrnConvImport, TextureReferencesResolveInsideTheModelsFolder) {
    struct TCase {
        const char* Name;
        std::string Reference;                                  // map_Kd of material Red
        std::vector<std::pair<std::string, std::string>> Files; // beside the model: name, bytes
        const char* Written;                                    // the reference in the scene; "" left out
        bool RootIsModelFolder = false;                         // --texture-root the model's folder
    };
    // Written is relative to the scratch folder, where the report runs. An empty Written means a
    // warning is expected and the texture is dropped.
    const TCase Cases[] = {
        {"as written in a subfolder",
         "maps/wall.bmp",
         {{"maps/wall.bmp", BmpImage()}},
         "model/maps/wall.bmp"},
        {"backslashes", "maps\\wall.bmp", {{"maps/wall.bmp", BmpImage()}}, "model/maps/wall.bmp"},
        {"drive letter and backslashes",
         "D:\\textures\\wall.tga",
         {{"wall.tga", TgaImage()}},
         "model/wall.tga"},
        {"drive letter and slashes", "Q:/maps/x.bmp", {{"x.bmp", BmpImage()}}, "model/x.bmp"},
        {"drive letter alone", "C:wall.bmp", {{"wall.bmp", BmpImage()}}, "model/wall.bmp"},
        {"another letter case", "CWALL02.BMP", {{"cwall02.bmp", BmpImage()}}, "model/cwall02.bmp"},
        {"above the folder, found by name", "../up.bmp", {{"up.bmp", BmpImage()}}, "model/up.bmp"},
        {"missing", "nothere.bmp", {}, ""},
        {"textures beside the folder",
         "../textures/wall.bmp",
         {{"../textures/wall.bmp", BmpImage()}},
         "textures/wall.bmp"},
        {"in the parent", "../outside.bmp", {}, "outside.bmp"},
        {"above a root of the model's folder", "../outside.bmp", {}, "", true},
        {"absolute elsewhere", "/etc/hostname", {}, ""},
        {"a link out of the root", "escape.bmp", {}, ""},
        {"a link out of the model's folder into the root", "inside.bmp", {}, "outside.bmp"},
        {"a folder", "dir.bmp", {}, ""},
        {"a device", "../null.bmp", {}, ""},
    };
    // A separate scratch folder, outside both the model's folder and the texture root, so a link
    // to it leads out of everything allowed.
    const TScratch Elsewhere;
    WriteText(Elsewhere / "secret.bmp", BmpImage());
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TScratch S;
        std::filesystem::create_directories(S / "model");
        // outside.bmp lies in the parent, the default texture root.
        WriteText(S / "outside.bmp", BmpImage());
        // escape.bmp inside the model folder links out of the root.
        std::filesystem::create_symlink(Elsewhere / "secret.bmp", S / "model/escape.bmp");
        // inside.bmp links from the model folder to a regular file inside the root, which is then
        // written by its target path.
        std::filesystem::create_symlink(S / "outside.bmp", S / "model/inside.bmp");
        // null.bmp in the root is a link to a device, which must not be read.
        std::filesystem::create_symlink("/dev/null", S / "null.bmp");
        std::filesystem::create_directory(S / "model/dir.bmp");
        for (const auto& [Name, Bytes] : C.Files) {
            // Parent folders are made first, since "../textures/wall.bmp" lands in a textures
            // folder beside model.
            std::filesystem::create_directories((S / "model" / Name).parent_path());
            WriteText(S / "model" / Name, Bytes);
        }
        WriteText(S / "model/two.obj", kObj);
        WriteText(S / "model/two.mtl",
                  "newmtl Red\nKd 0.9 0.1 0.1\nmap_Kd " + C.Reference + "\nnewmtl Blue\nKd 0 0 1\n");
        std::vector<std::string> Args{(S / "model/two.obj").string(), (S / "two.qrn").string(), "--json"};
        // With the model folder itself as root, "../outside.bmp" is above the root and is dropped.
        if (C.RootIsModelFolder) Args.insert(Args.end(), {"--texture-root", (S / "model").string()});
        const TRun Run = Conv(Args);
        ASSERT_EQ(Run.ExitCode, 0) << Run.Error;
        const TJson Warnings = TJson::parse(Run.Output)["warnings"];
        // two.qrn is written in the scratch root, so the report runs there and resolves references
        // the way the programs would.
        const TCurrentDir In(S.Path());
        const TJson Red = Report("two.qrn")["materials"][0];
        ASSERT_EQ(Red["name"], "Red");
        // The diffuse colour stays even when the texture is dropped.
        EXPECT_FLOAT_EQ(F(Red["diffuse"][0]), 0.9f) << Red.dump();
        if (*C.Written) {
            EXPECT_TRUE(Warnings.empty()) << Warnings;
            // Searches the raw scene bytes for the reference text the import chose.
            EXPECT_NE(ReadText(S / "two.qrn").find(C.Written), std::string::npos);
            EXPECT_FALSE(Red["textureImage"].is_null()) << Red.dump();
        } else {
            ASSERT_EQ(Warnings.size(), 1u);
            EXPECT_NE(Warnings[0].get<std::string>().find("the texture \"" + C.Reference +
                                                          "\" of material \"Red\" is left out"),
                      std::string::npos)
                << Warnings[0];
            // The warning names the option that widens where textures may come from.
            EXPECT_NE(Warnings[0].get<std::string>().find("(--texture-root)"), std::string::npos)
                << Warnings[0];
            EXPECT_TRUE(Red["textureImage"].is_null()) << Red.dump();
            EXPECT_TRUE(Red["textureDisabled"].get<bool>());
        }
    }
}

// With --physics boxes, nodes that show one mesh moved and turned share one
// mesh object; a node that shows it scaled gets its own.
TEST(QrnConvImport, InstancesShareOneMeshObjectWithPhysics) {
    TScratch S;
    TGltfModel M;
    M.Meshes = {CubeMesh("Crate", {1, 2, 3})};
    // A and B are moved, C is moved and turned, and Big is scaled.
    M.Nodes = {{"A", 0},
               {"B", 0, {5, 0, 0}},
               {"C", 0, {0, 5, 0}, {0, std::sin(0.3f), 0, std::cos(0.3f)}},
               {"Big", 0, {0, 0, 5}, {0, 0, 0, 1}, {2, 2, 2}}};
    WriteGltf(S / "i.gltf", M);
    const TRun Run = Conv({(S / "i.gltf").string(), (S / "i.qrn").string(), "--physics", "boxes", "--json"});
    ASSERT_EQ(Run.ExitCode, 0) << Run.Error;
    const TJson R = Report(S / "i.qrn");
    ASSERT_EQ(R["bodys"].size(), 4u);
    EXPECT_EQ(R["meshObjects"].size(), 2u);
    EXPECT_EQ(TJson::parse(Run.Output)["meshes"], 2);
    std::vector<int> Links;
    for (const TJson& G : R["geoms"])
        Links.push_back(G["meshLinks"][0].get<int>());
    // The first three geoms share mesh object 0; the scaled node gets mesh object 1.
    EXPECT_EQ(Links, (std::vector<int>{0, 0, 0, 1}));
    // The shared instances all get the first body's box size.
    for (size_t B = 0; B < 3; ++B)
        for (size_t K = 0; K < 3; ++K)
            EXPECT_NEAR(F(R["bodys"][B]["size"][K]), F(R["bodys"][0]["size"][K]), 1e-5);
    // Without physics every node keeps a mesh object in the scene's frame.
    ASSERT_EQ(Conv({(S / "i.gltf").string(), (S / "plain.qrn").string()}).ExitCode, 0);
    // Without physics each of the 4 nodes gets its own mesh object in the scene frame.
    EXPECT_EQ(Report(S / "plain.qrn")["meshObjects"].size(), 4u);
}

// Parts the import does not use that the import library's validation
// refuses (an empty second STL solid, OpenGEX lights and cameras that no node
// names) no longer cost the model its triangles.
TEST(QrnConvImport, UnusedPartsTheLibraryRefusesAreLeftOut) {
    TScratch S;
    // The second solid is empty. Only the first one's single triangle should import.
    WriteText(S / "two.stl", "solid one\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\n"
                             "vertex 0 1 0\nendloop\nendfacet\nendsolid one\nsolid empty\nendsolid empty\n");
    std::vector<std::pair<fs::path, int>> Models{{S / "two.stl", 1}};
    // The OpenGEX sample models come from the installed assimp test models and are used only when
    // present.
    const fs::path OpenGex = "/usr/share/assimp/models/OpenGEX";
    if (fs::exists(OpenGex)) {
        Models.push_back({OpenGex / "camera.ogex", 12});
        Models.push_back({OpenGex / "collada.ogex", 6722});
    } else {
        // Prints a note instead of skipping, so the STL case still runs.
        std::cout << "assimp-testmodels is not installed: the OpenGEX models are left out\n";
    }
    for (const auto& [Model, Triangles] : Models) {
        SCOPED_TRACE(Model.filename().string());
        const TRun Run = Conv({Model.string(), (S / "out.qrn").string(), "--json"});
        ASSERT_EQ(Run.ExitCode, 0) << Run.Error;
        // The triangle counts come from the summary, so a model that imports with nothing dropped
        // but the unused parts passes.
        EXPECT_EQ(TJson::parse(Run.Output)["triangles"], Triangles);
    }
}
