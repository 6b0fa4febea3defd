// SPDX-License-Identifier: MIT
#include "tools/qrnview/PhysicsSession.h"

#include "app/EngineWorld.h"
#include "app/Engines.h"
#include "app/VectorMaths.h"

#include <cmath>
#include <cstdio>
#include <exception>

namespace qrnview {

using namespace tumbler;

std::string ReadoutText(const TReadout& R) {
    char Text[200];
    std::snprintf(Text, sizeof Text,
                  "%s | t = %.2f s | steps %lld | %.0f steps/s | %.3f ms/step | %.2fx real time", R.State,
                  R.SimulatedSeconds, R.Steps, R.StepsPerSecond, R.MsPerStep, R.RealTimeFactor);
    return Text;
}

TPhysicsSession::TPhysicsSession(TGLCadencer& Cadencer, TGLBaseSceneObject& Copies, TMakeBackEnd MakeBackEnd)
    : FCadencer(Cadencer), FCopies(Copies), FMakeBackEnd(std::move(MakeBackEnd)),
      FEngine(Unit1::EngineNames().front()) {
    FCadencer.OnProgress = [this](double, double NewTime) { OnProgress(NewTime); };
    FFiguresSince = FCadencer.Clock()();
}

TPhysicsSession::~TPhysicsSession() {
    TearDown();
    FCadencer.OnProgress = nullptr;
}

bool TPhysicsSession::SetEngine(const std::string& Name) {
    if (!FMakeBackEnd(Name)) return false;
    FEngine = Name;
    return true;
}

void TPhysicsSession::TearDown() {
    FCadencer.SetEnabled(false);
    FGrab.End();
    // The world goes before the visual copies it moves.
    FBackEnd.reset();
    FCopies.DeleteChildren();
    FBoxes.clear();
    FSteps = 0;
}

void TPhysicsSession::Build(TGLBaseMesh& Model) {
    TearDown();
    // As the programs' start-up: every mesh object visible before the copies are made.
    for (int I = 0; I < Model.MeshObjects.Count(); ++I)
        Model.MeshObjects.Items(I).Visible = true;
    FBackEnd = FMakeBackEnd(FEngine);
    Unit1::SimTime = 0;
    try {
        FBoxes = Unit1::BuildWorld(Model, FCopies, *FBackEnd);
        FSteps = 1;
    } catch (const std::exception& E) {
        // BuildWorld left no world and no copies behind: the scene is shown
        // as the file placed it, and the message says why.
        FBoxes.clear();
        FBackEnd.reset();
        FCopies.DeleteChildren();
        if (OnError) OnError("The " + FEngine + " world could not be built: " + E.what());
    }
    for (const Unit1::TAttachedBox& Box : FBoxes)
        if (Box.Mesh >= 0) Model.MeshObjects.Items(Box.Mesh).Visible = false;
    Model.StructureChanged();
    RestartFigures();
}

void TPhysicsSession::Start() {
    if (!HasWorld() || Running()) return;
    // As Start in the programs: the clock catches up from the cadencer's time.
    Unit1::SimTime = FCadencer.CurrentTime();
    RestartFigures();
    FCadencer.SetEnabled(true);
}

void TPhysicsSession::Pause() {
    FCadencer.SetEnabled(false);
}

void TPhysicsSession::Step() {
    Pause();
    if (!HasWorld()) return;
    try {
        FGrab.Pull(*FBackEnd, kEngineStepSeconds);
        FBackEnd->Step();
        ++FSteps;
        if (OnEachStep) OnEachStep();
    } catch (const std::exception& E) {
        if (OnError) OnError("The " + FEngine + " engine stopped: " + E.what());
    }
}

void TPhysicsSession::OnProgress(double NewTime) {
    if (!FBackEnd) return;
    const double Before = FCadencer.Clock()();
    try {
        Unit1::ClockProgress(
            *FBackEnd, FCadencer, NewTime, [this] { FGrab.Pull(*FBackEnd, kEngineStepSeconds); },
            [this] {
                ++FSteps;
                ++FFigureSteps;
                if (OnEachStep) OnEachStep();
            });
    } catch (const std::exception& E) {
        // An engine failure would recur at every progress: stop and say so once.
        FCadencer.SetEnabled(false);
        if (OnError) OnError("The " + FEngine + " engine stopped: " + E.what());
    }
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
        TGLBaseSceneObject* Copy = Unit1::JoinBody(*FBackEnd, Shape, FCopies, BodyIndex, GeomIndex, 0);
        // Shown where it is at once, not only from the next step on: a box
        // added while the world is paused is seen.
        if (Copy) Unit1::PlaceKeepingScale(*Copy, FBackEnd->BoxMatrix(FBackEnd->BoxCount() - 1));
    } catch (const std::exception& E) {
        if (OnError) OnError("The " + FEngine + " engine did not take the box: " + E.what());
        return std::nullopt;
    }
    FBoxes.push_back({BodyIndex, GeomIndex, Mesh});
    return static_cast<int>(FBoxes.size()) - 1;
}

bool TPhysicsSession::Launch(int Box, const TAffineVector& Velocity) {
    if (!HasWorld() || Box < 0 || Box >= FBackEnd->BoxCount()) return false;
    const double Mass = FBackEnd->BoxMass(Box);
    const auto Force = [&](size_t K) { return static_cast<float>(Mass * Velocity[K] / kEngineStepSeconds); };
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
    if (Running() && Seconds > 0.2) {
        FStepsPerSecond = static_cast<double>(FFigureSteps) / Seconds;
        FMsPerStep = FFigureSteps > 0 ? FStepSeconds * 1e3 / static_cast<double>(FFigureSteps) : 0;
        FRealTimeFactor = FStepsPerSecond * kEngineStepSeconds;
        RestartFigures();
    } else if (!Running()) {
        FStepsPerSecond = FMsPerStep = FRealTimeFactor = 0;
    }
    TReadout R;
    R.State = !HasWorld() ? "no world" : Running() ? "running" : "paused";
    R.Steps = FSteps;
    R.SimulatedSeconds = static_cast<double>(FSteps) * kEngineStepSeconds;
    R.StepsPerSecond = FStepsPerSecond;
    R.MsPerStep = FMsPerStep;
    R.RealTimeFactor = FRealTimeFactor;
    return R;
}

} // namespace qrnview
