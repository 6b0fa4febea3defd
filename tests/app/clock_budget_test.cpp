// SPDX-License-Identifier: MIT
// The clock loop under load: a progress event spends at most the step budget
// of wall-clock time and then drops its backlog, while a program that keeps
// up still steps to the cadencer's time in every event. The wall clock is a
// number the test moves (each step of the back-end advances it by the step's
// cost), so every figure here is exact.

#include "app/Simulation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace tumbler;

namespace {

// Step costs and pauses are powers of two, so the clock's sums are exact.
constexpr double kIncrement = 0.0025;

// A back-end whose every step takes StepCost seconds of the test's clock.
class TTimedBackEnd : public Unit1::TBackEnd {
  public:
    explicit TTimedBackEnd(double& Now) : FNow(Now) {}

    double StepCost = 0;
    int Steps = 0;

    const char* EngineName() const override { return "timed"; }
    double ClockIncrement() const override { return kIncrement; }
    void Create() override {}
    bool WorldExists() const override { return true; }
    void BeginBody(int) override {}
    void AttachBox(int, int, TGLBaseSceneObject*) override {}
    void Step() override {
        Unit1::SimTime += kIncrement;
        ++Steps;
        FNow += StepCost;
    }
    void Destroy() override {}
    void Release() override {}
    int BoxCount() const override { return 0; }
    TMatrix4f BoxMatrix(int) const override { return IdentityHmgMatrix(); }

  private:
    double& FNow;
};

// What one progress event did.
struct TEvent {
    double NewTime;     // the cadencer's time it got
    double WallSeconds; // how long it took
    int Steps;
    double SimTimeAfter;
    double CadencerTimeAfter;
};

// The form's clock without the window: a cadencer on the test's clock whose
// progress event runs ClockProgress, as GLCadencerProgress does.
class ClockBudgetTest : public testing::Test {
  protected:
    void SetUp() override {
        Unit1::SimTime = 0;
        Cadencer.OnProgress = [this](double, double NewTime) {
            const double Start = Now;
            const int Before = BackEnd.Steps;
            Unit1::ClockProgress(BackEnd, Cadencer, NewTime);
            Events.push_back(
                {NewTime, Now - Start, BackEnd.Steps - Before, Unit1::SimTime, Cadencer.CurrentTime()});
        };
        // Start: SimTime := the cadencer's time (0), then enable it.
        Unit1::SimTime = Cadencer.CurrentTime();
        Cadencer.SetEnabled(true);
    }

    // Count events, each after Outside seconds spent outside the clock loop
    // (drawing, input). Returns the events.
    std::vector<TEvent> Run(int Count, double Outside) {
        Events.clear();
        for (int I = 0; I < Count; ++I) {
            Now += Outside;
            Cadencer.Progress();
        }
        return Events;
    }

    double Now = 1000;
    TTimedBackEnd BackEnd{Now};
    TGLCadencer Cadencer{[this] { return Now; }};
    std::vector<TEvent> Events;
};

} // namespace

