// SPDX-License-Identifier: MIT
// How imported models stand and how they are shaded: the up axis each format
// is written in (or the one given), and the normals made for meshes stored
// without them.
#include "ConvTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <sstream>

using namespace convtest;
using qrninfo::TJson;

namespace {

const fs::path kTestModels = "/usr/share/assimp/models";

double F(const TJson& J) {
    return J.get<double>();
}

struct TBounds {
    std::array<double, 3> Min{INFINITY, INFINITY, INFINITY}, Max{-INFINITY, -INFINITY, -INFINITY};
};

// The bounds of every mesh object's vertices in a loaded scene.
TBounds BoundsOf(const TJson& Report) {
    TBounds B;
    for (const TJson& Mesh : Report["meshObjects"])
        for (const TJson& V : Mesh["vertices"])
            for (size_t A = 0; A < 3; ++A) {
                B.Min[A] = std::min(B.Min[A], F(V[A]));
                B.Max[A] = std::max(B.Max[A], F(V[A]));
            }
    return B;
}

// The bounds of the "v" lines of an OBJ file.
TBounds ObjBounds(const fs::path& File) {
    TBounds B;
    std::istringstream In(ReadText(File));
    std::string Line;
    while (std::getline(In, Line)) {
        if (Line.rfind("v ", 0) != 0) continue;
        std::istringstream L(Line.substr(2));
        for (size_t A = 0; A < 3; ++A) {
            double X = 0;
            L >> X;
            B.Min[A] = std::min(B.Min[A], X);
            B.Max[A] = std::max(B.Max[A], X);
        }
    }
    return B;
}

// One triangle standing on the ground of a Y-up world: its apex at y = 2.
const char* kStandingTriangle[][2] = {
    {"t.obj", "v 0 0 0\nv 1 0 0\nv 0 2 0\nf 1 2 3\n"},
    {"t.ply",
     "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
     "element face 1\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 2 0\n3 0 1 2\n"},
    {"t.stl", "solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 2 0\nendloop\n"
              "endfacet\nendsolid t\n"},
    {"t.off", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 2 0\n3 0 1 2\n"},
};

} // namespace

// The Y-up formats stand up in our Z-up scenes by default; --up z keeps the
// file's coordinates as they are; an export to a Y-up format turns the scene
// back, so a round trip gives the file's own coordinates.
TEST(QrnConvShape, EachFormatStandsOnItsOwnUpAxis) {
    TScratch S;
    for (const auto& [Name, Text] : kStandingTriangle) {
        SCOPED_TRACE(Name);
        WriteText(S / Name, Text);
        ASSERT_EQ(Conv({(S / Name).string(), (S / "t.qrn").string()}).ExitCode, 0);
        TBounds B = BoundsOf(Report(S / "t.qrn"));
        EXPECT_NEAR(B.Max[2], 2, 1e-6);
        EXPECT_NEAR(B.Min[1], 0, 1e-6);
        EXPECT_NEAR(B.Max[1], 0, 1e-6);

        ASSERT_EQ(Conv({(S / Name).string(), (S / "t.qrn").string(), "--up", "z", "--force"}).ExitCode, 0);
        B = BoundsOf(Report(S / "t.qrn"));
        EXPECT_NEAR(B.Max[1], 2, 1e-6);
        EXPECT_NEAR(B.Max[2], 0, 1e-6);
    }
    ASSERT_EQ(Conv({(S / "t.obj").string(), (S / "t.qrn").string(), "--force"}).ExitCode, 0);
    ASSERT_EQ(Conv({(S / "t.qrn").string(), (S / "back.obj").string(), "--meshes"}).ExitCode, 0);
    EXPECT_NEAR(ObjBounds(S / "back.obj").Max[1], 2, 1e-6);
    ASSERT_EQ(Conv({(S / "t.qrn").string(), (S / "z.obj").string(), "--meshes", "--up", "z"}).ExitCode, 0);
    EXPECT_NEAR(ObjBounds(S / "z.obj").Max[2], 2, 1e-6);
}

// The Wuson model of the import library's test models, in every format it
// ships in whose up axis the table names: it sits on the ground (z from 0 to
// its height of 1.52) and its glTF export passes the validator.
TEST(QrnConvShape, TestModelsStandUpright) {
    if (!fs::exists(kTestModels)) GTEST_SKIP() << "assimp-testmodels is not installed";
    TScratch S;
    const char* Models[] = {"OBJ/WusonOBJ.obj", "PLY/Wuson.ply",      "STL/Wuson.stl",
                            "MS3D/Wuson.ms3d",  "OFF/Wuson.off",      "RAW/Wuson.raw",
                            "XGL/Wuson.zgl",    "B3D/WusonBlitz.b3d", "SMD/WusonSMD.smd"};
    for (const char* Model : Models) {
        SCOPED_TRACE(Model);
        ASSERT_EQ(Conv({(kTestModels / Model).string(), (S / "w.qrn").string(), "--force"}).ExitCode, 0);
        const TBounds B = BoundsOf(Report(S / "w.qrn"));
        EXPECT_NEAR(B.Min[2], 0, 0.01);
        EXPECT_NEAR(B.Max[2], 1.52, 0.01);
        ASSERT_EQ(Conv({(S / "w.qrn").string(), (S / "w.glb").string(), "--force"}).ExitCode, 0);
        if (const TValidation V = ValidateGltf(S / "w.glb"); V.Available) {
            EXPECT_TRUE(V.Valid) << V.Report;
        }
    }
}

// Normals made for a mesh stored without them: smooth across shallow edges,
// split at the crease angle, one per face with --flat. A fan of four
// triangles folded 20 degrees at its middle edge, and a cube's edges of 90.
TEST(QrnConvShape, MadeNormalsAreSmoothUpToTheCrease) {
    TScratch S;
    const double Fold = 20 * M_PI / 180;
    // Two quads sharing the edge x = 0, the second turned down by Fold.
    std::ostringstream Folded;
    Folded << "v -1 0 0\nv -1 1 0\nv 0 0 0\nv 0 1 0\n"
           << "v " << std::cos(Fold) << " 0 " << -std::sin(Fold) << "\nv " << std::cos(Fold) << " 1 "
           << -std::sin(Fold) << "\nf 1 3 4 2\nf 3 5 6 4\n";
    WriteText(S / "fold.obj", Folded.str());
    WriteText(S / "cube.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n"
                              "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n");
    struct TCase {
        const char* Model;
        std::vector<std::string> Options;
        size_t Normals; // distinct normals of the loaded mesh
    };
    const TCase Cases[] = {
        {"fold.obj", {}, 3},                 // the middle edge's corners share one
        {"fold.obj", {"--crease", "10"}, 2}, // the fold is a crease: two planes
        {"fold.obj", {"--flat"}, 2},
        {"cube.obj", {}, 6},                 // 90 degree edges stay sharp
        {"cube.obj", {"--crease", "95"}, 8}, // one normal per corner
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(std::string(C.Model) + (C.Options.empty() ? "" : " " + C.Options[0]));
        std::vector<std::string> Args{(S / C.Model).string(), (S / "n.qrn").string(), "--force", "--up", "z"};
        Args.insert(Args.end(), C.Options.begin(), C.Options.end());
        ASSERT_EQ(Conv(Args).ExitCode, 0);
        const TJson R = Report(S / "n.qrn");
        std::set<std::array<long, 3>> Distinct;
        for (const TJson& Mesh : R["meshObjects"])
            for (const TJson& N : Mesh["normals"]) {
                const double L = std::sqrt(F(N[0]) * F(N[0]) + F(N[1]) * F(N[1]) + F(N[2]) * F(N[2]));
                EXPECT_NEAR(L, 1, 1e-5);
                Distinct.insert(
                    {std::lround(F(N[0]) * 1e4), std::lround(F(N[1]) * 1e4), std::lround(F(N[2]) * 1e4)});
            }
        EXPECT_EQ(Distinct.size(), C.Normals);
    }
    for (const std::vector<std::string>& Bad : {std::vector<std::string>{"--crease", "181"},
                                                {"--crease", "-1"},
                                                {"--crease", "x"},
                                                {"--crease", "30", "--flat"}}) {
        std::vector<std::string> Args{(S / "cube.obj").string(), (S / "bad.qrn").string()};
        Args.insert(Args.end(), Bad.begin(), Bad.end());
        EXPECT_EQ(Conv(Args).ExitCode, 2) << Bad[1];
    }
}
