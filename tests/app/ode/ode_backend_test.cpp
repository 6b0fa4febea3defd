// SPDX-License-Identifier: MIT
// The ODE back-end driven through the main window's start-up sequence: the
// world's settings as trajectories show them, bodies, boxes, visual copies,
// the World body and the failures.

#include "tests/app/StartingRotations.h"
#include "tests/app/ode/OdeTestSupport.h"

#include "loader/GLFileQRN.h"
#include "platform/Exceptions.h"
#include "platform/SharedLibrary.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace odetest;
using enginetest::ProgressTo;
using testing::HasSubstr;
using tumbler::TMatrix4f;

namespace {

constexpr double kGravity = 0.55;
constexpr double kStep = 0.02;

// A World body with a flat 20 x 20 x 1 box: its top face is at z = 0.5.
void AddGround(TSceneSpec& Spec, const std::string& Name = "World") {
    Spec.Bodies.push_back({Name, {5, 6, 7}, {1, 1, 1}, {0.3f, 0.2f, 0.1f, 0.9f}, 1});
    Spec.Geoms.push_back({static_cast<int32_t>(Spec.Bodies.size() - 1), {20, 20, 1}});
}

void ExpectStaticAtOrigin(const TMatrix4f& M) {
    EXPECT_EQ(M, tumbler::IdentityHmgMatrix());
}

} // namespace

TEST(ODEBackEnd, FreeFallFollowsGravityWithTheQuickStepperIntegration) {
    TStartedScene S;
    S.Start({{{"Falling", {1, 2, 10}}}, {{0}}});
    EXPECT_EQ(S.InfoCaption, "Bodys:1 Geoms:1 Joints:0");
    const dBodyID Body = BoxBody(0);
    ASSERT_NE(Body, nullptr);
    // Velocity first, then position with the new velocity: after n steps of
    // h, v = -g h n and z = z0 - g h^2 n (n + 1) / 2.
    for (int N = 1; N <= 300; ++N) {
        if (N > 1) S.BackEnd.Step();
        const dReal* V = dBodyGetLinearVel(Body);
        const dReal* P = dBodyGetPosition(Body);
        ASSERT_NEAR(V[2], -kGravity * kStep * N, 1e-12) << "step " << N;
        ASSERT_NEAR(P[2], 10 - kGravity * kStep * kStep * N * (N + 1) / 2, 1e-9) << "step " << N;
        ASSERT_NEAR(Unit1::SimTime, 0.0025 * N, 1e-12);
        const TMatrix4f M = S.BackEnd.BoxMatrix(0);
        ASSERT_EQ(M[3], (tumbler::TVector4f{1, 2, static_cast<float>(P[2]), 1}));
        ExpectRotation(M, kIdentity, 0);
    }
}

// A body of Mass 0 that is not the World body gets no ODE body (ODE has
// none of mass 0): its box is static at its record's pose, turned and off
// the origin, as Newton keeps it, and a box dropped on it comes to rest on
// its top face.
TEST(ODEBackEnd, ABodyOfMassZeroIsAStaticBoxAtItsRecordsPose) {
    TSceneSpec Spec;
    Spec.Bodies.push_back({"Anvil", {5, 6, 7}, {1, 2, 3}, {0, 0, 0.38268343f, 0.92387953f}, 0});
    Spec.Geoms.push_back({0, {4, 4, 1}});
    Spec.Bodies.push_back({"Box", {5, 6, 9}});
    Spec.Geoms.push_back({1});
    TStartedScene S;
    S.Start(Spec);
    ASSERT_EQ(S.BackEnd.BoxCount(), 2);
    EXPECT_EQ(Unit1::ODEGeoms.size(), 2u);
    EXPECT_EQ(dGeomGetBody(Unit1::ODEGeoms[0]), nullptr);
    EXPECT_EQ(S.BackEnd.BoxMass(0), 0);
    const TMatrix4f Start = Unit1::BodyPoseMatrix(GLFileQRN::Bodys[0]);
    for (int N = 0; N < 3000; ++N)
        S.BackEnd.Step();
    const TMatrix4f M = S.BackEnd.BoxMatrix(0);
    for (int R = 0; R < 4; ++R)
        for (int K = 0; K < 4; ++K)
            EXPECT_NEAR(M[R][K], Start[R][K], 1e-6) << "row " << R << " column " << K;
    EXPECT_NEAR(S.BackEnd.BoxMatrix(1)[3][2], 7 + 0.5 + 0.5, 0.05);
}

