// SPDX-License-Identifier: MIT
// qrnsim against a driver of its own: generated scenes built and stepped by
// calling ODE directly in the order the back-end is described to use, and
// the command line's failures and exit codes.

#include "app/BodyRecords.h"
#include "tests/support/OdeContacts.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/SceneBuilder.h"
#include "tests/support/TempDir.h"

#include <ode/ode.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <random>
#include <sys/wait.h>

using namespace testsupport;
using Json = nlohmann::json;
using testing::HasSubstr;

namespace {

TRun RunQrnsim(const std::string& Arguments) {
    return RunProgram(QRNSIM_PATH, Arguments);
}

// ------------------------------------------------------------------ driver
// The world as the description of the back-end builds it, straight from the
// records, without the loader, the start-up sequence or the back-end.

using TPose = std::array<float, 16>;

struct TDriven {
    struct TBox {
        int Body, Geom, Mesh;
        TPose Matrix;
    };
    std::vector<TBox> Boxes;
    double SimTime = 0;
};

struct TDriverWorld {
    dWorldID World;
    dJointGroupID Group;
};

void DriverNear(void* Data, dGeomID O1, dGeomID O2) {
    const auto& W = *static_cast<TDriverWorld*>(Data);
    AddBounceContacts(W.World, W.Group, O1, O2);
}

bool IsWorldName(const std::string& Name) {
    if (Name.size() != 5) return false;
    for (size_t I = 0; I < 5; ++I)
        if (std::tolower(static_cast<unsigned char>(Name[I])) != "world"[I]) return false;
    return true;
}

// An independent fact about the starting rotation: ODE's own conversion of
// the normalised quaternion (w first) gives the same matrix within float32
// rounding, and the identity for a quaternion of length 0.
void ExpectCloseToOdesRotation(const qrnwriter::TVec4& Q, const dMatrix3 R) {
    const double L =
        std::sqrt(double(Q[0]) * Q[0] + double(Q[1]) * Q[1] + double(Q[2]) * Q[2] + double(Q[3]) * Q[3]);
    dQuaternion OdeQ = {1, 0, 0, 0};
    if (L > 0) OdeQ[0] = Q[3] / L, OdeQ[1] = Q[0] / L, OdeQ[2] = Q[1] / L, OdeQ[3] = Q[2] / L;
    dMatrix3 Expected;
    dRfromQ(Expected, OdeQ);
    for (int I = 0; I < 12; ++I) {
        if (I % 4 == 3) continue;
        EXPECT_NEAR(R[I], Expected[I], 1e-6) << "element " << I;
    }
}

TDriven Drive(const TSceneSpec& Spec, int Steps) {
    const int MeshCount = static_cast<int>(Spec.MeshGroups.size());
    // A fresh process starts ODE's random sequence (the iterative stepper
    // reorders its constraints with it) at seed 0.
    dRandSetSeed(0);
    dInitODE2(0);
    TDriverWorld W{dWorldCreate(), nullptr};
    const dSpaceID Space = dHashSpaceCreate(nullptr);
    dSpaceSetCleanup(Space, 0);
    W.Group = dJointGroupCreate(0);
    dWorldSetGravity(W.World, 0, 0, -0.55);
    dWorldSetCFM(W.World, 1e-5);

    TDriven Out;
    std::vector<dGeomID> Geoms;
    for (int I = 0; I < static_cast<int>(Spec.Bodies.size()); ++I) {
        const TBodySpec& B = Spec.Bodies[static_cast<size_t>(I)];
        dBodyID Body = nullptr;
        if (!IsWorldName(B.Name)) {
            Body = dBodyCreate(W.World);
            dBodySetPosition(Body, B.Position[0], B.Position[1], B.Position[2]);
            // The starting rotation is the back-end's own (its rule is tested
            // against ODE's conversion below and in the app tests); what this
            // driver checks is the order and the settings of every ODE call.
            const tumbler::TMatrix4f S = Unit1::QuaternionToSceneMatrix(
                {B.Orientation[0], B.Orientation[1], B.Orientation[2], B.Orientation[3]});
            dMatrix3 R;
            for (int Row = 0; Row < 3; ++Row) {
                for (int Col = 0; Col < 3; ++Col)
                    R[4 * Row + Col] = S[Col][Row];
                R[4 * Row + 3] = 0;
            }
            ExpectCloseToOdesRotation(B.Orientation, R);
            dBodySetRotation(Body, R);
            dMass M;
            dMassSetZero(&M);
            dMassSetBox(&M, B.Mass, B.Size[0], B.Size[1], B.Size[2]);
            dBodySetMass(Body, &M);
        }
        for (int J = 0; J < static_cast<int>(Spec.Geoms.size()); ++J) {
            const TGeomSpec& G = Spec.Geoms[static_cast<size_t>(J)];
            if (G.BodyIndex != I || G.GeomType != 1) continue;
            const dGeomID Geom = dCreateBox(Space, G.Size[0], G.Size[1], G.Size[2]);
            dGeomSetBody(Geom, Body);
            Geoms.push_back(Geom);
            const bool Linked = !G.MeshLinks.empty() && G.MeshLinks[0] >= 0 && G.MeshLinks[0] < MeshCount;
            Out.Boxes.push_back({I, J, Linked ? G.MeshLinks[0] : -1, {}});
            break;
        }
    }
    for (int S = 0; S < Steps; ++S) {
        Out.SimTime += 0.0025;
        dSpaceCollide(Space, &W, &DriverNear);
        dWorldQuickStep(W.World, 0.02);
        dJointGroupEmpty(W.Group);
    }
    for (size_t K = 0; K < Geoms.size(); ++K) {
        const dReal* P = dGeomGetPosition(Geoms[K]);
        const dReal* R = dGeomGetRotation(Geoms[K]);
        TPose& M = Out.Boxes[K].Matrix;
        for (int Row = 0; Row < 3; ++Row) {
            for (int Col = 0; Col < 3; ++Col)
                M[static_cast<size_t>(4 * Row + Col)] = static_cast<float>(R[4 * Col + Row]);
            M[static_cast<size_t>(4 * Row + 3)] = 0;
        }
        M[12] = static_cast<float>(P[0]), M[13] = static_cast<float>(P[1]), M[14] = static_cast<float>(P[2]);
        M[15] = 1;
    }
    dJointGroupDestroy(W.Group);
    dSpaceDestroy(Space);
    dWorldDestroy(W.World);
    dCloseODE();
    return Out;
}

// ------------------------------------------------------------------ scenes

// Boxes dropped in a heap over a ground box, with the odd records the
// start-up must pass over: second boxes, geometries of other types or of no
// body, bodies without a box, World names in any case, degenerate
// quaternions, links to no mesh.
TSceneSpec RandomScene(unsigned Seed) {
    std::mt19937 Random(Seed);
    const auto Uniform = [&](float Low, float High) {
        return std::uniform_real_distribution<float>(Low, High)(Random);
    };
    const auto Pick = [&](int Count) { return std::uniform_int_distribution<int>(0, Count - 1)(Random); };
    TSceneSpec Spec;
    Spec.MeshGroups = {Triangle("A"), Triangle("B")};
    Spec.JointCount = Pick(3);
    const char* WorldNames[] = {"World", "world", "WORLD", "World "};
    const int BodyCount = 2 + Pick(12);
    for (int I = 0; I < BodyCount; ++I) {
        const bool Ground = I == 0 || Pick(8) == 0;
        TBodySpec B(Ground ? WorldNames[Pick(4)] : "Box" + std::to_string(I),
                    {Uniform(-1.5f, 1.5f), Uniform(-1.5f, 1.5f), Uniform(1, 9)},
                    {Uniform(0.3f, 1.5f), Uniform(0.3f, 1.5f), Uniform(0.3f, 1.5f)},
                    {Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1)}, Uniform(0.2f, 3));
        if (Pick(6) == 0)
            B.Orientation = Pick(2) ? qrnwriter::TVec4{0, 0, 0, 0} : qrnwriter::TVec4{0, 0, 0, 2};
        Spec.Bodies.push_back(B);
        const int Boxes = Ground ? 1 : Pick(3);
        for (int K = 0; K < Boxes; ++K) {
            const qrnwriter::TVec3 Size = Ground ? qrnwriter::TVec3{12, 12, 1} : B.Size;
            std::vector<int32_t> Links;
            for (int L = Pick(3); L > 0; --L)
                Links.push_back(Pick(5) - 1);
            Spec.Geoms.emplace_back(I, Size, 1, Links);
        }
        if (Pick(4) == 0) Spec.Geoms.emplace_back(I, B.Size, static_cast<uint8_t>(2 + Pick(3)));
    }
    Spec.Geoms.emplace_back(BodyCount + Pick(3));
    Spec.Geoms.emplace_back(-1);
    std::shuffle(Spec.Geoms.begin(), Spec.Geoms.end(), Random);
    return Spec;
}

