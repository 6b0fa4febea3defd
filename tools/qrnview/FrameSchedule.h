// SPDX-License-Identifier: MIT
#pragma once
// When a recording takes its frames. A video plays at a constant rate, so
// its frames are taken at fixed intervals of the simulation's clock, never
// of wall-clock time: the video shows the run at the same pace however slow
// or fast the machine that recorded it. Frame 0 is the world as the
// recording starts; frame K shows it after the step nearest to K / Fps
// seconds of the clock later (every step adds StepSeconds to it).

#include <cmath>

namespace qrnview {

class TFrameSchedule {
  public:
    // Fps > 0, StepSeconds > 0.
    TFrameSchedule(int Fps, double StepSeconds) : FStepsPerFrame(1.0 / (Fps * StepSeconds)) {}

    // The step, counted from the start of the recording, that frame K shows.
    long long StepOf(long long Frame) const {
        return std::llround(static_cast<double>(Frame) * FStepsPerFrame);
    }
    // Frames that show the world at or before Step: those a recording of
    // Step steps holds.
    long long FramesThrough(long long Step) const {
        long long K = static_cast<long long>(std::floor(static_cast<double>(Step) / FStepsPerFrame)) + 1;
        while (K > 0 && StepOf(K - 1) > Step)
            --K;
        while (StepOf(K) <= Step)
            ++K;
        return K;
    }
    double StepsPerFrame() const { return FStepsPerFrame; }

  private:
    double FStepsPerFrame;
};

} // namespace qrnview
