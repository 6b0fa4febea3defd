// SPDX-License-Identifier: MIT
#pragma once
// What the pile benchmark shares between engines: the pile's layout, the
// physics tables that carry it to a back-end, and the timing of a back-end
// pile against a bare loop of engine calls on the same pile.

#include "bench/BarePile.h"
#include "loader/GLFileQRN.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <ctime>
#include <vector>

namespace pilebench {

// A pile is timed over its first steps after the start-up step, while it
// settles: every box is awake then. (A settled pile of the Newton library
// falls asleep after two simulated seconds and then costs next to nothing,
// so later steps would say nothing about keeping up.)
constexpr int kWindowSteps = 20;
constexpr int kWindows = 6;
// The whole measurement is repeated on new piles (which take the same
// trajectory again); the fastest run of each side counts, which filters out
// moments when other work held the machine.
constexpr int kRuns = 5;
constexpr float kGroundSide = 40;

// The centres of the N unit boxes of a pile over a 40 x 40 x 1 ground box
// centred on the origin: the layout of BarePile.h (a brick pattern about
// ten layers high, each layer 0.05 above the one below, so that the pile
// settles in its first steps), without the ground.
inline std::vector<std::array<float, 3>> PileLayout(int N) {
    std::vector<std::array<float, 3>> Centres;
    const std::vector<TBulletPileBox> Boxes = GeneratedBulletPile(N);
    for (std::size_t I = 1; I < Boxes.size(); ++I)
        Centres.push_back(Boxes[I].Centre);
    return Centres;
}

// The pile as the loader would leave it: body 0 the World body with its
// ground box (geometry 0), then body and geometry i for pile box i (unit
// size, mass 1, unrotated).
inline void FillPileTables(int N) {
    using namespace UQuarnUtilsA1;
    GLFileQRN::TTables::Clear();
    TQRN1Body Ground;
    Ground.Name = "World";
    GLFileQRN::Bodys.push_back(Ground);
    TQRN1Geom GroundBox;
    GroundBox.GeomType = 1;
    GroundBox.Size = {kGroundSide, kGroundSide, 1};
    GLFileQRN::Geoms.push_back(GroundBox);
    for (const std::array<float, 3>& P : PileLayout(N)) {
        TQRN1Body B;
        B.Name = "Box";
        B.Position = P;
        B.Size = {1, 1, 1};
        B.Orientation = {0, 0, 0, 1};
        B.Mass = 1;
        GLFileQRN::Bodys.push_back(B);
        TQRN1Geom G;
        G.GeomType = 1;
        G.BodyIndex = static_cast<int32_t>(GLFileQRN::Bodys.size() - 1);
        G.Size = {1, 1, 1};
        GLFileQRN::Geoms.push_back(G);
    }
}

struct TRates {
    double BackEnd = 0, Bare = 0; // steps per second
};

// Seconds that kWindowSteps steps of Pile take, in this thread's CPU time:
// other work on the machine (which is shared) does not count.
template <typename TPile> double WindowSeconds(TPile& Pile) {
    return kWindowSteps / PileStepsPerSecond(Pile, kWindowSteps);
}

// A back-end pile and a bare pile of N boxes, each built and stepped once,
// then timed over their next kWindows * kWindowSteps steps in alternating
// windows (each going first in turn), so that both meet the same load of
// the machine; kRuns times. Both piles also report where their last box is,
// to show whether they took the same trajectory.
template <typename TBackEndPile, typename TBarePile> TRates MeasurePile(int N, bool& SameTrajectory) {
    TRates Rates;
    SameTrajectory = true;
    for (int Run = 0; Run < kRuns; ++Run) {
        TBackEndPile A(N);
        TBarePile B(N);
        double SecondsA = 0, SecondsB = 0;
        for (int W = 0; W < kWindows; ++W) {
            if (W % 2 == 0) {
                SecondsA += WindowSeconds(A);
                SecondsB += WindowSeconds(B);
            } else {
                SecondsB += WindowSeconds(B);
                SecondsA += WindowSeconds(A);
            }
        }
        SameTrajectory = SameTrajectory && A.LastBox() == B.LastBox();
        Rates.BackEnd = std::max(Rates.BackEnd, kWindows * kWindowSteps / SecondsA);
        Rates.Bare = std::max(Rates.Bare, kWindows * kWindowSteps / SecondsB);
    }
    return Rates;
}

// The largest pile between Low (keeps StepsPerSecond) and High (does not)
// that keeps StepsPerSecond by Measure(N), found to within 5 %.
template <typename TMeasure>
int LargestPileKeeping(int Low, int High, double StepsPerSecond, TMeasure Measure) {
    while (High - Low > std::max(2, Low / 20)) {
        const int Mid = (Low + High) / 2;
        (Measure(Mid) >= StepsPerSecond ? Low : High) = Mid;
    }
    return Low;
}

} // namespace pilebench
