// SPDX-License-Identifier: MIT
#include "tools/qrnview/StepThread.h"

#include "app/Simulation.h"
#include "platform/scene/Cadencer.h"

#include <algorithm>
#include <chrono>
#include <exception>

namespace qrnview {

// FBeforeStep is moved in. Run begins on the new thread as soon as FThread is constructed, so the
// world starts stepping before the constructor returns.
TStepThread::TStepThread(Unit1::TBackEnd& BackEnd, std::function<void()> BeforeStep)
    : FBackEnd(BackEnd), FBeforeStep(std::move(BeforeStep)), FThread([this] { Run(); }) {}

TStepThread::~TStepThread() {
    Stop();
}

void TStepThread::Stop() {
    // After the first join the thread is no longer joinable, so a second call returns here. This
    // covers an explicit Stop followed by the destructor.
    if (!FThread.joinable()) return;
    {
        const std::lock_guard<std::mutex> Lock(FMutex);
        // FStop is set under the mutex that every wait checks its predicate under, so a waiter
        // cannot miss it between its check and its sleep.
        FStop = true;
    }
    FChanged.notify_all();
    FThread.join();
}

// Counts the hold and wakes the thread, then blocks until the thread has parked at a boundary or
// has ended. The holder's changes therefore never overlap a step. Holds nest: the thread resumes
// only when FHolds is back to zero.
TStepThread::THold::THold(TStepThread& Thread) : FThread(Thread) {
    std::unique_lock<std::mutex> Lock(FThread.FMutex);
    ++FThread.FHolds;
    FThread.FChanged.notify_all();
    FThread.FChanged.wait(Lock, [this] { return FThread.FHeld || FThread.FEnded; });
}

TStepThread::THold::~THold() {
    {
        const std::lock_guard<std::mutex> Lock(FThread.FMutex);
        --FThread.FHolds;
    }
    // Wakes Boundary's wait, which lets the thread go on only once the last hold is gone.
    FThread.FChanged.notify_all();
}

bool TStepThread::Take(TSnapshot& Into) {
    const std::lock_guard<std::mutex> Lock(FMutex);
    if (!FNew) return false;
    // The swap hands Into's old vector to FPublished, and Publish then swaps that vector with
    // FScratch. Three pose buffers rotate this way, and once they are sized, none is reallocated.
    Into.Poses.swap(FPublished.Poses);
    Into.Steps = FPublished.Steps;
    Into.StepSeconds = FPublished.StepSeconds;
    Into.Error = FPublished.Error;
    // Cleared so that further calls return false until the next Publish or error.
    FNew = false;
    return true;
}

void TStepThread::Boundary(std::unique_lock<std::mutex>& Lock) {
    if (FHolds == 0) return;
    FHeld = true;
    FChanged.notify_all();
    // Stop also ends the wait, so a hold that is never released cannot keep Stop from joining.
    FChanged.wait(Lock, [this] { return FHolds == 0 || FStop; });
    FHeld = false;
}

// Runs on the thread inside Clock.Progress after each step. Gathering the poses before locking
// keeps Take from waiting on the back-end's BoxMatrix calls. Boundary at the end grants a pending
// hold right after every step, so a hold does not have to wait for a whole Progress call.
void TStepThread::Publish(double Seconds) {
    // The poses are gathered outside the lock, then swapped in.
    const int Count = FBackEnd.BoxCount();
    FScratch.resize(static_cast<size_t>(Count));
    for (int I = 0; I < Count; ++I)
        FScratch[static_cast<size_t>(I)] = FBackEnd.BoxMatrix(I);
    std::unique_lock<std::mutex> Lock(FMutex);
    FPublished.Poses.swap(FScratch);
    ++FPublished.Steps;
    FPublished.StepSeconds += Seconds;
    FNew = true;
    Boundary(Lock);
}

void TStepThread::Run() {
    // Clock, Now and StepStart are locals that the lambdas capture by reference. This is sound
    // because OnProgress is only called from Clock.Progress inside this function.
    tumbler::TGLCadencer Clock;
    const auto& Now = Clock.Clock();
    double StepStart = Now();
    Clock.OnProgress = [&](double, double NewTime) {
        Unit1::ClockProgress(
            FBackEnd, Clock, NewTime,
            [&] {
                StepStart = Now();
                if (FBeforeStep) FBeforeStep();
            },
            [&] { Publish(Now() - StepStart); });
    };
    // SimTime starts at the clock's current time, so the first Progress has no backlog of steps to
    // catch up on.
    Unit1::SimTime = Clock.CurrentTime();
    Clock.SetEnabled(true);
    // The loop holds FMutex at all times except around Progress, which publishes and takes the
    // lock itself.
    std::unique_lock<std::mutex> Lock(FMutex);
    while (!FStop) {
        Boundary(Lock);
        if (FStop) break;
        Lock.unlock();
        try {
            Clock.Progress();
        } catch (const std::exception& E) {
            Lock.lock();
            // The engine's message reaches the owner through Take. Breaking out with the lock held
            // lets FEnded be set below under it.
            FPublished.Error = E.what();
            FNew = true;
            break;
        }
        // Until the next step is due, or a hold or the stop is asked for.
        const double Ahead = Unit1::SimTime - Clock.CurrentTime();
        Lock.lock();
        if (Ahead > 0 && !FStop && FHolds == 0)
            FChanged.wait_for(Lock, std::chrono::duration<double>(std::min(Ahead, 0.005)),
                              [this] { return FStop || FHolds > 0; });
    }
    // Lets any THold still waiting return, since the thread will never reach another boundary.
    FEnded = true;
    FChanged.notify_all();
}

} // namespace qrnview