TEST(ODEBackEnd, BoxDroppedOnTheWorldBoxComesToRestWithTheContactGroupEmptyBetweenSteps) {
    TSceneSpec Spec;
    AddGround(Spec);
    Spec.Bodies.push_back({"Box", {0, 0, 3}});
    Spec.Geoms.push_back({1});
    TStartedScene S;
    S.Start(Spec);
    ASSERT_EQ(S.BackEnd.BoxCount(), 2);
    const dBodyID Body = BoxBody(1);
    double Lowest = 3;
    for (int N = 0; N < 4000; ++N) {
        S.BackEnd.Step();
        // Contact joints live only inside a step.
        ASSERT_EQ(dBodyGetNumJoints(Body), 0) << "step " << N;
        Lowest = std::min(Lowest, static_cast<double>(dBodyGetPosition(Body)[2]));
        ExpectStaticAtOrigin(S.BackEnd.BoxMatrix(0));
    }
    // Bouncing on its four corners lets it slide and turn a little, but it
    // ends flat on the ground's top face (z = 0.5), upright, and still.
    const TMatrix4f M = S.BackEnd.BoxMatrix(1);
    EXPECT_NEAR(M[3][2], 1.0, 0.01);
    EXPECT_NEAR(M[3][0], 0, 0.2);
    EXPECT_NEAR(M[3][1], 0, 0.2);
    EXPECT_GT(Lowest, 0.95) << "the box sank into the ground";
    for (int K = 0; K < 3; ++K)
        EXPECT_NEAR(M[2][K], K == 2 ? 1 : 0, 1e-3);
    const dReal* V = dBodyGetLinearVel(Body);
    EXPECT_LT(std::hypot(V[0], V[1], V[2]), 1e-3);
}

TEST(ODEBackEnd, WorldBoxIsStaticAtTheOriginUnrotatedByNameWithoutLetterCase) {
    const struct {
        const char* Name;
        bool World;
    } Cases[] = {{"World", true},   {"wORLD", true},   {"WORLD", true},
                 {"World ", false}, {" World", false}, {"Worl", false}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(std::string("name \"") + C.Name + "\"");
        TSceneSpec Spec;
        AddGround(Spec, C.Name);
        TStartedScene S;
        S.Start(Spec);
        ASSERT_EQ(S.BackEnd.BoxCount(), 1);
        if (C.World) {
            EXPECT_EQ(BoxBody(0), nullptr);
            EXPECT_EQ(S.BackEnd.CurrentBody(), nullptr);
            for (int N = 0; N < 20; ++N)
                S.BackEnd.Step();
            ExpectStaticAtOrigin(S.BackEnd.BoxMatrix(0));
        } else {
            EXPECT_NE(BoxBody(0), nullptr);
            const TMatrix4f M = S.BackEnd.BoxMatrix(0);
            EXPECT_FLOAT_EQ(M[3][0], 5);
            EXPECT_FLOAT_EQ(M[3][1], 6);
            EXPECT_LT(M[3][2], 7);
        }
    }
}

TEST(ODEBackEnd, MassIsTheRecordsMassTimesTheBodySizeVolume) {
    TStartedScene S;
    // The geometry's size plays no part in the mass.
    S.Start({{{"Heavy", {0, 0, 5}, {1, 2, 3}, {0, 0, 0, 1}, 2}}, {{0, {4, 4, 4}}}});
    dMass M;
    dBodyGetMass(BoxBody(0), &M);
    EXPECT_DOUBLE_EQ(M.mass, 12);
    // Box inertia m / 12 (ly^2 + lz^2), ... about the centre.
    EXPECT_DOUBLE_EQ(M.I[0], 13);
    EXPECT_DOUBLE_EQ(M.I[5], 10);
    EXPECT_DOUBLE_EQ(M.I[10], 5);
    EXPECT_EQ(M.I[1], 0);
    EXPECT_EQ(M.c[0], 0);
    EXPECT_EQ(M.c[2], 0);
}

