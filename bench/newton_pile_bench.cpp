// SPDX-License-Identifier: MIT
// Box piles of 10 to 2,000 boxes stepped through libNewton's C interface as
// tumbler_b drives it (a gravity callback per body, one NewtonUpdate of
// 0.02 s, then every box's pose read with NewtonBodyGetMatrix), beside the
// same piles stepped by a bare loop of Bullet calls with the library's own
// world settings (bench/BarePile.h). Prints steps per second for both, the
// library's overhead over bare Bullet (goal: at most 10 %), whether both took
// the same trajectory, and the largest pile that keeps tumbler_b's clock in
// real time: 200 steps per second of cadencer time. Drawing is not included.
//
//   newton_pile_bench [--quick]

#include "bench/BarePile.h"
#include "platform/newton/Newton.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr double kRealTimeStepsPerSecond = 200; // 1 / 0.005 s
constexpr int kRestSteps = 400;
constexpr int kWindowSteps = 100;
constexpr int kWindows = 10;

// tumbler_b's force-and-torque callback: weight along -Z.
void ApplyGravity(const NewtonBody* Body) {
    NewtonFloat Mass, Ixx, Iyy, Izz;
    NewtonBodyGetMassMatrix(Body, &Mass, &Ixx, &Iyy, &Izz);
    const NewtonFloat Force[3] = {0, 0, Mass * -kBulletPileGravity};
    NewtonBodyAddForce(Body, Force);
}

// The pile built and stepped through the C interface, in the order of
// tumbler_b's AttachBox.
class TNewtonPile {
  public:
    explicit TNewtonPile(const std::vector<TBulletPileBox>& Boxes) : FWorld(NewtonCreate(nullptr, nullptr)) {
        for (const TBulletPileBox& B : Boxes) {
            NewtonCollision* Shape = NewtonCreateBox(FWorld, B.Size[0], B.Size[1], B.Size[2], nullptr);
            NewtonBody* Body = NewtonCreateBody(FWorld, Shape);
            NewtonReleaseCollision(FWorld, Shape);
            const auto I = BulletPileInertia(B.Mass, B.Size);
            NewtonBodySetMassMatrix(Body, B.Mass, I[0], I[1], I[2]);
            const NewtonFloat M[16] = {1, 0, 0, 0, 0,           1,           0,           0,
                                       0, 0, 1, 0, B.Centre[0], B.Centre[1], B.Centre[2], 1};
            NewtonBodySetMatrix(Body, M);
            NewtonBodySetForceAndTorqueCallback(Body, ApplyGravity);
            FBodies.push_back(Body);
        }
        FPoses.resize(FBodies.size());
    }
    ~TNewtonPile() { NewtonDestroy(FWorld); }
    TNewtonPile(const TNewtonPile&) = delete;
    TNewtonPile& operator=(const TNewtonPile&) = delete;

    void Step() {
        NewtonUpdate(FWorld, kBulletPileTimestep);
        for (std::size_t I = 0; I < FBodies.size(); ++I)
            NewtonBodyGetMatrix(FBodies[I], FPoses[I].data());
    }
    // The poses read by the last step.
    const std::vector<std::array<NewtonFloat, 16>>& Poses() const { return FPoses; }
    std::array<float, 3> Position(std::size_t I) const {
        NewtonFloat M[16];
        NewtonBodyGetMatrix(FBodies[I], M);
        return {M[12], M[13], M[14]};
    }

  private:
    NewtonWorld* FWorld;
    std::vector<NewtonBody*> FBodies;
    std::vector<std::array<NewtonFloat, 16>> FPoses; // as the visual copies' matrices
};

struct TRates {
    double Library = 0, Bare = 0; // steps per second
    bool SameTrajectory = true;
};

// Piles of N boxes while they fall and land: each window times the first
// kWindowSteps steps of a freshly built pile, library and bare loop
// alternating so that both meet the same load of the machine; the best
// window of each counts. Every box is awake here: this is the hard case.
TRates MeasureFalling(int N) {
    const std::vector<TBulletPileBox> Boxes = GeneratedBulletPile(N);
    TRates Rates;
    for (int W = 0; W < kWindows; ++W) {
        TNewtonPile A(Boxes);
        TBareBulletPile B(Boxes);
        Rates.Library = std::max(Rates.Library, PileStepsPerSecond(A, kWindowSteps));
        Rates.Bare = std::max(Rates.Bare, PileStepsPerSecond(B, kWindowSteps));
        for (std::size_t I = 0; I < Boxes.size(); ++I)
            Rates.SameTrajectory = Rates.SameTrajectory && A.Position(I) == B.Position(I);
    }
    return Rates;
}

