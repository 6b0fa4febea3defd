// SPDX-License-Identifier: MIT
#pragma once
// A world's clock on a thread of its own, so that a window draws at the
// display's rate however long a step takes. The thread runs the programs'
// clock loop (Unit1::ClockProgress, with its step budget: a world slower
// than real time runs slower, it does not fall ever further behind) on the
// steady clock, and after every step publishes the poses of all boxes. It
// touches nothing but the back-end and what BeforeStep touches: the visual
// copies, the loader's tables and the scene stay with the thread that owns
// them, which places the copies from the published poses.
//
// The owner changes the world (a box joins, a box is grabbed) only while it
// holds the thread: between two steps, the thread waiting until the hold is
// let go. Unit1::SimTime belongs to the thread while it runs.

#include "app/BackEnd.h"
#include "platform/scene/VectorTypes.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qrnview {

class TStepThread {
  public:
    // What the thread has done, as of its last step.
    struct TSnapshot {
        std::vector<tumbler::TMatrix4f> Poses; // every box's, in BoxMatrix order
        long long Steps = 0;                   // since the thread started
        double StepSeconds = 0;                // wall-clock time spent stepping
        std::string Error;                     // an engine failure that ended the run
    };

    // Starts stepping BackEnd (whose world exists) at once, SimTime starting
    // from 0 on the thread's clock. BeforeStep runs on the thread before
    // every step. BackEnd outlives the thread.
    TStepThread(Unit1::TBackEnd& BackEnd, std::function<void()> BeforeStep);
    // Stop().
    ~TStepThread();
    // Stops between two steps and joins the thread; what it published last
    // can still be taken.
    void Stop();
    TStepThread(const TStepThread&) = delete;
    TStepThread& operator=(const TStepThread&) = delete;

    // While a hold lives, the thread waits between two steps (or has ended).
    class THold {
      public:
        explicit THold(TStepThread& Thread);
        ~THold();
        THold(const THold&) = delete;
        THold& operator=(const THold&) = delete;

      private:
        TStepThread& FThread;
    };

    // Moves what is newer than the last call into Into (its poses swapped
    // in); false when nothing is.
    bool Take(TSnapshot& Into);

  private:
    void Run();
    // Between two steps: waits while a hold is asked for. Under FMutex.
    void Boundary(std::unique_lock<std::mutex>& Lock);
    void Publish(double Seconds);

    Unit1::TBackEnd& FBackEnd;
    std::function<void()> FBeforeStep;

    std::mutex FMutex;
    std::condition_variable FChanged;
    bool FStop = false;
    bool FEnded = false;
    int FHolds = 0;     // holds asked for
    bool FHeld = false; // the thread waits at a boundary
    TSnapshot FPublished;
    bool FNew = false;
    std::vector<tumbler::TMatrix4f> FScratch; // the thread's poses being gathered

    std::thread FThread; // last: starts once everything above exists
};

} // namespace qrnview