TEST(ODEBackEnd, OrientationIsNormalisedAndDegenerateQuaternionsStartUnrotated) {
    ExpectStartingRotations<TStartedScene>();
}

TEST(ODEBackEnd, VisualCopiesFollowTheirBoxesKeepTheirScaleAndBoxesWithoutOneAreSimulated) {
    TSceneSpec Spec;
    AddGround(Spec);
    Spec.Geoms.back().MeshLinks = {-1};
    // The copied box has a quarter turn about z, so that the copy's axes are
    // not the identity's.
    AddLinkedBoxes(Spec);
    TStartedScene S;
    S.Start(Spec);
    ASSERT_EQ(S.Boxes.size(), 4u);
    EXPECT_EQ(S.Boxes[1].Mesh, 1);
    EXPECT_EQ(S.Boxes[0].Mesh, -1);
    EXPECT_EQ(S.Boxes[2].Mesh, -1);
    EXPECT_EQ(S.Boxes[3].Mesh, -1);
    ASSERT_EQ(S.DCODE1.Count(), 1);
    tumbler::TGLBaseSceneObject& Copy = S.DCODE1.Children(0);

    // The first step already placed the copy.
    const auto ExpectCopyAtBox = [&](float Scale) {
        const TMatrix4f Box = S.BackEnd.BoxMatrix(1);
        EXPECT_EQ(Copy.Scale(), (tumbler::TAffineVector{Scale, Scale, Scale}));
        for (int K = 0; K < 3; ++K) {
            EXPECT_FLOAT_EQ(Copy.Position()[K], Box[3][K]);
            EXPECT_NEAR(Copy.Up()[K], Box[1][K], 1e-6);
            EXPECT_NEAR(Copy.Direction()[K], Box[2][K], 1e-6);
            for (int R = 0; R < 3; ++R)
                EXPECT_NEAR(Copy.Matrix()[R][K], Box[R][K] * Scale, 1e-5);
        }
    };
    ExpectCopyAtBox(1);
    Copy.SetScale({2, 2, 2});
    for (int N = 0; N < 3000; ++N)
        S.BackEnd.Step();
    ExpectCopyAtBox(2);
    // All three dynamic boxes landed on the ground, drawn or not.
    for (int I = 1; I <= 3; ++I)
        EXPECT_NEAR(S.BackEnd.BoxMatrix(I)[3][2], 1.0, 0.01) << "box " << I;
}

TEST(ODEBackEnd, OnlyTheFirstBoxOfABodyIsSimulatedAndABodyWithoutOneFallsThroughEverything) {
    TSceneSpec Spec;
    AddGround(Spec);
    Spec.Geoms.push_back({0, {1, 1, 1}, 1}); // a second box of the World body
    Spec.Geoms.push_back({1, {1, 1, 1}, 2}); // not a box
    Spec.Geoms.push_back({7});               // no such body
    Spec.Bodies.push_back({"Ghost", {0, 0, 3}});
    TStartedScene S;
    S.Start(Spec);
    EXPECT_EQ(S.BackEnd.BoxCount(), 1);
    const dBodyID Ghost = S.BackEnd.CurrentBody();
    ASSERT_NE(Ghost, nullptr);
    for (int N = 2; N <= 400; ++N) {
        S.BackEnd.Step();
        ASSERT_NEAR(dBodyGetPosition(Ghost)[2], 3 - kGravity * kStep * kStep * N * (N + 1) / 2, 1e-9);
    }
    EXPECT_LT(dBodyGetPosition(Ghost)[2], -10);
}

