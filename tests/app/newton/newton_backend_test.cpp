// SPDX-License-Identifier: MIT
// The Newton back-end driven through the main window's start-up sequence on
// our Newton library: gravity and the clock, mass and inertia, the World
// body, orientations, visual copies, refused records and the world's life.

#include "tests/app/StartingRotations.h"
#include "tests/app/newton/NewtonTestSupport.h"

#include "loader/GLFileQRN.h"
#include "platform/Exceptions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

using namespace newtontest;
using testing::HasSubstr;
using tumbler::TMatrix4f;

namespace {

constexpr double kGravity = 9.8;
constexpr double kStep = 0.02;

// Height after N steps of free fall from Z0 under the integrator's rule
// (velocity first, then position with the new velocity).
double FallenTo(double Z0, int N) {
    return Z0 - kGravity * kStep * kStep * N * (N + 1) / 2;
}

// A World body with a flat 20 x 20 x 1 box at (0, 0, -0.5): its top face is
// at z = 0.
void AddGround(TSceneSpec& Spec, const std::string& Name = "World") {
    Spec.Bodies.push_back({Name, {0, 0, -0.5f}, {1, 1, 1}, {0, 0, 0, 1}, 5});
    Spec.Geoms.push_back({static_cast<int32_t>(Spec.Bodies.size() - 1), {20, 20, 1}});
}

} // namespace

TEST(NewtonBackEnd, TheFirstStepShowsThePoseAfterOneEngineStepAndBoxesFallUnderGravityWhateverTheirMass) {
    TSceneSpec Spec;
    Spec.MeshGroups = {Triangle("A")};
    // The force is mass times 9.8, so every mass falls alike.
    const float Masses[] = {0.5f, 1, 7};
    for (int I = 0; I < 3; ++I) {
        Spec.Bodies.push_back({"Falling", {3.0f * I, 2, 10}, {1, 1.0f + I, 1}, {0, 0, 0, 1}, Masses[I]});
        Spec.Geoms.push_back({I, {1, 1, 1}, 1, {0}});
    }
    TStartedScene S;
    S.Start(Spec);
    EXPECT_EQ(S.InfoCaption, "Bodys:3 Geoms:3 Joints:0");
    EXPECT_EQ(Unit1::SimTime, 0.005);
    ASSERT_EQ(S.BackEnd.BoxCount(), 3);
    ASSERT_EQ(S.DCODE1.Count(), 3);
    for (int N = 1; N <= 100; ++N) {
        if (N > 1) S.BackEnd.Step();
        ASSERT_NEAR(Unit1::SimTime, 0.005 * N, 1e-12);
        for (int I = 0; I < 3; ++I) {
            const TMatrix4f M = S.BackEnd.BoxMatrix(I);
            ASSERT_NEAR(M[3][2], FallenTo(10, N), 2e-4 * N) << "step " << N << ", box " << I;
            ASSERT_EQ(M[3][0], 3.0f * I);
            ASSERT_EQ(M[3][1], 2);
            ExpectRotation(M, kIdentity, 0);
            // The copy takes the engine's matrix as it is.
            ASSERT_EQ(S.DCODE1.Children(I).Matrix(), M) << "step " << N;
        }
    }
}

TEST(NewtonBackEnd, TheWorldBodyInAnyLetterCaseAndABodyOfMassZeroStayWhereTheRecordPutThem) {
    const struct {
        const char* Name;
        float Mass;
        bool Still;
    } Cases[] = {
        {"World", 5, true},   {"wORLD", 5, true},   {"WORLD", 0.5f, true}, {"Anvil", 0, true},
        {"World ", 5, false}, {" World", 1, false}, {"Worl", 1, false},
    };
    // Placed by its own Position and Orientation (a turn about z).
    const qrnwriter::TVec3 Position{5, 6, 7};
    const qrnwriter::TVec4 Orientation{0, 0, 0.38268343f, 0.92387953f};
    for (const auto& C : Cases) {
        SCOPED_TRACE(std::string("name \"") + C.Name + "\"");
        TSceneSpec Spec;
        Spec.Bodies.push_back({C.Name, Position, {1, 2, 3}, Orientation, C.Mass});
        Spec.Geoms.push_back({0, {4, 4, 1}});
        // A box that lands on it.
        Spec.Bodies.push_back({"Box", {5, 6, 9}});
        Spec.Geoms.push_back({1});
        TStartedScene S;
        S.Start(Spec);
        const TMatrix4f Start = Unit1::BodyPoseMatrix(GLFileQRN::Bodys[0]);
        const std::array<float, 4> Mass = MassMatrix(BoxBody(0));
        if (C.Still) {
            EXPECT_EQ(Mass, (std::array<float, 4>{0, 0, 0, 0}));
            for (int N = 0; N < 300; ++N)
                S.BackEnd.Step();
            const TMatrix4f M = S.BackEnd.BoxMatrix(0);
            for (int R = 0; R < 4; ++R)
                for (int K = 0; K < 4; ++K)
                    EXPECT_NEAR(M[R][K], Start[R][K], 1e-6) << "row " << R << " column " << K;
            // The other box rests on its top face, 0.5 above its centre.
            EXPECT_NEAR(S.BackEnd.BoxMatrix(1)[3][2], 7 + 0.5 + 0.5, 0.05);
        } else {
            EXPECT_EQ(Mass[0], C.Mass);
            EXPECT_GT(Mass[1], 0);
            EXPECT_LT(S.BackEnd.BoxMatrix(0)[3][2], 7);
        }
    }
}

