// SPDX-License-Identifier: MIT
#include "tools/qrnview/PhysicsSession.h"

#include "app/EngineWorld.h"
#include "app/Engines.h"
#include "app/VectorMaths.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>

namespace qrnview {

using namespace tumbler;

std::string ReadoutText(const TReadout& R) {
    // 200 bytes, and snprintf cuts anything longer; a result looks like "running | t = 1.50 s |
    // steps 150 | ...".
    char Text[200];
    std::snprintf(Text, sizeof Text,
                  "%s | t = %.2f s | steps %lld | %.0f steps/s | %.3f ms/step | %.2fx real time", R.State,
                  R.SimulatedSeconds, R.Steps, R.StepsPerSecond, R.MsPerStep, R.RealTimeFactor);
    return Text;
}

// The back-end the session builds its world on: the engine's, except that
// the engine is given no visual copies. The session places them from the
// poses, so that a clock on another thread never touches the scene.
class TCopiesApart final : public Unit1::TBackEnd {
  public:
    // Owns the engine's back-end and forwards every call, except that copies are held back in
    // AttachBox.
    explicit TCopiesApart(std::unique_ptr<Unit1::TBackEnd> Engine) : FEngine(std::move(Engine)) {}
    // The visual copy of each box, in AttachBox order (nullptr for none).
    const std::vector<TGLBaseSceneObject*>& Copies() const { return FCopiesOfBoxes; }

    const char* EngineName() const override { return FEngine->EngineName(); }
    double ClockIncrement() const override { return FEngine->ClockIncrement(); }
    void Create() override { FEngine->Create(); }
    bool WorldExists() const override { return FEngine->WorldExists(); }
    void BeginBody(int BodyIndex) override { FEngine->BeginBody(BodyIndex); }
    void AttachBox(int BodyIndex, int GeomIndex, TGLBaseSceneObject* VisualCopy) override {
        // The engine gets no copy, and the wrapper records it instead.
        FEngine->AttachBox(BodyIndex, GeomIndex, nullptr);
        // Sized by the engine's own count, so copy i pairs with engine box i and the new box fills
        // the last slot.
        FCopiesOfBoxes.resize(static_cast<size_t>(FEngine->BoxCount()), nullptr);
        if (!FCopiesOfBoxes.empty()) FCopiesOfBoxes.back() = VisualCopy;
    }
    void Step() override { FEngine->Step(); }
    void Destroy() override { FEngine->Destroy(); }
    void Release() override {
        FEngine->Release();
        // The copy pointers are dropped together with the engine's boxes they were paired with.
        FCopiesOfBoxes.clear();
    }
    std::string TakeNotice() override { return FEngine->TakeNotice(); }
    int BoxCount() const override { return FEngine->BoxCount(); }
    TMatrix4f BoxMatrix(int Index) const override { return FEngine->BoxMatrix(Index); }
    bool CanPush() const override { return FEngine->CanPush(); }
    double BoxMass(int Index) const override { return FEngine->BoxMass(Index); }
    bool AddForceAtPoint(int Index, const TAffineVector& Force, const TAffineVector& Point) override {
        return FEngine->AddForceAtPoint(Index, Force, Point);
    }

