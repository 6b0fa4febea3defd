// SPDX-License-Identifier: MIT
// qrnview's physics session without a window or engine: the programs' world
// on the engine-free back-end, stepped by hand and on a cadencer whose clock
// the test turns, with the readout's figures and the failures it reports.

#include "app/NoEngineBackEnd.h"
#include "tests/app/AppTestSupport.h"
#include "tools/qrnview/PhysicsSession.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <stdexcept>
#include <thread>

using namespace tumbler;
using qrnview::TPhysicsSession;

namespace {

// The engine-free back-end, with a step that costs clock time or fails and
// a world that can be refused.
class TTestBackEnd : public Unit1::TNoEngineBackEnd {
  public:
    struct TBehaviour {
        double* Now = nullptr; // the test's clock, advanced by StepCost per step
        double StepCost = 0;
        int StepsBeforeFailure = -1; // then every step raises; -1 never
        bool RefuseWorld = false;
    };
    explicit TTestBackEnd(TBehaviour B) : FB(B) {}
    void Create() override {
        if (FB.RefuseWorld) throw std::runtime_error("no world today");
        TNoEngineBackEnd::Create();
    }
    void Step() override {
        if (FB.StepsBeforeFailure == 0) throw std::runtime_error("blown up");
        if (FB.StepsBeforeFailure > 0) --FB.StepsBeforeFailure;
        if (FB.Now) *FB.Now += FB.StepCost;
        TNoEngineBackEnd::Step();
    }

  private:
    TBehaviour FB;
};

class PhysicsSessionTest : public testing::Test {
  protected:
    void SetUp() override {
        apptest::ResetLoaderGlobals();
        GLFileQRN::Initialization();
        // The World body, two boxes showing meshes 1 and 2, and a box whose
        // link names no mesh.
        testsupport::TSceneSpec Spec;
        for (const char* Name : {"ground", "one", "two"})
            Spec.MeshGroups.push_back(testsupport::Triangle(Name));
        Spec.Bodies = {{"World", {0, 0, -1}, {20, 20, 1}}, {"One", {0, 0, 2}}, {"Two", {3, 0, 2}}, {"Lost"}};
        Spec.Geoms = {
            {0, {20, 20, 1}, 1, {0}}, {1, {1, 1, 1}, 1, {1}}, {2, {1, 1, 1}, 1, {2}}, {3, {1, 1, 1}, 1, {9}}};
        Dir.Write("scene.qrn", testsupport::BuildScene(Spec));
        GLFileQRN::PhysicsWanted = true;
        Model.LoadFromFile((Dir.Path() / "scene.qrn").string());
    }
    void TearDown() override { apptest::ResetLoaderGlobals(); }

