// SPDX-License-Identifier: MIT
#pragma once
// qrnview's physics: the chosen engine, the world built from the loader's
// tables for the shown component, and the clock that runs it, with the
// figures of the readout. The world is built by the programs' own
// Unit1::BuildWorld and run by Unit1::ClockProgress, so N steps here are N
// steps of the programs. No widgets: a test drives it with the engine-free
// back-end and a cadencer on a clock of its own.
//
// The clock runs on the cadencer's thread, or on a thread of its own
// (SetOwnThread; StepThread.h), the window then drawing the latest poses
// at the display's rate whatever a step costs. Either way the engine never
// moves the visual copies itself: the session places them from the poses,
// on the cadencer's thread, after every step (own thread: at every Sync).

#include "app/BackEnd.h"
#include "app/Simulation.h"
#include "platform/scene/BaseMesh.h"
#include "platform/scene/Cadencer.h"
#include "platform/scene/SceneObject.h"
#include "tools/qrnview/Grab.h"
#include "tools/qrnview/StepThread.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qrnview {

// Seconds of simulated time per step: both engines advance by this much.
inline constexpr double kEngineStepSeconds = 0.02;

// The figures of the readout.
struct TReadout {
    const char* State = "no world"; // "no world", "paused" or "running"
    long long Steps = 0;            // steps of the current world, the start-up step included
    double SimulatedSeconds = 0;    // Steps * kEngineStepSeconds
    // Over the last stretch of running (about half a second); 0 while paused.
    double StepsPerSecond = 0;
    double MsPerStep = 0;
    double RealTimeFactor = 0;
};

// The readout as one line of text.
std::string ReadoutText(const TReadout& R);

class TCopiesApart;

class TPhysicsSession {
  public:
    using TMakeBackEnd = std::function<std::unique_ptr<Unit1::TBackEnd>(const std::string&)>;

    // Cadencer: the clock that runs the world, whose clock also times the
    // readout's figures; not owned, outlives this; its OnProgress is taken
    // over. Copies: where the visual copies are made (holds nothing else).
    // MakeBackEnd: a new back-end by engine name, nullptr for an unknown one.
    // The engine is the first of Unit1::EngineNames().
    TPhysicsSession(tumbler::TGLCadencer& Cadencer, tumbler::TGLBaseSceneObject& Copies,
                    TMakeBackEnd MakeBackEnd);
    // Stops the clock and destroys the world before the visual copies.
    ~TPhysicsSession();
    TPhysicsSession(const TPhysicsSession&) = delete;
    TPhysicsSession& operator=(const TPhysicsSession&) = delete;

    // Called with a message for the user when a world cannot be built or the
    // engine fails in a step.
    std::function<void(const std::string&)> OnError;
    // Called after the clock stepped the world.
    std::function<void()> OnStepped;
    // Called after every single step, by Step and by the clock (a recording
    // takes its frames here); the time it takes counts against the clock's
    // budget per event (Unit1::ClockProgress).
    std::function<void()> OnEachStep;

    // Chooses the engine for the next Build; false, changing nothing, for a
    // name MakeBackEnd does not know.
    bool SetEngine(const std::string& Name);
    const std::string& Engine() const { return FEngine; }

    // Builds a world with the engine from the loader's tables, as the
    // programs' start-up does after its load, tearing down the one before:
    // every mesh object of Model visible, the world and its visual copies
    // made, one step; then the meshes that copies show are hidden in Model
    // (each is drawn at its box's pose by its copy). When the engine refuses
    // the world, OnError says why and no world exists. Paused afterwards.
    // Model outlives the world (the copies share its materials).
    void Build(tumbler::TGLBaseMesh& Model);
    // Destroys the world, then the visual copies; paused, 0 steps.
    void TearDown();

    bool HasWorld() const { return FBackEnd && FBackEnd->WorldExists(); }
    bool Running() const { return FCadencer.Enabled() || FThread != nullptr; }
    // Runs on the clock from now on; nothing without a world.
    void Start();
    void Pause();
    // Pauses, then one step; nothing without a world.
    void Step();