TEST(NewtonBackEnd, MassIsTheRecordsMassAndTheMomentsThoseOfTheBodysOwnBox) {
    const struct {
        float Mass;
        qrnwriter::TVec3 Size;
        std::array<float, 4> Expected; // mass, Ixx, Iyy, Izz
    } Cases[] = {
        {12, {1, 2, 3}, {12, 13, 10, 5}},
        {3, {0.5f, 0.5f, 0.5f}, {3, 0.125f, 0.125f, 0.125f}},
        // Worked out in extended precision: 0.1 (0.2^2 + 0.3^2) / 12 from the
        // float32 inputs, rounded once.
        {0.1f, {0.1f, 0.2f, 0.3f}, {0.1f, 0.00108333328f, 0.000833333295f, 0.000416666677f}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(testing::Message() << "mass " << C.Mass);
        TStartedScene S;
        // The geometry's size plays no part in the mass matrix.
        S.Start({{{"Heavy", {0, 0, 5}, C.Size, {0, 0, 0, 1}, C.Mass}}, {{0, {4, 4, 4}}}});
        const std::array<float, 4> M = MassMatrix(BoxBody(0));
        for (int K = 0; K < 4; ++K)
            EXPECT_FLOAT_EQ(M[static_cast<size_t>(K)], C.Expected[static_cast<size_t>(K)]) << "element " << K;
    }
}

TEST(NewtonBackEnd, OrientationIsNormalisedAndDegenerateQuaternionsStartUnrotated) {
    ExpectStartingRotations<TStartedScene>();
}

TEST(NewtonBackEnd, BoxesWithoutAVisualCopyAreSimulatedAndSkippedAndEveryBoxComesToRestOnTheGround) {
    TSceneSpec Spec;
    AddGround(Spec);
    Spec.Geoms.back().MeshLinks = {-1};
    AddLinkedBoxes(Spec);
    // Tipped over on a corner: it tumbles before it rests.
    Spec.Bodies.push_back({"Tipped", {0, -3, 3}, {1, 1, 1}, {0.3f, 0.2f, 0.1f, 0.9f}});
    Spec.Geoms.push_back({4, {1, 1, 1}, 1, {}});
    TStartedScene S;
    S.Start(Spec);
    ASSERT_EQ(S.Boxes.size(), 5u);
    ASSERT_EQ(S.DCODE1.Count(), 1);
    tumbler::TGLBaseSceneObject& Copy = S.DCODE1.Children(0);
    EXPECT_EQ(Copy.Matrix(), S.BackEnd.BoxMatrix(1));

    std::array<TMatrix4f, 5> Before{};
    for (int N = 0; N < 1000; ++N) {
        S.BackEnd.Step();
        if (N == 899)
            for (int I = 0; I < 5; ++I)
                Before[static_cast<size_t>(I)] = S.BackEnd.BoxMatrix(I);
    }
    EXPECT_EQ(Copy.Matrix(), S.BackEnd.BoxMatrix(1));
    for (int I = 1; I <= 4; ++I) {
        SCOPED_TRACE("box " + std::to_string(I));
        const TMatrix4f M = S.BackEnd.BoxMatrix(I);
        // Lying flat on a face on the ground's top face (z = 0), within it.
        EXPECT_NEAR(M[3][2], 0.5, 0.02);
        EXPECT_LT(std::fabs(M[3][0]), 10);
        EXPECT_LT(std::fabs(M[3][1]), 10);
        float Upright = 0;
        for (int R = 0; R < 3; ++R)
            Upright = std::max(Upright, std::fabs(M[R][2]));
        EXPECT_NEAR(Upright, 1, 1e-3);
        // Still: nothing moved in the last 100 steps.
        for (int R = 0; R < 4; ++R)
            for (int K = 0; K < 3; ++K)
                EXPECT_NEAR(M[R][K], Before[static_cast<size_t>(I)][R][K], 1e-3);
    }
}

TEST(NewtonBackEnd, WithoutBodiesTheWorldIsCreatedEmptyAndStillSteps) {
    TStartedScene S;
    S.Start({});
    EXPECT_EQ(S.InfoCaption, "Bodys:0 Geoms:0 Joints:0");
    EXPECT_TRUE(S.BackEnd.WorldExists());
    EXPECT_NE(Unit1::NWorld, nullptr);
    EXPECT_EQ(S.BackEnd.BoxCount(), 0);
    EXPECT_EQ(Unit1::SimTime, 0.005);
    EXPECT_EQ(enginetest::ProgressTo(S.BackEnd, 0.0501), 10);
    EXPECT_NEAR(Unit1::SimTime, 0.055, 1e-12);
}

TEST(NewtonBackEnd, RecordsTheEngineCannotTakeAreRefusedWithAMessageNamingThem) {
    const float NaN = std::nanf("");
    const float Inf = INFINITY;
    const struct {
        TBodySpec Body;
        qrnwriter::TVec3 GeomSize;
        const char* Message; // nullptr: accepted
    } Cases[] = {
        {{"Nowhere", {NaN, 0, 1}},
         {1, 1, 1},
         "Body 1 \"Nowhere\" cannot be simulated: its position or orientation is not a finite number"},
        {{"Twisted", {0, 0, 1}, {1, 1, 1}, {0, Inf, 0, 1}}, {1, 1, 1}, "Body 1 \"Twisted\""},
        {{"Negative", {0, 0, 1}, {1, 1, 1}, {0, 0, 0, 1}, -1},
         {1, 1, 1},
         "Body 1 \"Negative\" cannot be simulated: Mass -1 with Size 1 x 1 x 1 gives a mass or moment of "
         "inertia that is negative or not finite"},
        {{"Undefined", {0, 0, 1}, {1, 1, 1}, {0, 0, 0, 1}, NaN}, {1, 1, 1}, "Body 1 \"Undefined\" cannot"},
        {{"Huge", {0, 0, 1}, {1, 1, 1}, {0, 0, 0, 1}, Inf}, {1, 1, 1}, "Body 1 \"Huge\" cannot"},
        // Moments of about 1e49 overflow float32.
        {{"Vast", {0, 0, 1}, {1e10f, 1e10f, 1e10f}, {0, 0, 0, 1}, 1e30f},
         {1, 1, 1},
         "Body 1 \"Vast\" cannot"},
        // The library would freeze it in mid-air from its first step.
        {{"Outside", {0, 0, 1.5e5f}},
         {1, 1, 1},
         "Body 1 \"Outside\" cannot be simulated: its position 0, 0, 150000 lies outside the world bounds "
         "(+-100000 on each axis)"},
        {{"Beyond", {-100001, 0, 1}}, {1, 1, 1}, "Body 1 \"Beyond\" cannot"},
        {{"Box", {0, 0, 1}}, {1, -1, 1}, "Geometry 1 \"Geom\" cannot be simulated: its box size 1 x -1 x 1"},
        {{"Box", {0, 0, 1}}, {NaN, 1, 1}, "Geometry 1 \"Geom\" cannot"},
        // Finite, but past what the engines simulate soundly: a mass of 1e36
        // or below 1e-12 loses its gravity, a side of 1e18 is not a box the
        // library keeps.
        {{"Dense", {0, 0, 1}, {1, 1, 1}, {0, 0, 0, 1}, 1e36f},
         {1, 1, 1},
         "Body 1 \"Dense\" cannot be simulated: Mass 1e+36 with Size 1 x 1 x 1 is outside the masses the "
         "engines simulate soundly (0, or 1e-06 to 1e+12)"},
        {{"Feather", {0, 0, 1}, {1, 1, 1}, {0, 0, 0, 1}, 1e-13f}, {1, 1, 1}, "Body 1 \"Feather\" cannot"},
        {{"Long", {0, 0, 1}, {1e18f, 1, 1}}, {1, 1, 1}, "Mass 1 with Size 1e+18 x 1 x 1 has a side outside"},
        {{"Box", {0, 0, 1}},
         {1e18f, 1, 1},
         "Geometry 1 \"Geom\" cannot be simulated: its box size 1e+18 x 1 x 1 has a side outside the box "
         "sides the engines simulate soundly (0, or 1e-06 to 100000)"},
        {{"Box", {0, 0, 1}}, {1, 1, 5e-7f}, "Geometry 1 \"Geom\" cannot"},
        // What the engine takes: mass 0 (a body it never moves), a flat box,
        // the edges of the limits.
        {{"Weightless", {0, 0, 1}, {1, 1, 1}, {0, 0, 0, 1}, 0}, {1, 1, 1}, nullptr},
        {{"Flat", {0, 0, 1}, {1, 0, 1}}, {1, 0, 1}, nullptr},
        {{"Lightest", {0, 0, 1}, {1, 1, 1}, {0, 0, 0, 1}, 1e-6f}, {1, 1, 1}, nullptr},
        {{"Heaviest", {0, 0, 1}, {1, 1, 1}, {0, 0, 0, 1}, 1e12f}, {1, 1, 1}, nullptr},
        {{"Largest", {0, 0, 1}, {1e5f, 1, 1}}, {1e5f, 1, 1}, nullptr},
        {{"Smallest", {0, 0, 1}, {1e-6f, 1, 1}}, {1e-6f, 1, 1}, nullptr},
        {{"AtTheBound", {1e5f, -1e5f, 1}}, {1, 1, 1}, nullptr},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Body.Name);
        TSceneSpec Spec;
        AddGround(Spec);
        Spec.Bodies.push_back(C.Body);
        Spec.Geoms.push_back({1, C.GeomSize});
        TStartedScene S;
        if (C.Message) {
            try {
                S.Start(Spec);
                ADD_FAILURE() << "no exception";
            } catch (const tumbler::Exception& E) {
                EXPECT_THAT(E.Message(), HasSubstr(C.Message));
            }
        } else {
            EXPECT_NO_THROW(S.Start(Spec));
        }
        // After a refusal nothing of the world made before stays.
        EXPECT_EQ(S.BackEnd.WorldExists(), !C.Message);
        EXPECT_EQ(S.BackEnd.BoxCount(), C.Message ? 0 : 2);
        EXPECT_EQ(enginetest::ProgressTo(S.BackEnd, 0.0501), C.Message ? 0 : 10);
        for (int I = 0; I < S.BackEnd.BoxCount(); ++I)
            for (const auto& Row : S.BackEnd.BoxMatrix(I))
                for (float V : Row)
                    EXPECT_TRUE(std::isfinite(V));
    }
}