// qrnsim run for More steps after the start-up and the driver for as many
// agree on every box, bit for bit.
void ExpectQrnsimAgreesWithTheDriver(const TSceneSpec& Spec, int More) {
    const TTempFile File(BuildScene(Spec));
    const TRun Run =
        RunQrnsim("--engine ode --json --steps " + std::to_string(More) + " '" + File.Name() + "'");
    ASSERT_EQ(Run.ExitCode, 0) << Run.Output;
    const Json Out = Json::parse(Run.Output);
    const TDriven Expected = Drive(Spec, More + 1);

    EXPECT_EQ(Out["engine"], "ode");
    EXPECT_EQ(Out["steps"], More + 1);
    // The clock's sum, less its float noise: steps x increment.
    EXPECT_NEAR(Out["simTime"].get<double>(), Expected.SimTime, 1e-12);
    EXPECT_EQ(Out["bodys"], Spec.Bodies.size());
    EXPECT_EQ(Out["geoms"], Spec.Geoms.size());
    EXPECT_EQ(Out["joints"], Spec.JointCount);
    ASSERT_EQ(Out["boxes"].size(), Expected.Boxes.size());
    const std::vector<std::vector<float>> Matrices = RawMatrices(Run.Output);
    ASSERT_EQ(Matrices.size(), Expected.Boxes.size());
    for (size_t K = 0; K < Expected.Boxes.size(); ++K) {
        SCOPED_TRACE("box " + std::to_string(K));
        const Json& Box = Out["boxes"][K];
        const TDriven::TBox& E = Expected.Boxes[K];
        EXPECT_EQ(Box["body"], E.Body);
        EXPECT_EQ(Box["geom"], E.Geom);
        if (E.Mesh < 0)
            EXPECT_TRUE(Box["mesh"].is_null());
        else
            EXPECT_EQ(Box["mesh"], E.Mesh);
        ASSERT_EQ(Matrices.at(K).size(), 16u);
        for (size_t I = 0; I < 16; ++I)
            EXPECT_EQ(std::bit_cast<uint32_t>(Matrices[K][I]), std::bit_cast<uint32_t>(E.Matrix[I]))
                << "element " << I << ": " << Matrices[K][I] << " against " << E.Matrix[I];
    }
}

} // namespace

