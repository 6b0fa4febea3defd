// SPDX-License-Identifier: MIT
// The cadencer's time keeping, driven by a hand-set clock.

#include "platform/scene/Cadencer.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace tumbler;

namespace {

struct TCadencerRig {
    double Now = 100;
    std::vector<std::pair<double, double>> Events; // (deltaTime, newTime)
    TGLCadencer Cadencer{[this] { return Now; }};
    TCadencerRig() {
        Cadencer.OnProgress = [this](double Delta, double NewTime) { Events.emplace_back(Delta, NewTime); };
    }
};

} // namespace

TEST(CadencerTest, DisabledCadencerRaisesNothingAndKeepsTimeAtZero) {
    TCadencerRig Rig;
    EXPECT_FALSE(Rig.Cadencer.Enabled());
    Rig.Now = 150;
    Rig.Cadencer.Progress();
    EXPECT_TRUE(Rig.Events.empty());
    EXPECT_EQ(Rig.Cadencer.CurrentTime(), 0);
}

TEST(CadencerTest, TimeCountsOnlyWhileEnabled) {
    TCadencerRig Rig;
    Rig.Cadencer.SetEnabled(true); // at 100
    Rig.Now = 100.5;
    Rig.Cadencer.Progress();
    Rig.Now = 101;
    Rig.Cadencer.Progress();
    Rig.Now = 101.5;
    Rig.Cadencer.SetEnabled(false); // the half second since the last progress was enabled time
    Rig.Now = 200;
    Rig.Cadencer.Progress(); // disabled: nothing
    Rig.Cadencer.SetEnabled(true);
    Rig.Cadencer.SetEnabled(true); // enabling twice restarts nothing
    Rig.Now = 200.25;
    Rig.Cadencer.Progress();
    const std::vector<std::pair<double, double>> Expected{{0.5, 0.5}, {0.5, 1.0}, {0.75, 1.75}};
    EXPECT_EQ(Rig.Events, Expected);
    EXPECT_DOUBLE_EQ(Rig.Cadencer.CurrentTime(), 1.75);
}

TEST(CadencerTest, SettingTheTimeDropsWhatHasPassedAndCountsOnFromNow) {
    TCadencerRig Rig;
    Rig.Cadencer.SetEnabled(true); // at 100
    Rig.Now = 103;
    Rig.Cadencer.Progress();
    Rig.Now = 104;                    // a second passes inside or after the event
    Rig.Cadencer.SetCurrentTime(2.5); // ... and is dropped with the 0.5 s over 2.5
    EXPECT_EQ(Rig.Cadencer.CurrentTime(), 2.5);
    Rig.Now = 104.25;
    Rig.Cadencer.Progress();
    // Disabled, the time set stays and counts on from the next enabling.
    Rig.Cadencer.SetEnabled(false);
    Rig.Cadencer.SetCurrentTime(1);
    Rig.Now = 200;
    Rig.Cadencer.SetEnabled(true);
    Rig.Now = 200.5;
    Rig.Cadencer.Progress();
    const std::vector<std::pair<double, double>> Expected{{3, 3}, {0.25, 2.75}, {0.5, 1.5}};
    EXPECT_EQ(Rig.Events, Expected);
}

TEST(CadencerTest, ProgressFromInsideTheHandlerIsNotReentered) {
    TCadencerRig Rig;
    int Calls = 0;
    Rig.Cadencer.OnProgress = [&](double, double) {
        ++Calls;
        Rig.Now += 1;
        Rig.Cadencer.Progress();
    };
    Rig.Cadencer.SetEnabled(true);
    Rig.Cadencer.Progress();
    EXPECT_EQ(Calls, 1);
    Rig.Cadencer.Progress(); // the guard is released, also for the next call
    EXPECT_EQ(Calls, 2);
}

TEST(CadencerTest, DriversHearEveryChangeOfEnabled) {
    struct TDriver : TGLCadencer {
        std::vector<bool> Seen;
        TDriver() : TGLCadencer([] { return 0.0; }) {}
        void EnabledChanged() override { Seen.push_back(Enabled()); }
    } Driver;
    Driver.SetEnabled(true);
    Driver.SetEnabled(true);
    Driver.SetEnabled(false);
    EXPECT_EQ(Driver.Seen, (std::vector<bool>{true, false}));
}