// The same piles at rest: after kRestSteps steps most boxes sleep, and a
// step is mostly the per-body work around Bullet's own.
TRates MeasureResting(int N) {
    const std::vector<TBulletPileBox> Boxes = GeneratedBulletPile(N);
    TNewtonPile A(Boxes);
    TBareBulletPile B(Boxes);
    for (int I = 0; I < kRestSteps; ++I) {
        A.Step();
        B.Step();
    }
    TRates Rates;
    for (int W = 0; W < kWindows; ++W) {
        Rates.Library = std::max(Rates.Library, PileStepsPerSecond(A, kWindowSteps));
        Rates.Bare = std::max(Rates.Bare, PileStepsPerSecond(B, kWindowSteps));
    }
    for (std::size_t I = 0; I < Boxes.size(); ++I)
        Rates.SameTrajectory = Rates.SameTrajectory && A.Position(I) == B.Position(I);
    return Rates;
}

// The first step after which no box of a new pile of N moves (every box
// asleep: a sleeping body keeps its pose exactly), or 0 when some box still
// moves after kMaxSettleSteps steps. Untimed.
constexpr int kMaxSettleSteps = 1000;
int StillFromStep(int N) {
    TNewtonPile A(GeneratedBulletPile(N));
    A.Step();
    int StillFrom = 0;
    for (int I = 2; I <= kMaxSettleSteps; ++I) {
        const std::vector<std::array<NewtonFloat, 16>> Before = A.Poses();
        A.Step();
        if (A.Poses() != Before)
            StillFrom = 0;
        else if (!StillFrom)
            StillFrom = I;
    }
    return StillFrom;
}

// The largest falling pile between Low (keeps real time) and High (does not)
// that keeps real time, found to within 5 %.
int LargestRealTimePile(int Low, int High, double TRates::*Which) {
    while (High - Low > std::max(2, Low / 20)) {
        const int Mid = (Low + High) / 2;
        (MeasureFalling(Mid).*Which >= kRealTimeStepsPerSecond ? Low : High) = Mid;
    }
    return Low;
}

} // namespace

int main(int Argc, char** Argv) {
    const bool Quick = Argc > 1 && std::strcmp(Argv[1], "--quick") == 0;
    const std::vector<int> Sizes =
        Quick ? std::vector<int>{10, 100} : std::vector<int>{10, 100, 300, 1000, 2000};

    std::printf(
        "Bullet box piles (unit boxes on a static 40 x 40 x 1 ground), steps of 0.02 s, best of %d windows "
        "of %d steps, libNewton and the bare loop alternating.\nFalling: the first steps of a new pile "
        "(all awake). Resting: after %d steps (most asleep). Overhead: bare rate / library rate - 1. Still "
        "from: the step from which no box of the library's pile moves (all asleep; - : not within %d).\n\n",
        kWindows, kWindowSteps, kRestSteps, kMaxSettleSteps);
    std::printf("%6s | %14s %14s %9s | %14s %14s %9s | %10s | %s\n", "boxes", "falling lib/s", "bare/s",
                "overhead", "resting lib/s", "bare/s", "overhead", "still from", "same trajectory");
    int LowLib = 0, HighLib = 0, LowBare = 0, HighBare = 0;
    for (int N : Sizes) {
        const TRates F = MeasureFalling(N), R = MeasureResting(N);
        const int Still = StillFromStep(N);
        std::printf("%6d | %14.1f %14.1f %8.1f%% | %14.1f %14.1f %8.1f%% | %10s | %s\n", N, F.Library, F.Bare,
                    (F.Bare / F.Library - 1) * 100, R.Library, R.Bare, (R.Bare / R.Library - 1) * 100,
                    Still ? std::to_string(Still).c_str() : "-",
                    F.SameTrajectory && R.SameTrajectory ? "yes" : "NO");
        std::fflush(stdout);
        if (F.Library >= kRealTimeStepsPerSecond)
            LowLib = N;
        else if (!HighLib)
            HighLib = N;
        if (F.Bare >= kRealTimeStepsPerSecond)
            LowBare = N;
        else if (!HighBare)
            HighBare = N;
    }
    std::printf("\n");
    const auto Report = [&](const char* What, int Low, int High, double TRates::*Which) {
        if (Low == 0)
            std::printf("%s: not even the smallest pile keeps %.0f steps/s\n", What, kRealTimeStepsPerSecond);
        else if (High == 0)
            std::printf("%s: every falling pile keeps %.0f steps/s, up to %d boxes\n", What,
                        kRealTimeStepsPerSecond, Low);
        else if (Low > High)
            std::printf("%s: falling piles up to %d boxes keep %.0f steps/s (not monotonic above)\n", What,
                        Low, kRealTimeStepsPerSecond);
        else
            std::printf("%s: the largest falling pile keeping %.0f steps/s (real time) has about %d boxes\n",
                        What, kRealTimeStepsPerSecond, LargestRealTimePile(Low, High, Which));
    };
    Report("libNewton", LowLib, HighLib, &TRates::Library);
    Report("bare Bullet", LowBare, HighBare, &TRates::Bare);
    return 0;
}