    apptest::TSceneDir Dir;
    TGLFreeForm Model;
    TGLDummyCube Copies;
    double Now = 0;
    TGLCadencer Cadencer{[this] { return Now; }};
    TTestBackEnd::TBehaviour Behaviour{&Now};
    std::vector<std::string> Asked; // the engine names the session asked for
    TPhysicsSession Session{Cadencer, Copies,
                            [this](const std::string& Name) -> std::unique_ptr<Unit1::TBackEnd> {
                                Asked.push_back(Name);
                                if (Name != "ode" && Name != "newton") return nullptr;
                                return std::make_unique<TTestBackEnd>(Behaviour);
                            }};
    std::vector<std::string> Errors;
};

TEST_F(PhysicsSessionTest, BuildsTheProgramsWorldStepsItAndBuildsItAgain) {
    Session.OnError = [&](const std::string& E) { Errors.push_back(E); };
    EXPECT_STREQ(Session.Readout().State, "no world");
    Session.Build(Model);
    EXPECT_TRUE(Errors.empty());
    ASSERT_TRUE(Session.HasWorld());
    ASSERT_EQ(Session.Boxes().size(), 4u);
    EXPECT_EQ(Session.Boxes()[3].Mesh, -1);
    EXPECT_EQ(Copies.Count(), 3);
    // The meshes the copies show are drawn by them; the loaded ones are hidden.
    for (int I = 0; I < 3; ++I)
        EXPECT_FALSE(Model.MeshObjects.Items(I).Visible) << I;
    EXPECT_EQ(Session.Steps(), 1);
    EXPECT_STREQ(Session.Readout().State, "paused");
    EXPECT_EQ(Session.BackEnd()->BoxMatrix(2)[3][0], 3.0f);

    Session.Step();
    Session.Step();
    EXPECT_EQ(Session.Steps(), 3);
    EXPECT_DOUBLE_EQ(Session.Readout().SimulatedSeconds, 3 * qrnview::kEngineStepSeconds);

    // Built again (Reset): one step, and the copies of the world before are gone.
    Session.Build(Model);
    EXPECT_EQ(Session.Steps(), 1);
    EXPECT_EQ(Copies.Count(), 3);

    Session.TearDown();
    EXPECT_FALSE(Session.HasWorld());
    EXPECT_EQ(Copies.Count(), 0);
    EXPECT_EQ(Session.Steps(), 0);
    Session.Step();
    Session.Start();
    EXPECT_FALSE(Session.Running());
    EXPECT_EQ(Session.Steps(), 0);
}

TEST_F(PhysicsSessionTest, RunsOnTheClockAndMeasuresTheReadout) {
    Behaviour.StepCost = 0.0001; // a tenth of a millisecond of the test's clock per step
    Session.Build(Model);
    int Told = 0;
    Session.OnStepped = [&] { ++Told; };
    const double Since = Now;
    Session.Start();
    EXPECT_TRUE(Session.Running());
    EXPECT_STREQ(Session.Readout().State, "running");

    // The clock loop steps the back-end's increments up to the cadencer's time.
    Now += 0.1;
    Cadencer.Progress();
    const long long AfterFirst = Session.Steps();
    EXPECT_NEAR(static_cast<double>(AfterFirst - 1), 0.1 / 0.0025, 1.0);
    EXPECT_EQ(Told, 1);
    Now += 0.15;
    Cadencer.Progress();
    const long long Stepped = Session.Steps() - 1;
    const double Seconds = Now - Since; // step costs included

    const qrnview::TReadout R = Session.Readout();
    EXPECT_EQ(R.Steps, Session.Steps());
    EXPECT_NEAR(R.StepsPerSecond, static_cast<double>(Stepped) / Seconds, 1e-6);
    EXPECT_NEAR(R.MsPerStep, 0.1, 1e-6);
    EXPECT_NEAR(R.RealTimeFactor, R.StepsPerSecond * qrnview::kEngineStepSeconds, 1e-9);
    const std::string Text = qrnview::ReadoutText(R);
    EXPECT_NE(Text.find("running"), std::string::npos) << Text;
    EXPECT_NE(Text.find("steps " + std::to_string(R.Steps) + " "), std::string::npos) << Text;

    // Paused: no steps however the clock moves, and no rates.
    Session.Pause();
    EXPECT_FALSE(Session.Running());
    Now += 1;
    Cadencer.Progress();
    EXPECT_EQ(Session.Steps(), Stepped + 1);
    const qrnview::TReadout Paused = Session.Readout();
    EXPECT_STREQ(Paused.State, "paused");
    EXPECT_EQ(Paused.StepsPerSecond, 0);
    EXPECT_EQ(Paused.MsPerStep, 0);
}

TEST_F(PhysicsSessionTest, TheEachStepHookSeesEveryStepOfTheSameRunWithinTheBudget) {
    Session.Build(Model);
    long long Seen = 0, LastSteps = Session.Steps();
    double HookCost = 0;
    Session.OnEachStep = [&] {
        ++Seen;
        EXPECT_EQ(Session.Steps(), ++LastSteps) << "called after each step, once";
        Now += HookCost;
    };
    Session.Step();
    EXPECT_EQ(Seen, 1);

    // The clock steps as without the hook: up to the cadencer's time and not
    // one increment beyond; the hook sees each step.
    Session.Start();
    Now += 0.1;
    Cadencer.Progress();
    EXPECT_EQ(Seen, Session.Steps() - 1);
    EXPECT_EQ(Session.Steps() - 2, 40);
    EXPECT_GE(Unit1::SimTime, Cadencer.CurrentTime());
    EXPECT_LT(Unit1::SimTime, Cadencer.CurrentTime() + 0.0025);

    // A costly hook counts against the event's budget: the event stops once
    // 0.05 s have passed and the clock drops its backlog, as for slow steps.
    HookCost = 0.02;
    const long long Before = Session.Steps();
    Now += 0.1;
    Cadencer.Progress();
    EXPECT_EQ(Session.Steps() - Before, 3);
    EXPECT_EQ(Cadencer.CurrentTime(), Unit1::SimTime);
}

TEST_F(PhysicsSessionTest, ARefusedWorldOrAFailingEngineIsReportedOnceAndRunsNothing) {
    Session.OnError = [&](const std::string& E) { Errors.push_back(E); };
    Behaviour.RefuseWorld = true;
    Session.Build(Model);
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_EQ(Errors[0], "The ode world could not be built: no world today");
    EXPECT_FALSE(Session.HasWorld());
    EXPECT_EQ(Session.BackEnd(), nullptr);
    EXPECT_TRUE(Session.Boxes().empty());
    EXPECT_EQ(Copies.Count(), 0);
    // The scene is drawn as the file placed it.
    for (int I = 0; I < 3; ++I)
        EXPECT_TRUE(Model.MeshObjects.Items(I).Visible) << I;
    Session.Start();
    Session.Step();
    EXPECT_FALSE(Session.Running());
    EXPECT_EQ(Session.Steps(), 0);

    // An engine that fails on the clock stops it and says so once.
    Behaviour.RefuseWorld = false;
    Behaviour.StepsBeforeFailure = 5;
    Session.Build(Model);
    Session.Start();
    Now += 1;
    Cadencer.Progress();
    EXPECT_FALSE(Session.Running());
    ASSERT_EQ(Errors.size(), 2u);
    EXPECT_EQ(Errors[1], "The ode engine stopped: blown up");
    const long long Steps = Session.Steps();
    Now += 1;
    Cadencer.Progress();
    Session.Step(); // by hand: reported again, still no step
    EXPECT_EQ(Errors.size(), 3u);
    EXPECT_EQ(Session.Steps(), Steps);
}

TEST_F(PhysicsSessionTest, OnItsOwnThreadTheClockStepsAndAFailureIsReportedOnceAtASync) {
    // The thread runs on the steady clock: the test's clock is left alone.
    Behaviour.Now = nullptr;
    Behaviour.StepsBeforeFailure = 30;
    Session.OnError = [&](const std::string& E) { Errors.push_back(E); };
    long long Stepped = 0;
    Session.OnStepped = [&] { ++Stepped; };
    Session.Build(Model);
    Session.SetOwnThread(true);
    Session.Start();
    EXPECT_TRUE(Session.Running());
    EXPECT_FALSE(Cadencer.Enabled()) << "the owner's clock only shows what the thread did";
    // The engine fails at its 31st step (the start-up step was the first),
    // on the thread; nothing is said until the owner takes the thread's news.
    for (int I = 0; I < 1000 && Errors.empty(); ++I) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        Session.Sync();
    }
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_EQ(Errors[0], "The ode engine stopped: blown up");
    EXPECT_FALSE(Session.Running());
    EXPECT_EQ(Session.Steps(), 30) << "the start-up step and the 29 that passed";
    EXPECT_GT(Stepped, 0);
    ASSERT_EQ(Session.Poses().size(), Session.Boxes().size());
    // The copies are placed from the poses the thread published.
    for (size_t I = 0; I < Session.Boxes().size(); ++I)
        if (Session.Boxes()[I].Mesh >= 0) {
            const TMatrix4f& Placed = Copies.Children(static_cast<int>(I)).Matrix();
            EXPECT_EQ(Placed[3], Session.Poses()[I][3]) << I;
        }
    Session.Sync();
    EXPECT_EQ(Errors.size(), 1u) << "said once";
}

TEST_F(PhysicsSessionTest, ChoosesTheEngineForTheNextWorld) {
    EXPECT_EQ(Session.Engine(), "ode");
    EXPECT_FALSE(Session.SetEngine("bullet"));
    EXPECT_EQ(Session.Engine(), "ode");
    EXPECT_TRUE(Session.SetEngine("newton"));
    Asked.clear();
    Session.Build(Model);
    EXPECT_EQ(Asked, std::vector<std::string>{"newton"});
}

} // namespace