TEST(ODEBackEnd, RecordsODEWouldAbortOnOrThatLieOutsideTheLimitsAreRefusedWithAMessage) {
    const float NaN = std::nanf("");
    const float Inf = INFINITY;
    const struct {
        TBodySpec Body;
        qrnwriter::TVec3 GeomSize;
        const char* Message; // nullptr: accepted
    } Cases[] = {
        {{"Flat", {0, 0, 1}, {1, 0, 1}},
         {1, 1, 1},
         "Body 1 \"Flat\" cannot be simulated: Mass 1 with Size 1 x 0 x 1"},
        {{"Negative", {0, 0, 1}, {1, 1, 1}, {0, 0, 0, 1}, -1}, {1, 1, 1}, "Body 1 \"Negative\""},
        {{"Huge", {0, 0, 1}, {1, 1, 1}, {0, 0, 0, 1}, Inf}, {1, 1, 1}, "Body 1 \"Huge\""},
        {{"Nowhere", {NaN, 0, 1}},
         {1, 1, 1},
         "Body 1 \"Nowhere\" cannot be simulated: its position or orientation"},
        {{"Twisted", {0, 0, 1}, {1, 1, 1}, {0, Inf, 0, 1}}, {1, 1, 1}, "its position or orientation"},
        {{"Box", {0, 0, 1}}, {1, -1, 1}, "Geometry 1 \"Geom\" cannot be simulated: its box size 1 x -1 x 1"},
        {{"Box", {0, 0, 1}}, {NaN, 1, 1}, "Geometry 1 \"Geom\""},
        // Finite, but past what the engines simulate soundly: a mass of 1e36
        // launches its neighbours, a side of 1e18 throws them to 5e19.
        {{"Dense", {0, 0, 1}, {1, 1, 1}, {0, 0, 0, 1}, 1e36f},
         {1, 1, 1},
         "Body 1 \"Dense\" cannot be simulated: Mass 1e+36 with Size 1 x 1 x 1 is outside the masses the "
         "engines simulate soundly (0, or 1e-06 to 1e+12)"},
        {{"Feather", {0, 0, 1}, {1, 1, 1}, {0, 0, 0, 1}, 1e-7f}, {1, 1, 1}, "Body 1 \"Feather\" cannot"},
        {{"Long", {0, 0, 1}, {1e7f, 1, 1}}, {1, 1, 1}, "Mass 1 with Size 1e+07 x 1 x 1 has a side outside"},
        {{"Speck", {0, 0, 1}, {1e-7f, 1, 1}}, {1, 1, 1}, "Body 1 \"Speck\" cannot"},
        {{"Box", {0, 0, 1}},
         {1e18f, 1, 1},
         "Geometry 1 \"Geom\" cannot be simulated: its box size 1e+18 x 1 x 1 has a side outside the box "
         "sides the engines simulate soundly (0, or 1e-06 to 100000)"},
        {{"Box", {0, 0, 1}}, {1, 1, 5e-7f}, "Geometry 1 \"Geom\" cannot"},
        // The edges of the limits, which the engines take.
        {{"Lightest", {0, 0, 1}, {1, 1, 1}, {0, 0, 0, 1}, 1e-6f}, {1, 1, 1}, nullptr},
        {{"Heaviest", {0, 0, 1}, {1, 1, 1}, {0, 0, 0, 1}, 1e12f}, {1, 1, 1}, nullptr},
        {{"Largest", {0, 0, 1}, {1e5f, 1, 1}}, {1e5f, 1, 1}, nullptr},
        {{"Smallest", {0, 0, 1}, {1e-6f, 1, 1}}, {1e-6f, 1, 1}, nullptr},
        {{"Sheet", {0, 0, 1}}, {1, 1, 0}, nullptr},
        // Mass 0: a static box (see below).
        {{"Zero", {0, 0, 1}, {1, 1, 1}, {0, 0, 0, 1}, 0}, {1, 1, 1}, nullptr},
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
            // Nothing of the world made before stays, and nothing steps.
            EXPECT_FALSE(S.BackEnd.WorldExists());
            EXPECT_EQ(S.BackEnd.BoxCount(), 0);
            EXPECT_EQ(Unit1::ODEWorld, nullptr);
            EXPECT_EQ(ProgressTo(S.BackEnd, 0.006), 0);
        } else {
            EXPECT_NO_THROW(S.Start(Spec));
            EXPECT_EQ(S.BackEnd.BoxCount(), 2);
            EXPECT_EQ(ProgressTo(S.BackEnd, 0.5), 199);
            ASSERT_TRUE(S.BackEnd.WorldExists());
            for (const auto& Row : S.BackEnd.BoxMatrix(1))
                for (float V : Row)
                    EXPECT_LT(std::fabs(V), 100) << "the box was flung away";
        }
    }
}

