// SPDX-License-Identifier: MIT
#include "tools/qrnview/GifPalette.h"

#include <algorithm>
#include <limits>

namespace qrnview {

namespace {

constexpr int kCells = 32 * 32 * 32;

int Channel(int Cell, int Axis) {
    return (Cell >> (10 - 5 * Axis)) & 31;
}

struct TCellSums {
    uint64_t Count = 0;
    uint64_t Sum[3] = {};
};

// A box of the median cut: the cells [Begin, End) of the shared cell list.
struct TBox {
    size_t Begin = 0, End = 0;
    uint64_t Pixels = 0;
    int LongestAxis = 0;
    int LongestSide = 0; // in cells
};

void Measure(TBox& Box, const std::vector<int>& Cells, const std::vector<TCellSums>& Sums) {
    int Low[3] = {31, 31, 31}, High[3] = {0, 0, 0};
    Box.Pixels = 0;
    for (size_t I = Box.Begin; I < Box.End; ++I) {
        Box.Pixels += Sums[static_cast<size_t>(Cells[I])].Count;
        for (int A = 0; A < 3; ++A) {
            Low[A] = std::min(Low[A], Channel(Cells[I], A));
            High[A] = std::max(High[A], Channel(Cells[I], A));
        }
    }
    Box.LongestSide = -1;
    for (int A = 0; A < 3; ++A)
        if (High[A] - Low[A] > Box.LongestSide) {
            Box.LongestSide = High[A] - Low[A];
            Box.LongestAxis = A;
        }
}

} // namespace

TGifPalette::TGifPalette(const uint8_t* Pixels, int Width, int Height, ptrdiff_t Stride)
    : FLookup(kCells, 0) {
    std::vector<TCellSums> Sums(kCells);
    for (int Y = 0; Y < Height; ++Y) {
        const uint8_t* P = Pixels + Stride * Y;
        for (int X = 0; X < Width; ++X, P += 4) {
            TCellSums& S = Sums[(static_cast<size_t>(P[0] >> 3) << 10) |
                                (static_cast<size_t>(P[1] >> 3) << 5) | static_cast<size_t>(P[2] >> 3)];
            ++S.Count;
            for (int A = 0; A < 3; ++A)
                S.Sum[A] += P[A];
        }
    }
    std::vector<int> Cells;
    for (int C = 0; C < kCells; ++C)
        if (Sums[static_cast<size_t>(C)].Count > 0) Cells.push_back(C);

    std::vector<TBox> Boxes;
    if (!Cells.empty()) {
        Boxes.push_back({0, Cells.size()});
        Measure(Boxes.back(), Cells, Sums);
    }
    while (static_cast<int>(Boxes.size()) < kColours) {
        // The box to split: the most pixels times the longest side, so that
        // crowded stretches of colour get the most entries.
        size_t Pick = Boxes.size();
        double Best = 0;
        for (size_t I = 0; I < Boxes.size(); ++I) {
            const double Score = static_cast<double>(Boxes[I].Pixels) * Boxes[I].LongestSide;
            if (Boxes[I].End - Boxes[I].Begin >= 2 && Score > Best) {
                Best = Score;
                Pick = I;
            }
        }
        if (Pick == Boxes.size()) break; // every box holds one cell
        TBox& Box = Boxes[Pick];
        const int Axis = Box.LongestAxis;
        std::sort(Cells.begin() + static_cast<ptrdiff_t>(Box.Begin),
                  Cells.begin() + static_cast<ptrdiff_t>(Box.End),
                  [Axis](int A, int B) { return Channel(A, Axis) < Channel(B, Axis); });
        // The pixel median, keeping a cell on each side.
        uint64_t Seen = 0;
        size_t Split = Box.Begin + 1;
        for (size_t I = Box.Begin; I + 1 < Box.End; ++I) {
            Seen += Sums[static_cast<size_t>(Cells[I])].Count;
            Split = I + 1;
            if (Seen * 2 >= Box.Pixels) break;
        }
        TBox Upper{Split, Box.End};
        Box.End = Split;
        Measure(Box, Cells, Sums);
        Measure(Upper, Cells, Sums);
        Boxes.push_back(Upper);
    }

    for (uint32_t& E : FEntries)
        E = 0xFF000000u;
    FEntries[kTransparentIndex] = 0;
    int Mean[256][3] = {};
    for (size_t B = 0; B < Boxes.size(); ++B) {
        uint64_t Total[3] = {};
        for (size_t I = Boxes[B].Begin; I < Boxes[B].End; ++I)
            for (int A = 0; A < 3; ++A)
                Total[A] += Sums[static_cast<size_t>(Cells[I])].Sum[A];
        for (int A = 0; A < 3; ++A)
            Mean[B][A] = static_cast<int>((Total[A] + Boxes[B].Pixels / 2) / Boxes[B].Pixels);
        FEntries[B] = 0xFF000000u | static_cast<uint32_t>(Mean[B][0]) << 16 |
                      static_cast<uint32_t>(Mean[B][1]) << 8 | static_cast<uint32_t>(Mean[B][2]);
        // The cells of a box map to it, so a colour of the picture finds the
        // entry it went into even where another entry's mean lies nearer.
        for (size_t I = Boxes[B].Begin; I < Boxes[B].End; ++I)
            FLookup[static_cast<size_t>(Cells[I])] = static_cast<uint8_t>(B);
    }
    FUsed = static_cast<int>(Boxes.size());

    // Cells no pixel of the picture fell in map to the nearest entry.
    if (FUsed == 0) return;
    for (int C = 0; C < kCells; ++C) {
        if (Sums[static_cast<size_t>(C)].Count > 0) continue;
        int Best = 0, BestDistance = std::numeric_limits<int>::max();
        for (int E = 0; E < FUsed; ++E) {
            int Distance = 0;
            for (int A = 0; A < 3; ++A) {
                const int D = Channel(C, A) * 8 + 4 - Mean[E][A];
                Distance += D * D;
            }
            if (Distance < BestDistance) {
                BestDistance = Distance;
                Best = E;
            }
        }
        FLookup[static_cast<size_t>(C)] = static_cast<uint8_t>(Best);
    }
}

} // namespace qrnview