TEST(NewtonBackEnd, TheWorldBodysPoseIsCheckedButItsMassIsNotUsed) {
    {
        TStartedScene S;
        S.Start({{{"World", {0, 0, 0}, {1, 1, 1}, {0, 0, 0, 1}, std::nanf("")}}, {{0}}});
        EXPECT_EQ(MassMatrix(BoxBody(0)), (std::array<float, 4>{0, 0, 0, 0}));
    }
    {
        TStartedScene Bad;
        EXPECT_THROW(Bad.Start({{{"world", {0, INFINITY, 0}}}, {{0}}}), tumbler::Exception);
        EXPECT_EQ(Bad.BackEnd.BoxCount(), 0);
    }
    // A World box outside the world bounds would hold nothing up.
    TStartedScene Far;
    EXPECT_THROW(Far.Start({{{"World", {0, 0, -2e5f}}}, {{0}}}), tumbler::Exception);
    EXPECT_EQ(Far.BackEnd.BoxCount(), 0);
}

TEST(NewtonBackEnd, AfterAFailedStartUpStepAndDestroyLeaveTheNeverCreatedWorldAlone) {
    TStartedScene S;
    Unit1::NWorld = nullptr;
    Unit1::SimTime = 0;
    // No scene file: the start-up ends before the world is created.
    EXPECT_THROW(Unit1::StartUp(S.GLFreeForm1, S.DCODE1, S.BackEnd, "/nonexistent/ode_world_01.qrn", nullptr),
                 tumbler::Exception);
    EXPECT_FALSE(S.BackEnd.WorldExists());
    EXPECT_EQ(enginetest::ProgressTo(S.BackEnd, 5), 0);
    S.BackEnd.Step();
    S.BackEnd.BeginBody(0);
    S.BackEnd.AttachBox(0, 0, nullptr);
    EXPECT_EQ(Unit1::SimTime, 0);
    EXPECT_EQ(S.BackEnd.BoxCount(), 0);
    S.BackEnd.Destroy();
    S.BackEnd.Release();
    EXPECT_EQ(Unit1::NWorld, nullptr);
}