TEST(ODEBackEnd, WithoutTheLibraryStartUpReportsWhatIsMissingAndEveryStepIsHarmless) {
    const struct {
        std::vector<std::string> Names;
        std::vector<std::string> Mentions;
    } Cases[] = {
        {{"libtumbler-no-such-ode.so.8", "libtumbler-no-such-ode.so"},
         {"Cannot load the ODE library", "libtumbler-no-such-ode.so.8", "libtumbler-no-such-ode.so)"}},
        // A library that loads but is not ODE.
        {{"libm.so.6"},
         {"The ODE library libm.so.6 lacks the entry points dInitODE2, dCloseODE", "and 41 more"}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Names[0]);
        TSceneSpec Spec;
        AddGround(Spec);
        for (int Attempt = 0; Attempt < 2; ++Attempt) {
            const uint64_t OpenAttempts = tumbler::SharedLibraryOpenAttempts();
            TStartedScene S(C.Names);
            try {
                S.Start(Spec);
                ADD_FAILURE() << "no exception";
            } catch (const tumbler::Exception& E) {
                for (const std::string& M : C.Mentions)
                    EXPECT_THAT(E.Message(), HasSubstr(M));
            }
            // The library is looked for once per process.
            if (Attempt == 1) {
                EXPECT_EQ(tumbler::SharedLibraryOpenAttempts(), OpenAttempts);
            }
            EXPECT_EQ(S.InfoCaption, "Bodys:1 Geoms:1 Joints:0");
            EXPECT_FALSE(S.BackEnd.WorldExists());
            EXPECT_EQ(Unit1::ODEWorld, nullptr);
            EXPECT_EQ(ProgressTo(S.BackEnd, 5), 0);
            S.BackEnd.BeginBody(0);
            S.BackEnd.AttachBox(0, 0, nullptr);
            S.BackEnd.Step();
            EXPECT_EQ(Unit1::SimTime, 0);
            EXPECT_EQ(S.BackEnd.BoxCount(), 0);
            S.BackEnd.Destroy();
            S.BackEnd.Release();
        }
    }
    // The real library still loads afterwards.
    TStartedScene S;
    S.Start({{{"Box", {0, 0, 1}}}, {{0}}});
    EXPECT_TRUE(S.BackEnd.WorldExists());
}

// GCC names the address sanitizer by a macro, clang by a feature.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TUMBLER_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TUMBLER_ADDRESS_SANITIZER 1
#endif

#if defined(TUMBLER_ADDRESS_SANITIZER)
// The address sanitizer's own heap statistics (its runtime provides this).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

// Bytes the heap has handed out and not taken back.
size_t HeapInUse() {
#if defined(TUMBLER_ADDRESS_SANITIZER)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

} // namespace

// A viewer's Reset builds world after world in one process: each destroyed
// world must give back its boxes, not only its space and bodies.
TEST(ODEBackEnd, WorldsBuiltAgainAndAgainDoNotKeepTheBoxesOfEarlierOnes) {
    TSceneSpec Spec;
    for (int I = 0; I < 50; ++I) {
        Spec.Bodies.push_back({"Box", {static_cast<float>(I % 10) * 2, static_cast<float>(I / 10) * 2, 1}});
        Spec.Geoms.push_back({I});
    }
    const auto BuildAndDestroy = [&Spec] {
        TStartedScene S;
        S.Start(Spec);
        S.BackEnd.Destroy();
        S.BackEnd.Release();
    };
    BuildAndDestroy(); // the library's one-time allocations
    const size_t Before = HeapInUse();
    for (int Round = 0; Round < 20; ++Round)
        BuildAndDestroy();
    // 20 worlds of 50 boxes kept would be 1,000 geometries: well over 100 KB.
    EXPECT_LT(static_cast<int64_t>(HeapInUse()) - static_cast<int64_t>(Before), 16 * 1024);
}

