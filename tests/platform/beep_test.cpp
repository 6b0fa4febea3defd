// SPDX-License-Identifier: MIT
// The counted warning beep.

#include "platform/Beep.h"

#include <gtest/gtest.h>

namespace {
int GSounded = 0;
void CountingSink() {
    ++GSounded;
}
} // namespace

TEST(Beep, EveryBeepIsCountedAndReachesTheInstalledSink) {
    // BeepCount may already be above zero from earlier beeps in the process, so only the rise from
    // Before is checked.
    const uint64_t Before = tumbler::BeepCount();
    tumbler::MessageBeep(0);
    EXPECT_EQ(tumbler::BeepCount(), Before + 1);

    tumbler::SetBeepSink(&CountingSink);
    tumbler::MessageBeep(0);
    tumbler::MessageBeep(0);
    EXPECT_EQ(GSounded, 2);
    tumbler::SetBeepSink(nullptr);
    tumbler::MessageBeep(0); // silent, still counted
    EXPECT_EQ(GSounded, 2);
    // One beep before the sink, two through it, one after clearing it: four.
    EXPECT_EQ(tumbler::BeepCount(), Before + 4);
}
