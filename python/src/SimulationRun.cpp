// SPDX-License-Identifier: MIT
#include "python/src/SimulationRun.h"

#include "app/Engines.h"
#include "loader/GLFileQRN.h"

#include <cmath>
#include <stdexcept>

namespace qrnpy {

using namespace tumbler;

// A function-local static is built on first use, safely across threads, so it exists whenever a
// run starts or ends.
std::mutex& EngineMutex() {
    static std::mutex Mutex;
    return Mutex;
}

namespace {

// The run whose world the back-end globals hold now.
TSimulationRun* Current = nullptr;

// An unknown name gives a null back end; being called from the initialiser list, the throw comes
// before the constructor body runs.
std::unique_ptr<Unit1::TBackEnd> MakeEngine(const std::string& Engine) {
    std::unique_ptr<Unit1::TBackEnd> BackEnd = Unit1::MakeBackEnd(Engine);
    if (!BackEnd) throw std::invalid_argument("engine must be \"ode\" or \"newton\", not \"" + Engine + "\"");
    return BackEnd;
}

// Closes the run before: its world goes before this one's is made.
void TakeOver() {
    // Close also clears Current, since it is that run.
    if (Current)
        Current->Close("another Simulation started in this process (one runs at a time: its engines keep "
                       "their world in one place)");
}

} // namespace

TSimulationRun::TSimulationRun(const std::string& Path, const std::string& Engine)
    : FEngine(Engine), FLibrary(std::make_unique<TGLMaterialLibrary>()),
      FGLFreeForm1(std::make_unique<TGLFreeForm>()), FDCODE1(std::make_unique<TGLDummyCube>()),
      FBackEnd(MakeEngine(Engine)) {
    FGLFreeForm1->MaterialLibrary = FLibrary.get();
    // StartUp's two halves, so that a file that does not load is told
    // apart from a world that cannot be built.
    GLFileQRN::Initialization();
    // The file is loaded before TakeOver, so a file that fails leaves the earlier run's world
    // alone.
    GLFileQRN::PhysicsWanted = true;
    try {
        FGLFreeForm1->LoadFromFile(Path);
    } catch (const std::exception& E) {
        // A throwing constructor never runs its destructor, so the back end is dropped here and
        // Current is never set to this run.
        FBackEnd.reset();
        throw ELoadError(E.what());
    }
    // A file that does not load leaves the run before alone.
    TakeOver();
    // SimTime is the one clock shared by every run, so each new world starts it at 0.
    Unit1::SimTime = 0;
    try {
        FBoxes = Unit1::BuildWorld(*FGLFreeForm1, *FDCODE1, *FBackEnd, nullptr);
    } catch (const std::exception& E) {
        FBackEnd.reset();
        throw ESimulationError(E.what());
    }
    Started();
}

// FLibrary and FGLFreeForm1 stay null here; the world is built over the scene's mesh, which FScene
// keeps alive as long as the run.
TSimulationRun::TSimulationRun(std::shared_ptr<const TSceneData> Scene, const std::string& Engine)
    : FEngine(Engine), FScene(std::move(Scene)), FDCODE1(std::make_unique<TGLDummyCube>()),
      FBackEnd(MakeEngine(Engine)) {
    TakeOver();
    Unit1::SimTime = 0;
    PutTables(*FScene);
    try {
        FBoxes = Unit1::BuildWorld(*FScene->Mesh, *FDCODE1, *FBackEnd);
    } catch (const std::exception& E) {
        FBackEnd.reset();
        throw ESimulationError(E.what());
    }
    Started();
}

// The counts are read from the loader's globals as the world left them; FSteps starts at 1 for the
// start-up's step. Current is set last, so only a fully started run is ever closed by the next
// one.
void TSimulationRun::Started() {
    FBodyCount = static_cast<int>(GLFileQRN::Bodys.size());
    FGeomCount = static_cast<int>(GLFileQRN::Geoms.size());
    FJointCount = static_cast<int>(GLFileQRN::Joints.size());
    FSteps = 1;
    FTime = Unit1::ClockTime(FSteps, FBackEnd->ClockIncrement(), Unit1::SimTime);
    TakeNotice();
    Current = this;
}

TSimulationRun::~TSimulationRun() {
    Close("closed");
}

// A second call returns at the null back end, so the first reason is kept; Current is still
// cleared first in any case.
void TSimulationRun::Close(const std::string& Reason) {
    if (Current == this) Current = nullptr;
    if (!FBackEnd) return;
    FClosedReason = Reason;
    try {
        FBackEnd->Destroy();
        FBackEnd->Release();
    } catch (...) {
        // A world the engine cannot tear down is abandoned.
    }
    FBackEnd.reset();
    // The dummy cube goes after the world, matching the world-before-copies order.
    FDCODE1.reset();
}

void TSimulationRun::CheckOpen() const {
    if (!FBackEnd) throw ESimulationError("this Simulation is closed: " + FClosedReason);
}

// Empty notices are not kept.
void TSimulationRun::TakeNotice() {
    if (!FBackEnd) return;
    if (std::string Notice = FBackEnd->TakeNotice(); !Notice.empty()) FNotices.push_back(std::move(Notice));
}

// Out must hold 16 floats per box, written row by row.
void TSimulationRun::Matrices(float* Out) const {
    CheckOpen();
    for (size_t I = 0; I < FBoxes.size(); ++I) {
        const TMatrix4f M = FBackEnd->BoxMatrix(static_cast<int>(I));
        for (const auto& Row : M)
            for (const float V : Row)
                *Out++ = V;
    }
}

// Row 3 holds the translation in this row-vector form; Out needs 3 floats per box.
void TSimulationRun::Positions(float* Out) const {
    CheckOpen();
    for (size_t I = 0; I < FBoxes.size(); ++I) {
        const TMatrix4f M = FBackEnd->BoxMatrix(static_cast<int>(I));
        *Out++ = M[3][0];
        *Out++ = M[3][1];
        *Out++ = M[3][2];
    }
}

// Out needs 4 floats per box.
void TSimulationRun::Orientations(float* Out) const {
    CheckOpen();
    for (size_t I = 0; I < FBoxes.size(); ++I) {
        const TVector4f Q = MatrixQuaternion(FBackEnd->BoxMatrix(static_cast<int>(I)));
        for (const float V : Q)
            *Out++ = V;
    }
}

void TSimulationRun::Push(int Index, const TAffineVector& Force, const TAffineVector& Point) {
    CheckOpen();
    // Checks run in order: index, finite values, static box, then the engine's own refusal; with 5
    // boxes, Index 5 already fails the first check.
    if (Index < 0 || Index >= static_cast<int>(FBoxes.size()))
        throw std::invalid_argument("box " + std::to_string(Index) + " does not exist (the world has " +
                                    std::to_string(FBoxes.size()) + " boxes)");
    for (int K = 0; K < 3; ++K)
        if (!std::isfinite(Force[static_cast<size_t>(K)]) || !std::isfinite(Point[static_cast<size_t>(K)]))
            throw std::invalid_argument("force and point must be finite");
    // A mass of 0 or less counts as static.
    if (FBackEnd->BoxMass(Index) <= 0)
        throw std::invalid_argument("box " + std::to_string(Index) + " is static: no force moves it");
    if (!FBackEnd->AddForceAtPoint(Index, Force, Point))
        throw std::invalid_argument("the " + FEngine + " world refused the push of box " +
                                    std::to_string(Index));
}

double TSimulationRun::Mass(int Index) const {
    CheckOpen();
    if (Index < 0 || Index >= static_cast<int>(FBoxes.size()))
        throw std::invalid_argument("box " + std::to_string(Index) + " does not exist");
    return FBackEnd->BoxMass(Index);
}

// Picks the branch on the largest of the trace and the diagonal to avoid dividing by a small S.
// Example: identity gives trace 3, S = 4, W = 1, so (0, 0, 0, 1); a half turn about x has diagonal
// (1, -1, -1), trace -1, S = 4, X = 1, W = 0, so (1, 0, 0, 0).
TVector4f MatrixQuaternion(const TMatrix4f& M) {
    // Column form R = transpose of the rows.
    const double R00 = M[0][0], R11 = M[1][1], R22 = M[2][2];
    const double R01 = M[1][0], R10 = M[0][1], R02 = M[2][0], R20 = M[0][2], R12 = M[2][1], R21 = M[1][2];
    double X, Y, Z, W;
    const double Trace = R00 + R11 + R22;
    if (Trace > 0) {
        const double S = std::sqrt(Trace + 1.0) * 2;
        W = 0.25 * S;
        X = (R21 - R12) / S;
        Y = (R02 - R20) / S;
        Z = (R10 - R01) / S;
    } else if (R00 > R11 && R00 > R22) {
        const double S = std::sqrt(1.0 + R00 - R11 - R22) * 2;
        W = (R21 - R12) / S;
        X = 0.25 * S;
        Y = (R01 + R10) / S;
        Z = (R02 + R20) / S;
    } else if (R11 > R22) {
        const double S = std::sqrt(1.0 + R11 - R00 - R22) * 2;
        W = (R02 - R20) / S;
        X = (R01 + R10) / S;
        Y = 0.25 * S;
        Z = (R12 + R21) / S;
    } else {
        const double S = std::sqrt(1.0 + R22 - R00 - R11) * 2;
        W = (R10 - R01) / S;
        X = (R02 + R20) / S;
        Y = (R12 + R21) / S;
        Z = 0.25 * S;
    }
    const double Length = std::sqrt(X * X + Y * Y + Z * Z + W * W);
    // q and -q are the same rotation, so the sign is flipped to give w >= 0.
    const double Sign = W < 0 ? -1.0 : 1.0;
    // Written as !(Length > 0) so a NaN length also gives the identity quaternion.
    if (!(Length > 0)) return {0, 0, 0, 1};
    return {static_cast<float>(Sign * X / Length), static_cast<float>(Sign * Y / Length),
            static_cast<float>(Sign * Z / Length), static_cast<float>(Sign * W / Length)};
}

} // namespace qrnpy