TEST(NewtonBackEnd, DestroyReleasesTheWorldAndANewOneCanFollow) {
    for (int Round = 0; Round < 3; ++Round) {
        TStartedScene S;
        S.Start({{{"Box", {0, 0, 1}}, {"World"}}, {{0}, {1, {9, 9, 1}}}});
        EXPECT_TRUE(S.BackEnd.WorldExists());
        S.BackEnd.Destroy();
        EXPECT_FALSE(S.BackEnd.WorldExists());
        // The bodies' array is kept until the release; steps do nothing.
        EXPECT_EQ(Unit1::NBodies.size(), 2u);
        S.BackEnd.Step();
        EXPECT_EQ(Unit1::SimTime, 0.005);
        S.BackEnd.Release();
        EXPECT_TRUE(Unit1::NBodies.empty());
    }
}

TEST(NewtonBackEnd, ACrowdAndRefusedPairsAreSaidOnceAndAPileSaysNothing) {
    // 300 boxes at one point: the library leaves all but 32 out of
    // collision, and those 32 overlap more than 20 others each.
    TSceneSpec Crowd;
    AddGround(Crowd);
    for (int I = 0; I < 300; ++I) {
        Crowd.Bodies.push_back({"Box", {0, 0, 5}});
        Crowd.Geoms.push_back({I + 1});
    }
    {
        TStartedScene S;
        S.Start(Crowd);
        const std::string Notice = S.BackEnd.TakeNotice();
        EXPECT_THAT(
            Notice,
            HasSubstr("More than 32 boxes lay in one another at one place, the most the Newton world"));
        EXPECT_THAT(Notice, HasSubstr("left 268 boxes past them out of collision"));
        EXPECT_THAT(Notice, HasSubstr("overlapped more than 20 others"));
        for (int N = 0; N < 5; ++N)
            S.BackEnd.Step();
        EXPECT_TRUE(S.BackEnd.WorldExists());
        EXPECT_EQ(S.BackEnd.TakeNotice(), "");
    }

    // 200 boxes in a loose brick pile: they fall, land and settle.
    TSceneSpec Pile;
    AddGround(Pile);
    for (int I = 0; I < 200; ++I) {
        const int Layer = I / 25, Row = I % 25 / 5, Column = I % 5;
        const float Shift = static_cast<float>(Layer % 2) * 0.5f;
        Pile.Bodies.push_back(
            {"Box",
             {1.02f * static_cast<float>(Column - 2) + Shift, 1.02f * static_cast<float>(Row - 2) + Shift,
              0.55f + 1.05f * static_cast<float>(Layer)}});
        Pile.Geoms.push_back({I + 1});
    }
    TStartedScene P;
    P.Start(Pile);
    for (int N = 0; N < 400; ++N) {
        P.BackEnd.Step();
        ASSERT_EQ(P.BackEnd.TakeNotice(), "") << "step " << N;
    }
}