TEST(Qrnsim, AgreesWithADirectDriverOfODEOnGeneratedScenes) {
    for (unsigned Seed = 1; Seed <= 8; ++Seed) {
        SCOPED_TRACE("seed " + std::to_string(Seed));
        ExpectQrnsimAgreesWithTheDriver(RandomScene(Seed), static_cast<int>(Seed * 97 % 600));
    }
}

// The crowd pass before every collision pass (platform/CrowdCells.h) finds
// nothing in a pile falling onto a ground and settling, and changes nothing.
TEST(Qrnsim, APileOfBoxesStepsAsTheDirectDriverOfODE) {
    TSceneSpec Pile;
    Pile.Bodies.push_back({"World"});
    Pile.Geoms.emplace_back(0, qrnwriter::TVec3{20, 20, 1});
    for (int I = 0; I < 400; ++I) {
        const int Layer = I / 49, Row = I % 49 / 7, Column = I % 7;
        const float Shift = static_cast<float>(Layer % 2) * 0.5f;
        Pile.Bodies.push_back(TBodySpec("Box" + std::to_string(I),
                                        {1.02f * static_cast<float>(Column - 3) + Shift,
                                         1.02f * static_cast<float>(Row - 3) + Shift,
                                         1.05f + 1.05f * static_cast<float>(Layer)},
                                        {1, 1, 1}, {0, 0, 0, 1}, 1));
        Pile.Geoms.emplace_back(I + 1, qrnwriter::TVec3{1, 1, 1});
    }
    ExpectQrnsimAgreesWithTheDriver(Pile, 300);
}

TEST(Qrnsim, PrintsATableOrOneJsonObject) {
    const TTempFile File(BuildScene({{{"World"}, {"Box", {0, 0, 3}}}, {{0, {10, 10, 1}}, {1}}}));
    const TRun Table = RunQrnsim("--steps 2 '" + File.Name() + "'");
    EXPECT_EQ(Table.ExitCode, 0);
    EXPECT_THAT(Table.Output, HasSubstr("engine ode, steps 3, simTime 0.0075\nbodys 2, geoms 2, joints 0\n"));
    EXPECT_THAT(
        Table.Output,
        HasSubstr("box 0: body 0, geom 0, mesh none\n    1 0 0 0\n    0 1 0 0\n    0 0 1 0\n    0 0 0 1\n"));
    EXPECT_THAT(Table.Output, HasSubstr("box 1: body 1, geom 1, mesh none\n"));

    const TRun AsJson = RunQrnsim("--steps 2 --json '" + File.Name() + "'");
    EXPECT_EQ(AsJson.ExitCode, 0);
    EXPECT_THAT(AsJson.Output,
                testing::StartsWith("{\"engine\":\"ode\",\"steps\":3,\"simTime\":0.0075,\"bodys\":2,"
                                    "\"geoms\":2,\"joints\":0,\"boxes\":[{\"body\":0,\"geom\":0,"
                                    "\"mesh\":null,\"matrix\":[1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,"
                                    "1.0,0.0,0.0,0.0,0.0,1.0]},"));

    // simTime is steps x 0.0025 s, without the noise the clock's running sum
    // picks up (0.027499999999999997 after 11 steps, 2.499999999999958 after
    // 1,000).
    const struct {
        int Steps;
        const char* Text;
    } Times[] = {{11, "0.0275"}, {1000, "2.5"}, {4001, "10.0025"}};
    for (const auto& T : Times) {
        const std::string Steps = std::to_string(T.Steps - 1);
        EXPECT_THAT(RunQrnsim("--steps " + Steps + " '" + File.Name() + "'").Output,
                    HasSubstr("steps " + std::to_string(T.Steps) + ", simTime " + T.Text + "\n"));
        EXPECT_THAT(RunQrnsim("--json --steps " + Steps + " '" + File.Name() + "'").Output,
                    HasSubstr("\"simTime\":" + std::string(T.Text) + ","));
    }
}

