// SPDX-License-Identifier: MIT
// Grabbing without a window: the pull on a held box in both engines (light
// and heavy boxes follow the target alike; letting go lets the box fall),
// the refusals (a static body, a back-end that cannot push), the pull's
// force law, and boxes thrown and dropped into the running world.

#include "app/Engines.h"
#include "app/NoEngineBackEnd.h"
#include "app/VectorMaths.h"
#include "tests/app/AppTestSupport.h"
#include "tools/qrnview/AddedBoxes.h"
#include "tools/qrnview/Grab.h"
#include "tools/qrnview/PhysicsSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace tumbler;
using qrnview::TGrab;
using qrnview::TPhysicsSession;

namespace {

TAffineVector Centre(const Unit1::TBackEnd& B, int Box) {
    return Unit1::TranslationOf(B.BoxMatrix(Box));
}

double Distance(const TAffineVector& A, const TAffineVector& B) {
    return std::hypot(A[0] - B[0], A[1] - B[1], A[2] - B[2]);
}

class GrabTest : public testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        apptest::ResetLoaderGlobals();
        GLFileQRN::Initialization();
        // The World body's ground (at the origin, where ODE keeps it), a
        // light box and a heavy one resting on it.
        testsupport::TSceneSpec Spec;
        for (const char* Name : {"ground", "light", "heavy"})
            Spec.MeshGroups.push_back(testsupport::Triangle(Name));
        Spec.Bodies = {{"World", {0, 0, 0}, {40, 40, 1}},
                       {"Light", {0, 0, 1}, {1, 1, 1}, {0, 0, 0, 1}, 0.5f},
                       {"Heavy", {6, 0, 1}, {1, 1, 1}, {0, 0, 0, 1}, 200}};
        Spec.Geoms = {{0, {40, 40, 1}, 1, {0}}, {1, {1, 1, 1}, 1, {1}}, {2, {1, 1, 1}, 1, {2}}};
        Dir.Write("scene.qrn", testsupport::BuildScene(Spec));
        GLFileQRN::PhysicsWanted = true;
        Model.LoadFromFile((Dir.Path() / "scene.qrn").string());
        ASSERT_TRUE(Session.SetEngine(GetParam()));
        Session.OnError = [this](const std::string& M) { Errors.push_back(M); };
        Session.Build(Model);
        ASSERT_TRUE(Session.HasWorld());
    }
    void TearDown() override {
        Session.TearDown();
        apptest::ResetLoaderGlobals();
    }

    Unit1::TBackEnd& BackEnd() { return *Session.BackEnd(); }

    apptest::TSceneDir Dir;
    TGLFreeForm Model;
    TGLDummyCube Copies;
    double Now = 0;
    TGLCadencer Cadencer{[this] { return Now; }};
    TPhysicsSession Session{Cadencer, Copies, Unit1::MakeBackEnd};
    std::vector<std::string> Errors;
};

// Held off centre and pulled up and aside, each box's held point comes to
// the target and stays there; both boxes, 400 times apart in mass, follow
// alike. Let go, the box falls back to the ground.
TEST_P(GrabTest, AHeldBoxFollowsTheTargetWhateverItsMassAndFallsWhenLetGo) {
    ASSERT_TRUE(BackEnd().CanPush());
    std::vector<TAffineVector> Moves;
    for (const int Box : {1, 2}) {
        SCOPED_TRACE(Box);
        const TAffineVector Start = Centre(BackEnd(), Box);
        const TAffineVector Held{Start[0] + 0.3f, Start[1], Start[2] + 0.5f}; // a corner of the top face
        TGrab& Grab = Session.Grab();
        ASSERT_TRUE(Grab.Begin(BackEnd(), Box, Held));
        EXPECT_LT(Distance(Grab.HeldPoint(BackEnd()), Held), 1e-5);
        const TAffineVector Target{Held[0], Held[1] + 2, Held[2] + 3};
        Grab.SetTarget(Target);
        for (int I = 0; I < 150; ++I)
            Session.Step();
        EXPECT_LT(Distance(Grab.HeldPoint(BackEnd()), Target), 0.25);
        const TAffineVector End = Centre(BackEnd(), Box);
        Moves.push_back({End[0] - Start[0], End[1] - Start[1], End[2] - Start[2]});
        Grab.End();
        float Lowest = End[2];
        for (int I = 0; I < 300; ++I) {
            Session.Step();
            Lowest = std::min(Lowest, Centre(BackEnd(), Box)[2]);
        }
        // On the ground (top at 0.5): the centre of a unit box standing on
        // a corner is 0.87 above it.
        EXPECT_LT(Lowest, 1.4f) << "back on the ground";
    }
    EXPECT_LT(Distance(Moves[0], Moves[1]), 0.1);
    EXPECT_TRUE(Errors.empty());
}

// The World body's box does not move: it cannot be held, and a force on it
// is refused; so is one that is not finite.
TEST_P(GrabTest, AStaticBodyCannotBeGrabbed) {
    EXPECT_EQ(BackEnd().BoxMass(0), 0);
    EXPECT_GT(BackEnd().BoxMass(1), 0);
    EXPECT_FALSE(Session.Grab().Begin(BackEnd(), 0, {0, 0, 0}));
    EXPECT_FALSE(Session.Grab().Active());
    EXPECT_FALSE(BackEnd().AddForceAtPoint(0, {0, 0, 100}, {0, 0, 0}));
    const float NaN = std::nanf("");
    EXPECT_FALSE(BackEnd().AddForceAtPoint(1, {0, 0, NaN}, {0, 0, 0}));
    EXPECT_FALSE(BackEnd().AddForceAtPoint(1, {0, 0, 1}, {NaN, 0, 0}));
    EXPECT_FALSE(Session.Grab().Begin(BackEnd(), 3, {0, 0, 0})) << "no such box";
    const TMatrix4f Before = BackEnd().BoxMatrix(0);
    for (int I = 0; I < 10; ++I)
        Session.Step();
    EXPECT_EQ(BackEnd().BoxMatrix(0), Before);
}

