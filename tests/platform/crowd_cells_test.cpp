// SPDX-License-Identifier: MIT
// The crowd pass both engines run before their pair search: which boxes a
// crowded cell leaves out, and that ordinary arrangements, however dense,
// never crowd one.

#include "platform/CrowdCells.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using tumbler::TCrowdBox;

TCrowdBox Box(double X, double Y, double Z, double Side = 1, double Volume = 1) {
    TCrowdBox B;
    B.Centre[0] = X, B.Centre[1] = Y, B.Centre[2] = Z;
    B.Side = Side;
    B.Volume = Volume;
    return B;
}

// Count unit cubes (axis-aligned, so the bounds are the cube) at one point.
std::vector<TCrowdBox> AtOnePoint(int Count, double Side = 1, double Volume = 1) {
    return std::vector<TCrowdBox>(static_cast<size_t>(Count), Box(0.25, 0.25, 5.25, Side, Volume));
}

// A grid of Nx x Ny x Nz boxes of the given sides, Gap between neighbours
// (negative: each sinks that far into the next, as boxes at rest do a
// little); the bounds are the box's own.
std::vector<TCrowdBox> Grid(int Nx, int Ny, int Nz, double Sx, double Sy, double Sz, double Gap) {
    std::vector<TCrowdBox> Boxes;
    for (int X = 0; X < Nx; ++X)
        for (int Y = 0; Y < Ny; ++Y)
            for (int Z = 0; Z < Nz; ++Z)
                Boxes.push_back(Box(X * (Sx + Gap), Y * (Sy + Gap), 0.5 + Z * (Sz + Gap),
                                    std::max({Sx, Sy, Sz}), Sx * Sy * Sz));
    return Boxes;
}

struct TCase {
    const char* Name;
    std::function<std::vector<TCrowdBox>()> Boxes;
    std::vector<int> LeftOut; // the indexes left out, or {-N}: the last N of the boxes
};

const TCase kCases[] = {
    // Boxes in one another.
    {"a thousand cubes at one point keep the first 32", [] { return AtOnePoint(1000); }, {-968}},
    {"33 cubes at one point leave out the last", [] { return AtOnePoint(33); }, {32}},
    {"32 cubes at one point are not a crowd", [] { return AtOnePoint(32); }, {}},
    {"300 thin plates at one point: more than 256 whatever their volume",
     [] { return AtOnePoint(300, 1, 0.001); },
     {-268}},
    {"cubes at -0 and at 0 share one cell",
     [] {
         std::vector<TCrowdBox> Boxes;
         for (int I = 0; I < 40; ++I)
             Boxes.push_back(Box(I % 2 ? -0.0 : 0.0, 0, 0));
         return Boxes;
     },
     {-8}},
    {"a crowd among other boxes: only its own surplus, in body order",
     [] {
         std::vector<TCrowdBox> Boxes = Grid(5, 5, 2, 1, 1, 1, 0.01);
         for (int I = 0; I < 40; ++I)
             Boxes.insert(Boxes.begin() + 2 * I, Box(30.5, 30.5, 30.5));
         return Boxes;
     },
     {64, 66, 68, 70, 72, 74, 76, 78}},
    // Ordinary arrangements, as dense as boxes at rest lie.
    {"a block of 1,000 cubes sunk 0.001 into one another",
     [] { return Grid(10, 10, 10, 1, 1, 1, -0.001); },
     {}},
    {"a wall of 2 x 1 x 1 bricks sunk 0.001 into one another",
     [] { return Grid(6, 10, 10, 2, 1, 1, -0.001); },
     {}},
    {"a stack of 300 plates of 1 x 1 x 0.01", [] { return Grid(1, 1, 300, 1, 1, 0.01, 0); }, {}},
    {"cubes of four sizes at one point: each its own class",
     [] {
         std::vector<TCrowdBox> Boxes;
         for (int I = 0; I < 120; ++I) {
             const double Side = std::ldexp(1.0, I % 4);
             Boxes.push_back(Box(0.1, 0.1, 0.1, Side, Side * Side * Side));
         }
         return Boxes;
     },
     {}},
    {"boxes that cannot be sorted are never left out",
     [] {
         const double NaN = std::numeric_limits<double>::quiet_NaN(),
                      Infinity = std::numeric_limits<double>::infinity();
         std::vector<TCrowdBox> Boxes = AtOnePoint(32);
         for (int I = 0; I < 20; ++I) {
             Boxes.push_back(Box(0.25, 0.25, 5.25, I % 2 ? NaN : -1));
             Boxes.push_back(Box(I % 2 ? NaN : Infinity, 0.25, 5.25));
         }
         return Boxes;
     },
     {}},
    {"boxes of side 0 at one point crowd past 256", [] { return AtOnePoint(300, 0, 0); }, {-268}},
};

class CrowdCells : public ::testing::TestWithParam<TCase> {};

TEST_P(CrowdCells, LeaveOutTheSurplusOfCrowdedCellsOnly) {
    const std::vector<TCrowdBox> Boxes = GetParam().Boxes();
    std::vector<std::uint8_t> Expected(Boxes.size(), 0);
    const std::vector<int>& Out = GetParam().LeftOut;
    if (Out.size() == 1 && Out[0] < 0)
        for (size_t I = Boxes.size() - static_cast<size_t>(-Out[0]); I < Boxes.size(); ++I)
            Expected[I] = 1;
    else
        for (const int I : Out)
            Expected.at(static_cast<size_t>(I)) = 1;
    size_t ExpectedCount = 0;
    for (const auto E : Expected)
        ExpectedCount += E;

    tumbler::TCrowdCells Cells;
    std::vector<std::uint8_t> LeftOut = {7, 7, 7};
    // Twice with the same storage: a pass leaves nothing behind for the next.
    for (int Pass = 0; Pass < 2; ++Pass) {
        EXPECT_EQ(Cells.Sort(Boxes, LeftOut), ExpectedCount);
        EXPECT_EQ(LeftOut, Expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CrowdCells, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TCase>& Info) {
                             std::string Name;
                             for (const char* C = Info.param.Name; *C; ++C)
                                 Name += std::isalnum(static_cast<unsigned char>(*C)) ? *C : '_';
                             return Name;
                         });

TEST(CrowdCellsPass, ADifferentCrowdInTheSameStorageIsSortedAfresh) {
    tumbler::TCrowdCells Cells;
    std::vector<std::uint8_t> LeftOut;
    EXPECT_EQ(Cells.Sort(AtOnePoint(2000), LeftOut), 1968u);
    std::vector<TCrowdBox> Apart = Grid(10, 10, 10, 1, 1, 1, 0);
    EXPECT_EQ(Cells.Sort(Apart, LeftOut), 0u);
    EXPECT_EQ(LeftOut.size(), 1000u);
}

} // namespace