TEST(ODEBackEnd, DestroyReleasesTheWorldAndANewOneCanFollow) {
    for (int Round = 0; Round < 3; ++Round) {
        TStartedScene S;
        S.Start({{{"Box", {0, 0, 1}}}, {{0}}});
        EXPECT_NE(Unit1::ODEWorld, nullptr);
        S.BackEnd.Destroy();
        EXPECT_EQ(Unit1::ODEWorld, nullptr);
        EXPECT_EQ(Unit1::ODESpace, nullptr);
        EXPECT_EQ(Unit1::ContactGroup, nullptr);
        // The boxes are kept until the release.
        EXPECT_EQ(Unit1::ODEGeoms.size(), 1u);
        S.BackEnd.Step();
        EXPECT_EQ(Unit1::SimTime, 0.0025);
        S.BackEnd.Release();
        EXPECT_TRUE(Unit1::ODEGeoms.empty());
    }
}

TEST(ODEBackEnd, BoxesTooFarForTheHashSpaceLeaveCollisionAndLargeBoxesStayIn) {
    // Small boxes beyond 2^28 from the origin: ODE could not file them in its
    // hash space and would stop. A ground larger than 2^10 is not filed, so
    // it holds boxes however far its faces reach.
    TSceneSpec Spec;
    Spec.Bodies.push_back({"World"});
    Spec.Geoms.push_back({0, {1e5f, 1e5f, 1}}); // the largest side the engines take
    Spec.Bodies.push_back({"Far", {0, 0, 3e8f}, {1, 1, 1}});
    Spec.Geoms.push_back({1, {0.1f, 0.1f, 0.1f}});
    Spec.Bodies.push_back({"Far too", {0, 0.05f, 3e8f}, {1, 1, 1}});
    Spec.Geoms.push_back({2, {0.1f, 0.1f, 0.1f}});
    Spec.Bodies.push_back({"Near", {0, 0, 3}});
    Spec.Geoms.push_back({3});
    TStartedScene S;
    S.Start(Spec);
    for (int N = 2; N <= 3000; ++N)
        S.BackEnd.Step();
    ASSERT_TRUE(S.BackEnd.WorldExists());
    // The far pair overlaps from the start, yet falls freely: no contacts.
    const double Fallen = kGravity * kStep * kStep * 3000 * 3001 / 2;
    EXPECT_NEAR(dBodyGetPosition(BoxBody(1))[2], 3e8f - Fallen, 1e-6 * 3e8);
    EXPECT_EQ(dBodyGetPosition(BoxBody(1))[2], dBodyGetPosition(BoxBody(2))[2]);
    EXPECT_NEAR(S.BackEnd.BoxMatrix(3)[3][2], 1.0, 0.01);
}

TEST(ODEBackEnd, AnInternalErrorOfODEStopsTheWorldWithAMessageInsteadOfAborting) {
    // The record limits keep such masses out, so the test gives the body
    // the box mass of a side of 3.4e38 itself: about 1e114, whose inertia
    // arithmetic overflows inside the step, and ODE's own check of the
    // rotation fails.
    {
        TStartedScene S;
        S.Start({{{"Vast", {0, 0, 5}}}, {{0}}});
        dMass Vast;
        dMassSetBox(&Vast, 0.0387, 3.4e38, 3.4e38, 3.4e38);
        dBodySetMass(BoxBody(0), &Vast);
        try {
            S.BackEnd.Step();
            ADD_FAILURE() << "no exception";
        } catch (const Unit1::EODEFailure& E) {
            EXPECT_THAT(E.Message(), HasSubstr("ODE stopped on an internal error"));
        }
        EXPECT_FALSE(S.BackEnd.WorldExists());
        const double Before = Unit1::SimTime;
        EXPECT_EQ(ProgressTo(S.BackEnd, 10), 0);
        S.BackEnd.Step();
        EXPECT_EQ(Unit1::SimTime, Before);
        S.BackEnd.Destroy();
        EXPECT_EQ(Unit1::ODEWorld, nullptr);
    }
    // The broken world was abandoned; a new one works.
    TStartedScene S;
    S.Start({{{"Falling", {0, 0, 10}}}, {{0}}});
    for (int N = 2; N <= 10; ++N)
        S.BackEnd.Step();
    EXPECT_NEAR(dBodyGetPosition(BoxBody(0))[2], 10 - kGravity * kStep * kStep * 10 * 11 / 2, 1e-9);
}