// A box thrown joins the running world with the speed it was given (less
// what gravity took in its first step); one dropped starts at rest above
// the point; both go into the tables, and Remove takes them out again.
TEST_P(GrabTest, ThrownAndDroppedBoxesJoinTheRunningWorldAndTheTables) {
    const qrnview::TBoxKit Kit;
    qrnview::TAddedBoxes Added;
    Added.Rebase();
    const int Meshes = Model.MeshObjects.Count();
    const auto Thrown = Added.Throw(Session, Kit, {0, -10, 3}, {0, 1, 0}, 10, Meshes);
    ASSERT_TRUE(Thrown.has_value());
    EXPECT_EQ(*Thrown, 3);
    EXPECT_EQ(BackEnd().BoxCount(), 4);
    EXPECT_EQ(Session.Boxes().size(), 4u);
    EXPECT_EQ(Copies.Count(), 4) << "the new box is shown";
    const TAffineVector From = Centre(BackEnd(), 3);
    EXPECT_EQ(From[1], -10 + qrnview::kThrowStartDistance);
    for (int I = 0; I < 5; ++I)
        Session.Step();
    // 5 steps of 0.02 s at 10 units/s.
    EXPECT_NEAR(Centre(BackEnd(), 3)[1] - From[1], 1.0, 0.02);

    const auto Dropped = Added.Drop(Session, Kit, {-6, 0, 0.5f}, Meshes);
    ASSERT_TRUE(Dropped.has_value());
    EXPECT_EQ(Centre(BackEnd(), 4)[2], 0.5f + qrnview::kDropHeight);
    Session.Step();
    EXPECT_NEAR(Centre(BackEnd(), 4)[0], -6, 1e-6);
    EXPECT_LT(Centre(BackEnd(), 4)[2], 0.5f + qrnview::kDropHeight);

    ASSERT_EQ(GLFileQRN::Bodys.size(), 5u);
    ASSERT_EQ(GLFileQRN::Geoms.size(), 5u);
    EXPECT_EQ(GLFileQRN::Bodys[3].Name, "Thrown box 1");
    EXPECT_EQ(GLFileQRN::Bodys[4].Name, "Dropped box 2");
    EXPECT_EQ(GLFileQRN::Geoms[4].BodyIndex, 4);
    EXPECT_EQ(GLFileQRN::Geoms[4].MeshLinks, std::vector<int32_t>{Meshes});
    EXPECT_EQ(Added.Count(), 2);

    EXPECT_TRUE(Added.Remove());
    EXPECT_EQ(GLFileQRN::Bodys.size(), 3u);
    EXPECT_EQ(GLFileQRN::Geoms.size(), 3u);
    EXPECT_FALSE(Added.Remove());
    Session.Build(Model);
    EXPECT_EQ(BackEnd().BoxCount(), 3);
    EXPECT_TRUE(Errors.empty());
}

INSTANTIATE_TEST_SUITE_P(Engines, GrabTest, testing::Values("ode", "newton"),
                         [](const testing::TestParamInfo<std::string>& I) { return I.param; });

// A back-end without pushing says so, and nothing can be held in it.
TEST(GrabWithoutPushing, TheEngineFreeBackEndRefuses) {
    apptest::ResetLoaderGlobals();
    Unit1::TNoEngineBackEnd BackEnd;
    BackEnd.Create();
    EXPECT_FALSE(BackEnd.CanPush());
    TGrab Grab;
    EXPECT_FALSE(Grab.Begin(BackEnd, 0, {0, 0, 0}));
    EXPECT_FALSE(BackEnd.AddForceAtPoint(0, {0, 0, 1}, {0, 0, 0}));
}

// The force: mass times the spring's acceleration less the damping, capped
// at mass times the limit; nothing for no mass or numbers that are not.
TEST(PullForce, IsASpringAndDamperScaledByMassAndCapped) {
    const qrnview::TPullSettings S;
    const auto F = qrnview::PullForce(S, 2, {0, 0, 0}, {0, 0.1f, 0}, {0.1f, 0, 0});
    EXPECT_NEAR(F[0], 2 * S.Stiffness * 0.1, 1e-4);
    EXPECT_NEAR(F[1], -2 * S.Damping * 0.1, 1e-4);
    EXPECT_EQ(F[2], 0);
    const auto Far = qrnview::PullForce(S, 3, {0, 0, 0}, {0, 0, 0}, {0, 0, 1000});
    EXPECT_NEAR(Far[2], 3 * S.MaxAcceleration, 1e-3);
    EXPECT_EQ(qrnview::PullForce(S, 0, {0, 0, 0}, {0, 0, 0}, {1, 0, 0}), (TAffineVector{0, 0, 0}));
    EXPECT_EQ(qrnview::PullForce(S, 1, {0, 0, 0}, {0, 0, 0}, {std::nanf(""), 0, 0}),
              (TAffineVector{0, 0, 0}));
}

} // namespace
