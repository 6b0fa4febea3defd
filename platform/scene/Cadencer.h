// SPDX-License-Identifier: MIT
#pragma once
// The cadencer's time keeping, free of any event loop: while enabled, each
// Progress() call advances the cadencer's time by the clock time passed since
// the previous one and raises OnProgress(deltaTime, newTime). Time spent
// disabled does not count. A driver (platform/qt/QtCadencer.h) calls
// Progress() as often as its event loop allows: the cmASAP mode.

#include <functional>

namespace tumbler {

class TGLScene;

class TGLCadencer {
  public:
    // Seconds from any fixed origin, never decreasing.
    using TClock = std::function<double()>;
    using TProgressEvent = std::function<void(double DeltaTime, double NewTime)>;

    // Clock defaults to the steady system clock.
    explicit TGLCadencer(TClock Clock = {});
    virtual ~TGLCadencer() = default;
    TGLCadencer(const TGLCadencer&) = delete;
    TGLCadencer& operator=(const TGLCadencer&) = delete;

    TGLScene* Scene = nullptr; // the scene it paces; not owned
    TProgressEvent OnProgress;

    bool Enabled() const { return FEnabled; }
    // Starting or stopping changes no time; only enabled clock time counts.
    void SetEnabled(bool Value);

    // The cadencer's time, in seconds, as of its last progress: 0 until then.
    double CurrentTime() const { return FCurrentTime; }
    // Makes Time the cadencer's time as of now: CurrentTime becomes Time and
    // later progress counts the enabled clock time from this moment on. Time
    // that has passed but was not wanted (a backlog the clock loop gave up)
    // is dropped this way.
    void SetCurrentTime(double Time);

    // The clock the cadencer reads (seconds from any fixed origin).
    const TClock& Clock() const { return FClock; }

    // When enabled (and not already inside a progress): CurrentTime becomes
    // the enabled time up to now and OnProgress(CurrentTime - previous,
    // CurrentTime) runs. Does nothing when disabled.
    void Progress();

  protected:
    // Called after every change of Enabled; drivers start or stop here.
    virtual void EnabledChanged() {}

  private:
    double EnabledTimeNow() const;

    TClock FClock;
    bool FEnabled = false;
    bool FInProgress = false;
    double FEnabledSince = 0;  // clock reading when last enabled
    double FEnabledBefore = 0; // enabled time of earlier enabled spans
    double FCurrentTime = 0;
};

} // namespace tumbler