namespace {

// Count unit boxes (bodies "Box") 5 above a ground, PerPoint of them at one
// point, the points 3 apart along x (all at one point by default), after
// Statics World bodies whose boxes lie at the origin, one in another.
TSceneSpec Crowd(int Count, int Statics = 0, int PerPoint = 1 << 30) {
    TSceneSpec Spec;
    AddGround(Spec);
    const auto X = [&](int I) { return 3.0f * static_cast<float>(I / PerPoint); };
    for (int I = 0; I < Statics; ++I) {
        Spec.Bodies.push_back({"World"});
        Spec.Geoms.push_back({static_cast<int32_t>(Spec.Bodies.size() - 1)});
    }
    for (int I = 0; I < Count; ++I) {
        Spec.Bodies.push_back({"Box", {X(I), 0, 5}});
        Spec.Geoms.push_back({static_cast<int32_t>(Spec.Bodies.size() - 1)});
    }
    return Spec;
}

} // namespace

TEST(ODEBackEnd, ContactsPerStepAreBoundedByTheBoxCountAndTheFirstCutIsReportedOnce) {
    // 1,000 boxes in groups of 32 in one another (as many as a crowded
    // place keeps) make about 16,000 touching pairs, each up to 8
    // contacts: without a bound, such steps took gigabytes.
    TStartedScene S;
    S.Start(Crowd(1000, 0, 32));
    EXPECT_EQ(S.BackEnd.BoxesLeftOutLastStep(), 0);
    EXPECT_EQ(S.BackEnd.ContactBudget(), 32 * 1001);
    EXPECT_TRUE(S.BackEnd.ContactsCutLastStep());
    EXPECT_EQ(S.BackEnd.ContactsLastStep(), S.BackEnd.ContactBudget());
    const std::string Notice = S.BackEnd.TakeNotice();
    EXPECT_THAT(Notice, HasSubstr("more than 32032 points in one step (32 a box)"));
    EXPECT_EQ(S.BackEnd.TakeNotice(), "");
    // The world goes on stepping within the bound, without a second notice.
    for (int N = 0; N < 5; ++N) {
        S.BackEnd.Step();
        ASSERT_LE(S.BackEnd.ContactsLastStep(), S.BackEnd.ContactBudget());
    }
    EXPECT_TRUE(S.BackEnd.WorldExists());
    EXPECT_EQ(S.BackEnd.TakeNotice(), "");
}

TEST(ODEBackEnd, BoxesCrowdedAtOnePointPastTheFirst32AreLeftOutOfCollisionAndThatIsSaidOnce) {
    // Every two of 300 boxes at one point touch: 45,000 pairs a step for
    // the collision pass to visit, before the crowd was thinned.
    TStartedScene S;
    S.Start(Crowd(300));
    EXPECT_EQ(S.BackEnd.BoxesLeftOutLastStep(), 268);
    EXPECT_FALSE(S.BackEnd.ContactsCutLastStep());
    EXPECT_GT(S.BackEnd.ContactsLastStep(), 0);
    const std::string Notice = S.BackEnd.TakeNotice();
    EXPECT_THAT(Notice,
                HasSubstr("More than 32 boxes lay in one another at one place, the most the ODE world"));
    EXPECT_THAT(Notice, HasSubstr("left 268 boxes past them out of collision"));
    EXPECT_THAT(Notice, testing::Not(HasSubstr("points in one step")));
    // Left out for one collision pass at a time: enabled again after it.
    for (int I = 0; I < S.BackEnd.BoxCount(); ++I)
        ASSERT_TRUE(dGeomIsEnabled(Unit1::ODEGeoms[static_cast<size_t>(I)])) << "box " << I;
    // The boxes kept push one another out of the place, and the next ones
    // there are kept; the last box stays left out meanwhile, touches
    // nothing and falls freely (FreeFallFollowsGravity).
    for (int N = 2; N <= 8; ++N) {
        S.BackEnd.Step();
        ASSERT_GT(S.BackEnd.BoxesLeftOutLastStep(), 0) << "step " << N;
        ASSERT_LT(S.BackEnd.BoxesLeftOutLastStep(), 268) << "step " << N;
        const dReal* Last = dBodyGetPosition(BoxBody(300));
        ASSERT_NEAR(Last[2], 5 - kGravity * kStep * kStep * N * (N + 1) / 2, 1e-9) << "step " << N;
        ASSERT_EQ(Last[0], 0);
    }
    // Within a few steps more the crowd has come apart.
    for (int N = 9; N <= 30; ++N)
        S.BackEnd.Step();
    EXPECT_EQ(S.BackEnd.BoxesLeftOutLastStep(), 0);
    EXPECT_TRUE(S.BackEnd.WorldExists());
    EXPECT_THAT(S.BackEnd.TakeNotice(), testing::Not(HasSubstr("lay in one another")));
}