  private:
    std::unique_ptr<Unit1::TBackEnd> FEngine;
    std::vector<TGLBaseSceneObject*> FCopiesOfBoxes;
};

TPhysicsSession::TPhysicsSession(TGLCadencer& Cadencer, TGLBaseSceneObject& Copies, TMakeBackEnd MakeBackEnd)
    : FCadencer(Cadencer), FCopies(Copies), FMakeBackEnd(std::move(MakeBackEnd)),
      FEngine(Unit1::EngineNames().front()) {
    // The callback captures this, which is why the destructor clears it.
    FCadencer.OnProgress = [this](double, double NewTime) { OnProgress(NewTime); };
    FFiguresSince = FCadencer.Clock()();
}

TPhysicsSession::~TPhysicsSession() {
    TearDown();
    FCadencer.OnProgress = nullptr;
}

bool TPhysicsSession::SetEngine(const std::string& Name) {
    // The name is checked by making a back-end, which is then discarded; a running world keeps its
    // engine until the next Build.
    if (!FMakeBackEnd(Name)) return false;
    FEngine = Name;
    return true;
}

void TPhysicsSession::TearDown() {
    Pause();
    FGrab.End();
    // The world goes before the visual copies it moves.
    FBackEnd.reset();
    // FApart pointed into the back-end just destroyed, so it must not outlive it.
    FApart = nullptr;
    FCopies.DeleteChildren();
    FBoxes.clear();
    FPoses.clear();
    FSteps = 0;
}

void TPhysicsSession::Build(TGLBaseMesh& Model) {
    TearDown();
    // As the programs' start-up: every mesh object visible before the copies are made.
    for (int I = 0; I < Model.MeshObjects.Count(); ++I)
        Model.MeshObjects.Items(I).Visible = true;
    // FApart keeps a pointer into the wrapper, which FBackEnd owns, so that PlaceCopies can reach
    // the copy list.
    auto Apart = std::make_unique<TCopiesApart>(FMakeBackEnd(FEngine));
    FApart = Apart.get();
    FBackEnd = std::move(Apart);
    // Resets the shared simulation clock for the new world.
    Unit1::SimTime = 0;
    try {
        FBoxes = Unit1::BuildWorld(Model, FCopies, *FBackEnd);
        FSteps = 1;
        TakePoses();
    } catch (const std::exception& E) {
        // BuildWorld left no world and no copies behind: the scene is shown
        // as the file placed it, and the message says why.
        FBoxes.clear();
        FBackEnd.reset();
        FApart = nullptr;
        FCopies.DeleteChildren();
        if (OnError) OnError("The " + FEngine + " world could not be built: " + E.what());
    }
    // Mesh objects shown by a box's copy are hidden; after a failed build FBoxes is empty, so
    // every mesh object stays visible.
    for (const Unit1::TAttachedBox& Box : FBoxes)
        if (Box.Mesh >= 0) Model.MeshObjects.Items(Box.Mesh).Visible = false;
    // Tells the model its visibility changed.
    Model.StructureChanged();
    RestartFigures();
}

void TPhysicsSession::Start() {
    // Does nothing without a world or when it is already running.
    if (!HasWorld() || Running()) return;
    RestartFigures();
    // Own-thread mode steps on a TStepThread, while the other mode steps from the cadencer's
    // progress on this thread.
    if (FOwnThread) {
        // A fresh snapshot, so that Sync's step and time differences start from zero for the new
        // thread.
        FSnapshot = {};
        FThread = std::make_unique<TStepThread>(*FBackEnd, [this] {
            // The pull runs on the step thread, and FGrabMutex guards the grab that the GUI also
            // drags and reads.
            const std::lock_guard<std::mutex> Lock(FGrabMutex);
            FGrab.Pull(*FBackEnd, kEngineStepSeconds);
        });
        return;
    }
    // As Start in the programs: the clock catches up from the cadencer's time.
    Unit1::SimTime = FCadencer.CurrentTime();
    FCadencer.SetEnabled(true);
}

void TPhysicsSession::Pause() {
    // Stops both ways of stepping, whichever one is in use.
    FCadencer.SetEnabled(false);
    StopThread();
}

void TPhysicsSession::StopThread() {
    if (!FThread) return;
    // Stop first, then Sync, so that the thread's last steps and poses are taken before it is
    // destroyed.
    FThread->Stop();
    Sync();
    FThread.reset();
}

void TPhysicsSession::SetOwnThread(bool On) {
    if (On == FOwnThread) return;
    // Switching mode pauses the session and then restarts it only if it was running.
    const bool WasRunning = Running();
    Pause();
    FOwnThread = On;
    if (WasRunning) Start();
}

void TPhysicsSession::Sync() {
    if (!FThread) return;
    // The snapshot's counters add up over the thread's whole run, so only the increase since the
    // last Sync is added.
    const long long StepsBefore = FSnapshot.Steps;
    const double SecondsBefore = FSnapshot.StepSeconds;
    // Returns early when Take yields nothing.
    if (!FThread->Take(FSnapshot)) return;
    FSteps += FSnapshot.Steps - StepsBefore;
    FFigureSteps += FSnapshot.Steps - StepsBefore;
    FStepSeconds += FSnapshot.StepSeconds - SecondsBefore;
    // A box that joined after the step taken keeps the pose it joined at.
    std::vector<TMatrix4f> Next = FSnapshot.Poses;
    if (Next.size() < FPoses.size())
        Next.insert(Next.end(), FPoses.begin() + static_cast<std::ptrdiff_t>(Next.size()), FPoses.end());
    FPoses.swap(Next);
    PlaceCopies();
    if (!FSnapshot.Error.empty()) {
        // The thread has ended; an engine failure would recur at every step.
        const std::string Error = FSnapshot.Error;
        // The thread is destroyed here, after its last poses have been placed.
        FThread.reset();
        if (OnError) OnError("The " + FEngine + " engine stopped: " + Error);
    }
    // Called after every snapshot taken, including the last one of a failed run.
    if (OnStepped) OnStepped();
}

void TPhysicsSession::Step() {
    // A single step first stops any running clock or thread.
    Pause();
    if (!HasWorld()) return;
    try {
        {
            const std::lock_guard<std::mutex> Lock(FGrabMutex);
            // The grab is pulled before the step, as on the thread and cadencer paths.
            FGrab.Pull(*FBackEnd, kEngineStepSeconds);
        }
        FBackEnd->Step();
        AfterEachStep();
    } catch (const std::exception& E) {
        if (OnError) OnError("The " + FEngine + " engine stopped: " + E.what());
    }
}

void TPhysicsSession::AfterEachStep() {
    ++FSteps;
    TakePoses();
    if (OnEachStep) OnEachStep();
}

void TPhysicsSession::TakePoses() {
    // Poses follow the engine's current count, so a box joined since the last step gets a pose
    // too.
    const int Count = FBackEnd->BoxCount();
    FPoses.resize(static_cast<size_t>(Count));
    for (int I = 0; I < Count; ++I)
        FPoses[static_cast<size_t>(I)] = FBackEnd->BoxMatrix(I);
    PlaceCopies();
}

void TPhysicsSession::PlaceCopies() {
    // Without a world, or after a failed build, there are no copies to place.
    if (!FApart) return;
    const std::vector<TGLBaseSceneObject*>& Copies = FApart->Copies();
    const size_t Count = std::min(Copies.size(), FPoses.size());
    for (size_t I = 0; I < Count; ++I)
        if (Copies[I]) Unit1::PlaceKeepingScale(*Copies[I], FPoses[I]);
}

TGrab TPhysicsSession::ShownGrab() const {
    // Returned as a copy under the lock, so the caller gets a consistent grab while the thread
    // pulls it.
    const std::lock_guard<std::mutex> Lock(FGrabMutex);
    return FGrab;
}

void TPhysicsSession::DragGrab(const TRay& Ray) {
    const std::lock_guard<std::mutex> Lock(FGrabMutex);
    FGrab.DragTo(Ray);
}

void TPhysicsSession::ReleaseGrab() {
    const std::lock_guard<std::mutex> Lock(FGrabMutex);
    FGrab.End();
}

void TPhysicsSession::OnProgress(double NewTime) {
    if (!FBackEnd) return;
    // The time spent in ClockProgress, measured on the cadencer clock, feeds the ms-per-step
    // figure.
    const double Before = FCadencer.Clock()();
    try {
        // ClockProgress gets two callbacks: one pulls the grab under the lock, and the other
        // counts a step and takes the poses.
        Unit1::ClockProgress(
            *FBackEnd, FCadencer, NewTime,
            [this] {
                const std::lock_guard<std::mutex> Lock(FGrabMutex);
                FGrab.Pull(*FBackEnd, kEngineStepSeconds);
            },
            [this] {
                ++FFigureSteps;
                AfterEachStep();
            });
    } catch (const std::exception& E) {
        // An engine failure would recur at every progress: stop and say so once.
        FCadencer.SetEnabled(false);
        // The cadencer is disabled first, so the message appears only once.
        if (OnError) OnError("The " + FEngine + " engine stopped: " + E.what());
    }
    // Counted even when the engine failed partway through.
    FStepSeconds += FCadencer.Clock()() - Before;
    if (OnStepped) OnStepped();
}

std::optional<int> TPhysicsSession::JoinBox(int BodyIndex, int GeomIndex, const TGLBaseMesh& Shape,
                                            int Mesh) {
    if (!HasWorld()) {
        if (OnError) OnError("There is no world to add a box to");
        return std::nullopt;
    }
    try {
        // As the world's own boxes join it: the shape's first mesh object
        // shown by a copy that shares its materials and storage.
        Unit1::JoinBody(*FBackEnd, Shape, FCopies, BodyIndex, GeomIndex, 0);
    } catch (const std::exception& E) {
        if (OnError) OnError("The " + FEngine + " engine did not take the box: " + E.what());
        return std::nullopt;
    }
    // The mesh index is kept for highlighting and the unlinked overlay.
    FBoxes.push_back({BodyIndex, GeomIndex, Mesh});
    // Shown where it is at once, not only from the next step on: a box
    // added while the world is paused is seen.
    TakePoses();
    // The index of the new entry in Boxes.
    return static_cast<int>(FBoxes.size()) - 1;
}

bool TPhysicsSession::Launch(int Box, const TAffineVector& Velocity) {
    // Rejects any index the engine does not hold.
    if (!HasWorld() || Box < 0 || Box >= FBackEnd->BoxCount()) return false;
    const double Mass = FBackEnd->BoxMass(Box);
    // A force of m*v/dt acting for one step of kEngineStepSeconds changes the velocity by
    // Velocity; for example, mass 2 and v (1, 0, 0) give an x force of 2/dt.
    const auto Force = [&](size_t K) { return static_cast<float>(Mass * Velocity[K] / kEngineStepSeconds); };
    // Applied at the translation of the box's matrix.
    return FBackEnd->AddForceAtPoint(Box, {Force(0), Force(1), Force(2)},
                                     Unit1::TranslationOf(FBackEnd->BoxMatrix(Box)));
}

void TPhysicsSession::RestartFigures() {
    FFigureSteps = 0;
    FStepSeconds = 0;
    FFiguresSince = FCadencer.Clock()();
}

TReadout TPhysicsSession::Readout() {
    const double Seconds = FCadencer.Clock()() - FFiguresSince;
    // Figures are recomputed only after more than 0.2 s on the cadencer clock, and the last values
    // hold in between; for example, 120 steps over 0.4 s gives 300 steps/s.
    if (Running() && Seconds > 0.2) {
        FStepsPerSecond = static_cast<double>(FFigureSteps) / Seconds;
        FMsPerStep = FFigureSteps > 0 ? FStepSeconds * 1e3 / static_cast<double>(FFigureSteps) : 0;
        // Simulated seconds per wall second: steps per second times the length of one step.
        FRealTimeFactor = FStepsPerSecond * kEngineStepSeconds;
        RestartFigures();
    } else if (!Running()) {
        // A paused session or one without a world reports zero for all three figures.
        FStepsPerSecond = FMsPerStep = FRealTimeFactor = 0;
    }
    TReadout R;
    R.State = !HasWorld() ? "no world" : Running() ? "running" : "paused";
    R.Steps = FSteps;
    // Simulated time comes from the step count, not from any clock.
    R.SimulatedSeconds = static_cast<double>(FSteps) * kEngineStepSeconds;
    R.StepsPerSecond = FStepsPerSecond;
    R.MsPerStep = FMsPerStep;
    R.RealTimeFactor = FRealTimeFactor;
    return R;
}

} // namespace qrnview