TEST(Qrnsim, FailedStartUpAndUsageErrorsHaveTheirExitCodes) {
    const TTempFile Weightless(BuildScene({{{"Box", {0, 0, 3}, {1, 1, 1}, {0, 0, 0, 1}, -1}}, {{0}}}));
    const struct {
        std::string Arguments;
        int ExitCode;
        const char* Error; // in the JSON answer; nullptr: no answer expected
    } Cases[] = {
        {"--json /nonexistent/ode_world_01.qrn", 1, "File not found: \"/nonexistent/ode_world_01.qrn\""},
        {"--json '" + Weightless.Name() + "'", 1, "Body 0 \"Box\" cannot be simulated"},
        {"", 2, nullptr},
        {"--json", 2, nullptr},
        {"--steps -1 x.qrn", 2, nullptr},
        {"--steps 1.5 x.qrn", 2, nullptr},
        {"--steps", 2, nullptr},
        {"--engine bullet x.qrn", 2, nullptr},
        {"--frames 3 x.qrn", 2, nullptr},
        {"a.qrn b.qrn", 2, nullptr},
        // "--" ends the options, as in every tool: what follows is FILE.
        {"--json -- /nonexistent/-x.qrn", 1, "File not found: \"/nonexistent/-x.qrn\""},
        {"-- a.qrn b.qrn", 2, nullptr},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Arguments);
        const TRun Run = RunQrnsim(C.Arguments);
        EXPECT_EQ(Run.ExitCode, C.ExitCode);
        if (!C.Error) {
            EXPECT_EQ(Run.Output, "");
            continue;
        }
        const Json Out = Json::parse(Run.Output);
        EXPECT_EQ(Out["ok"], false);
        EXPECT_THAT(Out["error"].get<std::string>(), HasSubstr(C.Error));
    }
}

TEST(Qrnsim, ALimitTheWorldReachedIsSaidOnStandardErrorAndTheRunSucceeds) {
    // 300 boxes in one another at one point crowd it (both engines leave
    // all but 32 out of collision); 320 in groups of 32 reach ODE's
    // contact budget in the first step; side by side, none of it.
    TSceneSpec Crowd, Groups, Row;
    for (int I = 0; I < 300; ++I) {
        Crowd.Bodies.push_back({"Box", {0, 0, 3}});
        Crowd.Geoms.push_back({I});
        Row.Bodies.push_back({"Box", {2.0f * static_cast<float>(I), 0, 3}});
        Row.Geoms.push_back({I});
    }
    for (int I = 0; I < 320; ++I) {
        Groups.Bodies.push_back({"Box", {3.0f * static_cast<float>(I / 32), 0, 3}});
        Groups.Geoms.push_back({I});
    }
    const TTempFile CrowdFile(BuildScene(Crowd)), GroupsFile(BuildScene(Groups)), RowFile(BuildScene(Row));
    const struct {
        const char* Engine;
        const TTempFile& File;
        const char* Said; // nullptr: nothing
    } Cases[] = {
        {"ode", CrowdFile, ": More than 32 boxes lay in one another at one place, the most the ODE world"},
        {"newton", CrowdFile,
         ": More than 32 boxes lay in one another at one place, the most the Newton world"},
        {"ode", GroupsFile, ": The boxes touched at more than 10240 points in one step"},
        {"ode", RowFile, nullptr},
        {"newton", RowFile, nullptr},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(std::string(C.Engine) + " " + C.File.Name());
        const TRun Run = RunProgram(
            QRNSIM_PATH, "--engine " + std::string(C.Engine) + " --steps 2 '" + C.File.Name() + "'",
            TCollected::Errors);
        EXPECT_EQ(Run.ExitCode, 0);
        if (!C.Said) {
            EXPECT_EQ(Run.Output, "");
            continue;
        }
        EXPECT_THAT(Run.Output, HasSubstr(C.Said));
        // Said once, on one line, though every step reached it.
        EXPECT_EQ(std::count(Run.Output.begin(), Run.Output.end(), '\n'), 1) << Run.Output;
    }
}