TEST(ODEBackEnd, OrdinaryScenesAndStaticBoxesInOneAnotherStayWithinTheBudget) {
    struct TCase {
        const char* Name;
        TSceneSpec Spec;
        int Steps;
    } Cases[] = {
        // Static boxes in one another: their contacts would join nothing
        // (30 of them would touch at some 3,000 points, the budget is 1,024).
        {"30 World boxes at the origin and one falling box", Crowd(1, 30), 400},
        // Resting on one another and on the ground.
        {"a stack of 20 boxes", {}, 1500},
    };
    AddGround(Cases[1].Spec);
    for (int I = 0; I < 20; ++I) {
        Cases[1].Spec.Bodies.push_back(
            {"Box", {0.1f * static_cast<float>(I % 3), 0, 1.0f + 1.01f * static_cast<float>(I)}});
        Cases[1].Spec.Geoms.push_back({I + 1});
    }
    for (TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TStartedScene S;
        S.Start(C.Spec);
        int Most = S.BackEnd.ContactsLastStep();
        for (int N = 0; N < C.Steps; ++N) {
            S.BackEnd.Step();
            ASSERT_FALSE(S.BackEnd.ContactsCutLastStep()) << "step " << N;
            ASSERT_EQ(S.BackEnd.BoxesLeftOutLastStep(), 0) << "step " << N;
            Most = std::max(Most, S.BackEnd.ContactsLastStep());
        }
        EXPECT_LE(Most, 8 * (S.BackEnd.BoxCount() + 1));
        EXPECT_GT(Most, 0);
        EXPECT_EQ(S.BackEnd.TakeNotice(), "");
    }
}

#if !defined(TUMBLER_ADDRESS_SANITIZER)
// The address sanitizer reserves more address space than any limit allows,
// and ends the process when an allocation fails instead of failing it.
TEST(ODEBackEnd, AWorldThatRunsOutOfMemoryInAStepIsBrokenWithAMessage) {
    // In a child process whose address space ends a little above what it
    // uses: 2,000 boxes in groups of 32 in one another need about 40 MB of contacts and
    // working memory in their first step, which the child cannot get.
    const auto RunOutOfMemory = [] {
        TStartedScene S;
        const TSceneSpec Spec = Crowd(2000, 0, 32);
        long Pages = 0;
        if (FILE* F = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(F, "%ld", &Pages) != 1) Pages = 0;
            std::fclose(F);
        }
        const rlim_t Limit =
            static_cast<rlim_t>(Pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (16 << 20);
        const rlimit Address{Limit, Limit};
        setrlimit(RLIMIT_AS, &Address);
        try {
            S.Start(Spec);
        } catch (const Unit1::EODEFailure& E) {
            std::fprintf(stderr, "%s; world %s\n", E.what(), S.BackEnd.WorldExists() ? "alive" : "gone");
            std::_Exit(S.BackEnd.WorldExists() || Unit1::ODEWorld ? 1 : 3);
        }
        std::_Exit(2);
    };
    EXPECT_EXIT(RunOutOfMemory(), testing::ExitedWithCode(3),
                "ODE (ran out of memory|could not get the working memory).*; world gone");
}
#endif