    // From the next Start on (at once when running), the clock runs on a
    // thread of its own; the owner calls Sync at its drawing rate. Off: on
    // the cadencer's thread (the default; a recording needs each step's
    // frame drawn at that step).
    void SetOwnThread(bool On);
    bool OwnThread() const { return FOwnThread; }
    // With the clock on its own thread: takes the poses and counts of the
    // latest step, places the visual copies and calls OnStepped; an engine
    // failure stops the clock and goes to OnError. Nothing otherwise.
    void Sync();
    // Runs Command between two steps: at once, or with the clock's own
    // thread held there. Commands that change the world (a box joins, a box
    // is taken hold of or pushed) go through here while it runs.
    template <typename TCommand> void AtStepBoundary(TCommand&& Command) {
        if (!FThread) return Command();
        const TStepThread::THold Hold(*FThread);
        Command();
    }

    // Every box's pose as of the last step shown, in Boxes() order.
    const std::vector<tumbler::TMatrix4f>& Poses() const { return FPoses; }

    // The box the user holds, pulled before every step the world takes
    // (by the clock or Step). Let go by TearDown and Build. Grab() is for a
    // caller on the cadencer's thread while the clock does not run on its
    // own (or inside AtStepBoundary); ShownGrab, DragGrab and ReleaseGrab
    // may be called any time.
    TGrab& Grab() { return FGrab; }
    TGrab ShownGrab() const;
    void DragGrab(const TRay& Ray);
    void ReleaseGrab();

    // Joins body record BodyIndex, appended to the loader's tables, to the
    // running world with its box geometry GeomIndex, shown by a copy of
    // Shape's first mesh object made as the world's other copies are;
    // Mesh is the new box's TAttachedBox::Mesh. Returns the new box's index;
    // none, with OnError saying why and no copy left, without a world or when
    // the engine refuses the record. Shape outlives the world.
    std::optional<int> JoinBox(int BodyIndex, int GeomIndex, const tumbler::TGLBaseMesh& Shape, int Mesh);
    // Gives box Box the velocity Velocity (on top of what the next step
    // does to it) by a force at its centre for the next step only. False
    // when the back-end cannot push or the box is static.
    bool Launch(int Box, const tumbler::TAffineVector& Velocity);

    // nullptr before the first Build and after a refused one.
    Unit1::TBackEnd* BackEnd() const { return FBackEnd.get(); }
    const std::vector<Unit1::TAttachedBox>& Boxes() const { return FBoxes; }
    long long Steps() const { return FSteps; }

    // The readout as of now. While running, the per-step figures are taken
    // anew once more than 0.2 s have passed since they were last taken.
    TReadout Readout();

  private:
    void OnProgress(double NewTime);
    void RestartFigures();
    void AfterEachStep();
    // The poses from the back-end, then the copies placed at them.
    void TakePoses();
    void PlaceCopies();
    void StopThread();

    tumbler::TGLCadencer& FCadencer;
    tumbler::TGLBaseSceneObject& FCopies;
    TMakeBackEnd FMakeBackEnd;
    std::string FEngine;
    std::unique_ptr<Unit1::TBackEnd> FBackEnd; // destroyed before the copies
    TCopiesApart* FApart = nullptr;            // FBackEnd, as what it is
    std::vector<Unit1::TAttachedBox> FBoxes;
    std::vector<tumbler::TMatrix4f> FPoses;
    long long FSteps = 0;
    mutable std::mutex FGrabMutex; // FGrab, between the clock's thread and its owner
    TGrab FGrab;

    bool FOwnThread = false;
    std::unique_ptr<TStepThread> FThread; // while running on its own thread
    TStepThread::TSnapshot FSnapshot;     // the last one taken

    // Since the figures were last taken.
    double FFiguresSince = 0;
    long long FFigureSteps = 0;
    double FStepSeconds = 0;
    double FStepsPerSecond = 0, FMsPerStep = 0, FRealTimeFactor = 0;
};

} // namespace qrnview
