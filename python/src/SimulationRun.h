// SPDX-License-Identifier: MIT
#pragma once
// One simulation for the Python module: the programs' start-up (Simulation.h,
// the code qrnsim runs) on one of the engine back-ends, and its steps.
//
// The back-ends keep their world in globals, one per process, and SimTime is
// one clock for both: so one run at a time lives in a process. Starting a new
// one closes the one before (it then refuses every call). Every call that
// touches the engine holds EngineMutex(), so a step may run while the
// interpreter's lock is released and other threads go on.

#include "app/BackEnd.h"
#include "app/Simulation.h"
#include "python/src/SceneData.h"

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace qrnpy {

// A step or start-up the engine could not do (the tools' message), or a run
// that was closed.
class ESimulationError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Held by every call into an engine, and while a run starts or ends.
std::mutex& EngineMutex();

class TSimulationRun {
  public:
    // The start-up of qrnsim on the file Path (StartUp: load, visual copies,
    // world, one step), or on Scene (its tables become the loader's and the
    // world is built from them over its mesh objects: BuildWorld). SimTime
    // starts at 0. Engine: "ode" or "newton" (else std::invalid_argument).
    // Raises ELoadError when the file does not load (the run before is then
    // left as it was) and ESimulationError when the world cannot be built or
    // its first step fails (the run before is closed by then). The caller
    // holds EngineMutex().
    TSimulationRun(const std::string& Path, const std::string& Engine);
    TSimulationRun(std::shared_ptr<const TSceneData> Scene, const std::string& Engine);
    ~TSimulationRun();
    TSimulationRun(const TSimulationRun&) = delete;
    TSimulationRun& operator=(const TSimulationRun&) = delete;

    // N steps (N >= 0). Check, when given, is called every so many steps and
    // may raise to stop (the caller's interrupt); the steps taken stay.
    // Raises ESimulationError when a step fails; the run is then closed. The
    // caller holds EngineMutex().
    template <typename TCheck> void Step(long long N, TCheck Check);

    const std::string& Engine() const { return FEngine; }
    bool Closed() const { return !FBackEnd; }
    // The reason the run is closed, for the error of a call after it.
    const std::string& ClosedReason() const { return FClosedReason; }
    // Destroys the world (the programs' shutdown); later calls raise.
    void Close(const std::string& Reason);

    double Time() const { return FTime; }
    long long Steps() const { return FSteps; }
    const std::vector<Unit1::TAttachedBox>& Boxes() const { return FBoxes; }
    const std::vector<std::string>& Notices() const { return FNotices; }
    int BodyCount() const { return FBodyCount; }
    int GeomCount() const { return FGeomCount; }
    int JointCount() const { return FJointCount; }

    // The poses of every box, in box order, into caller's arrays: Matrices
    // 16 floats per box (rows), Positions 3, Orientations 4 (x, y, z, w).
    void Matrices(float* Out) const;
    void Positions(float* Out) const;
    void Orientations(float* Out) const;
    // Pushes box Index by Force at the world point Point for the next step,
    // as qrnview's grab does. Raises std::invalid_argument saying why when
    // the box does not exist, is static or a value is not finite.
    void Push(int Index, const tumbler::TAffineVector& Force, const tumbler::TAffineVector& Point);
    // The mass box Index moves with (0 for a static box).
    double Mass(int Index) const;

  private:
    void Started();
    void CheckOpen() const;
    void TakeNotice();

    std::string FEngine;
    std::shared_ptr<const TSceneData> FScene; // the mesh objects and materials the copies share
    std::unique_ptr<tumbler::TGLMaterialLibrary> FLibrary;
    std::unique_ptr<tumbler::TGLFreeForm> FGLFreeForm1;
    std::unique_ptr<tumbler::TGLDummyCube> FDCODE1;
    std::unique_ptr<Unit1::TBackEnd> FBackEnd; // goes first: the world before the copies
    std::vector<Unit1::TAttachedBox> FBoxes;
    std::vector<std::string> FNotices;
    std::string FClosedReason;
    double FTime = 0;
    long long FSteps = 0;
    int FBodyCount = 0, FGeomCount = 0, FJointCount = 0;
};

// The quaternion (x, y, z, w), w >= 0, of the rotation rows 0 to 2 of M
// (row-vector form, as the back-ends build it from a quaternion).
tumbler::TVector4f MatrixQuaternion(const tumbler::TMatrix4f& M);

template <typename TCheck> void TSimulationRun::Step(long long N, TCheck Check) {
    CheckOpen();
    constexpr long long kCheckEvery = 256;
    for (long long I = 0; I < N; ++I) {
        try {
            FBackEnd->Step();
        } catch (const std::exception& E) {
            const std::string Message = E.what();
            TakeNotice();
            FTime = Unit1::ClockTime(FSteps + 1, FBackEnd->ClockIncrement(), Unit1::SimTime);
            Close("its engine failed: " + Message);
            throw ESimulationError(Message);
        }
        ++FSteps;
        FTime = Unit1::ClockTime(FSteps, FBackEnd->ClockIncrement(), Unit1::SimTime);
        TakeNotice();
        if ((I + 1) % kCheckEvery == 0 && I + 1 < N) Check();
    }
}

} // namespace qrnpy