// A push off the centre turns the box as the lever says (the torque is
// (point - centre) x force), as qrnview's pull on a held point relies on:
// lifted at its +x end for one step, a 2 x 1 x 1 box raises that end; at
// its -x end, the other; at its centre, neither. No ground: nothing else
// turns it.
TEST(NewtonBackEnd, AnOffCentrePushTurnsTheBoxTheWayItsLeverSays) {
    TSceneSpec Spec;
    const float Ends[] = {1, -1, 0};
    for (int I = 0; I < 3; ++I) {
        Spec.Bodies.push_back({"Pushed", {10.0f * I, 0, 50}, {2, 1, 1}, {0, 0, 0, 1}, 1});
        Spec.Geoms.push_back({I, {2, 1, 1}});
    }
    TStartedScene S;
    S.Start(Spec);
    ASSERT_TRUE(S.BackEnd.CanPush());
    for (int I = 0; I < 3; ++I) {
        const TMatrix4f M = S.BackEnd.BoxMatrix(I);
        ASSERT_TRUE(S.BackEnd.AddForceAtPoint(I, {0, 0, 50}, {M[3][0] + Ends[I], M[3][1], M[3][2]}));
    }
    S.BackEnd.Step();
    // Torque 50 about -y (+x end) on Iyy = (4 + 1) / 12: after one step the
    // body's x axis has turned by about 50 / Iyy * 0.02^2 = 0.048 rad.
    const double Turn = 50 / (5.0 / 12) * kStep * kStep;
    for (int I = 0; I < 3; ++I) {
        const double Raised = S.BackEnd.BoxMatrix(I)[0][2]; // z of the body's x axis
        EXPECT_NEAR(Raised, Ends[I] * Turn, Turn * 0.05) << "pushed at x " << Ends[I];
    }
}
