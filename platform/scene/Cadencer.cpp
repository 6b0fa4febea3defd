// SPDX-License-Identifier: MIT
#include "platform/scene/Cadencer.h"

#include <chrono>

namespace tumbler {

namespace {
// Seconds since the steady clock's epoch; the steady clock never goes back, which is what TClock
// asks for.
double SteadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Resets a flag when the scope ends, also by an exception.
class TFlagGuard {
  public:
    explicit TFlagGuard(bool& Flag) : FFlag(Flag) { FFlag = true; }
    ~TFlagGuard() { FFlag = false; }
    TFlagGuard(const TFlagGuard&) = delete;
    TFlagGuard& operator=(const TFlagGuard&) = delete;

  private:
    bool& FFlag;
};
} // namespace

// An empty Clock falls back to SteadySeconds, so FClock can be called without a check.
TGLCadencer::TGLCadencer(TClock Clock) : FClock(Clock ? std::move(Clock) : TClock(SteadySeconds)) {}

double TGLCadencer::EnabledTimeNow() const {
    // Enabled at clock 10 after 2 s of earlier spans, with the clock now at 13: 2 + (13 - 10) = 5.
    return FEnabledBefore + (FEnabled ? FClock() - FEnabledSince : 0.0);
}

void TGLCadencer::SetEnabled(bool Value) {
    if (Value == FEnabled) return;
    if (Value) {
        FEnabledSince = FClock();
        FEnabled = true;
    } else {
        // Folds the open span into FEnabledBefore while FEnabled is still true; clearing the flag
        // first would lose that span.
        FEnabledBefore = EnabledTimeNow();
        FEnabled = false;
    }
    EnabledChanged();
}

void TGLCadencer::SetCurrentTime(double Time) {
    // Enabled time now = FEnabledBefore + (clock now - FEnabledSince).
    FEnabledBefore = Time - (FEnabled ? FClock() - FEnabledSince : 0.0);
    FCurrentTime = Time;
}

void TGLCadencer::Progress() {
    if (!FEnabled || FInProgress) return;
    // FInProgress stays true while OnProgress runs, so a Progress call from inside the handler
    // returns at once. The guard clears the flag even when the handler throws.
    TFlagGuard Guard(FInProgress);
    const double Previous = FCurrentTime;
    FCurrentTime = EnabledTimeNow();
    if (OnProgress) OnProgress(FCurrentTime - Previous, FCurrentTime);
}

} // namespace tumbler