TEST_F(ClockBudgetTest, SlowStepsKeepEveryEventWithinTheBudgetAndTheSimulationRunsSlower) {
    // Each step costs 1/64 s of wall time for 0.0025 s of clock time: six
    // times slower than real time. Unbounded, every event would take longer
    // than the one before.
    BackEnd.StepCost = 1.0 / 64;
    const double Outside = 1.0 / 32;
    const std::vector<TEvent> Slow = Run(100, Outside);
    for (const TEvent& E : Slow) {
        // Four steps reach the budget (3/64 s < 0.05 s <= 4/64 s); the event
        // ends there, and the backlog is gone: the cadencer's time is SimTime.
        EXPECT_EQ(E.Steps, 4);
        EXPECT_LE(E.WallSeconds, Unit1::kProgressStepBudget + BackEnd.StepCost);
        EXPECT_LT(E.SimTimeAfter, E.NewTime);
        EXPECT_EQ(E.CadencerTimeAfter, E.SimTimeAfter);
    }
    // The window had its turn 100 times in 100 * (4/64 + 1/32) s = 9.375 s:
    // more than ten times a second. The simulation advanced by 400 steps,
    // 1 s of clock time: slower than real time, but it advanced.
    EXPECT_DOUBLE_EQ(Now, 1000 + 9.375);
    EXPECT_EQ(BackEnd.Steps, 400);
    EXPECT_NEAR(Unit1::SimTime, 400 * kIncrement, 1e-9);
    // The next event's target is only the time spent outside since the drop.
    EXPECT_NEAR(Slow[1].NewTime - Slow[0].SimTimeAfter, Outside, 1e-9);

    // The load drops: steps cost 1/1024 s. The next event steps the 1/32 s
    // that passed outside (13 increments), not the seconds dropped before;
    // from then on every event steps to the cadencer's time again.
    BackEnd.StepCost = 1.0 / 1024;
    const std::vector<TEvent> Light = Run(3, Outside);
    EXPECT_EQ(Light[0].Steps, 13);
    for (const TEvent& E : Light) {
        EXPECT_GE(E.SimTimeAfter, E.NewTime);
        EXPECT_LT(E.SimTimeAfter, E.NewTime + kIncrement);
        EXPECT_EQ(E.CadencerTimeAfter, E.NewTime); // nothing dropped
    }
}

TEST_F(ClockBudgetTest, AProgramThatKeepsUpStepsToTheCadencerTimeAlsoAfterAStall) {
    BackEnd.StepCost = 1.0 / 65536; // 15 microseconds
    std::vector<TEvent> All = Run(20, 1.0 / 128);
    // A two-second stall (a window being moved): 800 steps, 12 ms of work,
    // caught up in the one event after it.
    Now += 2;
    Cadencer.Progress();
    All.push_back(Events.back());
    for (const TEvent& E : All) {
        EXPECT_GE(E.SimTimeAfter, E.NewTime);
        EXPECT_LT(E.SimTimeAfter, E.NewTime + kIncrement);
        EXPECT_EQ(E.CadencerTimeAfter, E.NewTime);
    }
    EXPECT_GE(All.back().Steps, 800);
    // The cadencer's time is all the wall time since Start up to the last
    // event: nothing was dropped.
    EXPECT_DOUBLE_EQ(Cadencer.CurrentTime(), Now - All.back().WallSeconds - 1000);
}

TEST_F(ClockBudgetTest, AStepLongerThanTheBudgetStillRunsOncePerEvent) {
    BackEnd.StepCost = 0.25;
    for (const TEvent& E : Run(4, 1.0 / 32)) {
        EXPECT_EQ(E.Steps, 1);
        EXPECT_EQ(E.CadencerTimeAfter, E.SimTimeAfter);
    }
    EXPECT_NEAR(Unit1::SimTime, 4 * kIncrement, 1e-12);
}

TEST_F(ClockBudgetTest, WorkAroundEachStepRunsInOrderAndCountsAgainstTheBudget) {
    // Steps cost 1/1024 s, and what runs after each (a recording's frame)
    // 1/64 s: the budget ends the event after four steps as if the steps
    // themselves were slow, and each step is bracketed by its two calls.
    BackEnd.StepCost = 1.0 / 1024;
    std::vector<char> Calls;
    Cadencer.OnProgress = [&](double, double NewTime) {
        const int Steps = Unit1::ClockProgress(
            BackEnd, Cadencer, NewTime,
            [&] {
                EXPECT_EQ(BackEnd.Steps * 2, static_cast<int>(Calls.size())) << "before a step";
                Calls.push_back('b');
            },
            [&] {
                Calls.push_back('a');
                Now += 1.0 / 64;
            });
        Events.push_back({NewTime, 0, Steps, Unit1::SimTime, Cadencer.CurrentTime()});
    };
    Now += 1;
    Cadencer.Progress();
    ASSERT_EQ(Events.size(), 1u);
    EXPECT_EQ(Events[0].Steps, 4);
    EXPECT_EQ(Events[0].CadencerTimeAfter, Events[0].SimTimeAfter) << "the backlog is dropped";
    EXPECT_EQ(std::string(Calls.begin(), Calls.end()), "babababa");
}
