// SPDX-License-Identifier: MIT
// Box piles of 10 to 2,000 boxes, both engines side by side: each pile
// stepped through the ODE back-end and by a bare loop of ODE calls, and
// through the Newton back-end (with our Newton library) and by a bare loop
// of Bullet calls on a world with the library's settings. Prints steps per
// second for all four, the overhead of each back-end over its bare loop (the
// back-end's own cost: calls through the loaded table or through the
// library, callbacks, guards, and moving every visual copy), and the largest
// pile that keeps each program's clock in real time: 400 steps per second of
// cadencer time for tumbler_a, 200 for tumbler_b. Drawing is not included.
//
//   pile_bench [--quick] [--engine ode|newton] [--boxes N]
//
// --boxes N measures the one pile of N boxes (1 to 100,000), for a profiler.

#include "bench/NewtonPiles.h"
#include "bench/OdePiles.h"
#include "bench/PileBench.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace pilebench;

struct TEngine {
    const char* Name;     // for --engine
    const char* Program;  // whose clock the real-time figure is for
    const char* Bare;     // the bare loop's name
    double RealTimeSteps; // steps per second of cadencer time
    TRates (*Measure)(int N, bool& SameTrajectory);
};

const TEngine kEngines[] = {
    {"ode", "tumbler_a", "bare ODE", 1 / Unit1::kODEClockIncrement,
     &MeasurePile<TODEBackEndPile, TBareODEPile>},
    {"newton", "tumbler_b", "bare Bullet", 1 / Unit1::kNewtonClockIncrement,
     &MeasurePile<TNewtonBackEndPile, TBareBulletPileOf>},
};

struct TFound {
    int Low = 0, High = 0; // largest size seen to keep real time, smallest seen not to
};

void Track(TFound& F, int N, double Rate, double Target) {
    if (Rate >= Target)
        F.Low = std::max(F.Low, N);
    else if (!F.High || N < F.High)
        F.High = N;
}

void ReportRealTime(const char* What, const TFound& F, double Target, const TEngine& E, bool BackEnd) {
    std::printf("  %-12s ", What);
    if (F.Low == 0) {
        std::printf("not even the smallest pile keeps %.0f steps/s\n", Target);
    } else if (F.High == 0) {
        std::printf("every pile keeps %.0f steps/s, up to %d boxes\n", Target, F.Low);
    } else if (F.Low > F.High) {
        std::printf("piles up to %d boxes keep %.0f steps/s (not monotonic above)\n", F.Low, Target);
    } else {
        const int Largest = LargestPileKeeping(F.Low, F.High, Target, [&](int N) {
            bool Same = false;
            const TRates R = E.Measure(N, Same);
            return BackEnd ? R.BackEnd : R.Bare;
        });
        std::printf("largest pile keeping %.0f steps/s (real time): about %d boxes\n", Target, Largest);
    }
}

} // namespace

int main(int Argc, char** Argv) {
    bool Quick = false;
    int Boxes = 0;
    std::string Only;
    for (int I = 1; I < Argc; ++I) {
        if (std::strcmp(Argv[I], "--quick") == 0) {
            Quick = true;
        } else if (std::strcmp(Argv[I], "--engine") == 0 && I + 1 < Argc &&
                   (std::strcmp(Argv[I + 1], "ode") == 0 || std::strcmp(Argv[I + 1], "newton") == 0)) {
            Only = Argv[++I];
        } else if (std::strcmp(Argv[I], "--boxes") == 0 && I + 1 < Argc) {
            char* End = nullptr;
            const long N = std::strtol(Argv[++I], &End, 10);
            if (*End != '\0' || N < 1 || N > 100000)
                Boxes = -1;
            else
                Boxes = static_cast<int>(N);
        } else {
            Boxes = -1;
        }
        if (Boxes < 0) {
            std::fprintf(stderr, "usage: pile_bench [--quick] [--engine ode|newton] [--boxes N]\n");
            return 2;
        }
    }
    const std::vector<int> Sizes =
        Boxes > 0 ? std::vector<int>{Boxes}
        : Quick   ? std::vector<int>{10, 100}
                  : std::vector<int>{10, 20, 50, 100, 200, 300, 500, 750, 1000, 1500, 2000};

    std::printf("Box piles (unit boxes on a 40 x 40 World box), steps of 0.02 s: the %d steps after the "
                "start-up step, while the pile settles, in windows of %d, back-end and bare loop "
                "alternating, fastest of %d runs, in CPU time\n\n",
                kWindows * kWindowSteps, kWindowSteps, kRuns);
    std::printf("%8s %8s %16s %16s %10s\n", "engine", "boxes", "back-end steps/s", "bare steps/s",
                "overhead");
    for (const TEngine& E : kEngines) {
        if (!Only.empty() && Only != E.Name) continue;
        TFound BackEnd, Bare;
        std::vector<double> Overheads; // piles of 100 boxes or more, where stepping dominates
        for (int N : Sizes) {
            bool Same = false;
            const TRates R = E.Measure(N, Same);
            std::printf("%8s %8d %16.1f %16.1f %9.1f%%%s\n", E.Name, N, R.BackEnd, R.Bare,
                        100 * (R.Bare / R.BackEnd - 1), Same ? "" : "  (trajectories differ)");
            std::fflush(stdout);
            if (N >= 100) Overheads.push_back(R.Bare / R.BackEnd - 1);
            Track(BackEnd, N, R.BackEnd, E.RealTimeSteps);
            Track(Bare, N, R.Bare, E.RealTimeSteps);
        }
        std::printf("%s (%s clock):\n", E.Name, E.Program);
        if (!Overheads.empty()) {
            std::sort(Overheads.begin(), Overheads.end());
            std::printf("  overhead     median %.1f%% over the piles of 100 boxes or more\n",
                        100 * Overheads[Overheads.size() / 2]);
        }
        if (Boxes == 0) {
            ReportRealTime("back-end", BackEnd, E.RealTimeSteps, E, true);
            ReportRealTime(E.Bare, Bare, E.RealTimeSteps, E, false);
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    return 0;
}
