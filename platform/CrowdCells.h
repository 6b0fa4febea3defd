// SPDX-License-Identifier: MIT
#pragma once
// Boxes crowded into one another at one place, found in time linear in their
// number, so that an engine can leave the surplus out of its pair search.
//
// An engine's pair search (ODE's hash space, Bullet's bounding-volume tree)
// visits every two boxes whose bounds overlap. For boxes that lie side by
// side or on one another those are a few per box; for boxes heaped into one
// another at one point they are every two of them, and a step's time grows
// with the square of their number (1,000 boxes: half a million pairs). Before
// its pair search an engine sorts its boxes into cells here and leaves the
// boxes that a crowded cell holds beyond its first kCrowdKept out of the
// search for that step.
//
// The cells. A box belongs to the size class of its size S, the largest side
// of its axis-aligned bounds or any length no smaller (the diagonal of the
// box, which needs no rotation): level L = floor(log2 S), so that the cell
// side C = 2^L has C <= S < 2C; its cell is the one of that class holding the
// centre of its bounds. Boxes whose bounds overlap one another's lie in the
// same or nearby cells of their classes, so with at most kCrowdKept boxes a
// cell taking part, the pairs the search can meet grow linearly with the
// boxes, however they are arranged.
//
// Crowded. A cell is crowded when it holds more than kCrowdKept boxes and
// either their volumes add up to more than 27 C^3, or it holds more than
// kCrowdMostBoxes. Boxes whose centres lie in a cell of side C and whose
// bounds' sides are below 2C lie inside a cube of side 3C around it: boxes that do
// not pass into one another cannot fill more than its 27 C^3. So an ordinary
// scene never has a crowded cell: a cell of like boxes holds at most 8 cubes
// at rest, or 18 bricks of 2 x 1 x 1, and a stack of thin plates, which can
// put more than kCrowdKept centres into one cell, stays far below the volume.
// Only a stack of plates some 50 times thinner than they are wide could
// reach kCrowdMostBoxes.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tumbler {

// Boxes of a crowded cell that stay in the pair search: the first ones, in
// the order given (body order).
inline constexpr int kCrowdKept = 32;
// Boxes one cell may hold before it counts as crowded whatever their volume.
inline constexpr int kCrowdMostBoxes = 256;

// One box as the crowd pass sees it: the centre of its axis-aligned bounds,
// its size (see above) and its own volume. A box with a centre or side that
// is not finite (or a negative side) is not sorted: never crowded, never
// left out.
struct TCrowdBox {
    double Centre[3] = {0, 0, 0};
    double Side = 0;
    double Volume = 0;
};

// The sorting pass, with storage kept from pass to pass so that a step
// allocates nothing once the number of boxes stops growing.
class TCrowdCells {
  public:
    // Sorts Boxes (in body order) into their cells and sets LeftOut[I] (resized
    // to the boxes) to 1 for each box that a crowded cell holds beyond its
    // first kCrowdKept, 0 for the rest. Returns the number left out. Time and
    // memory linear in the boxes.
    std::size_t Sort(const std::vector<TCrowdBox>& Boxes, std::vector<std::uint8_t>& LeftOut) {
        LeftOut.assign(Boxes.size(), 0);
        // Fewer boxes than a cell keeps cannot crowd one.
        if (Boxes.size() <= static_cast<std::size_t>(kCrowdKept)) return 0;
        std::size_t Capacity = 64;
        while (Capacity < 2 * Boxes.size())
            Capacity *= 2;
        // A slot is taken in this pass when it carries the pass's number, so
        // the table is not cleared between passes.
        if (FCells.size() != Capacity || ++FPass == 0) {
            FCells.assign(Capacity, TCell{});
            FPass = 1;
        }
        FSlots.resize(Boxes.size());
        bool Full = false; // a cell holds more than it keeps
        for (std::size_t I = 0; I < Boxes.size(); ++I) {
            const TCrowdBox& B = Boxes[I];
            FSlots[I] = kNoSlot;
            if (!Sortable(B)) continue;
            const int Level = LevelOf(B.Side);
            const double Scale = std::ldexp(1.0, -Level); // exact: a power of two
            double Key[3];
            for (int Axis = 0; Axis < 3; ++Axis)
                // + 0.0 makes -0 the same key as 0 (floor keeps the sign).
                Key[Axis] = std::floor(B.Centre[Axis] * Scale) + 0.0;
            const std::size_t Slot = Find(Level, Key);
            TCell& Cell = FCells[Slot];
            ++Cell.Count;
            Full = Full || Cell.Count > kCrowdKept;
            Cell.Volume += B.Volume;
            FSlots[I] = Slot;
        }
        if (!Full) return 0;
        std::size_t Out = 0;
        for (std::size_t I = 0; I < Boxes.size(); ++I) {
            if (FSlots[I] == kNoSlot) continue;
            TCell& Cell = FCells[FSlots[I]];
            ++Cell.Seen;
            if (Cell.Seen > kCrowdKept && Crowded(Cell)) {
                LeftOut[I] = 1;
                ++Out;
            }
        }
        return Out;
    }

  private:
    struct TCell {
        double Key[3] = {0, 0, 0};
        double Volume = 0;
        std::uint32_t Pass = 0; // the pass that took the slot
        int Level = 0;
        int Count = 0; // boxes in the cell
        int Seen = 0;  // boxes met so far in the second pass
    };
    static constexpr std::size_t kNoSlot = ~std::size_t(0);
    // Levels are kept within this range: a box of side 0 (its bounds a point)
    // still gets a cell, and 2^(3 L) stays within double's range.
    static constexpr int kLowestLevel = -300, kHighestLevel = 300;

    static bool Sortable(const TCrowdBox& B) {
        return std::isfinite(B.Centre[0]) && std::isfinite(B.Centre[1]) && std::isfinite(B.Centre[2]) &&
               std::isfinite(B.Side) && B.Side >= 0 && std::isfinite(B.Volume);
    }
    static int LevelOf(double Side) {
        if (!(Side > 0)) return kLowestLevel;
        return std::clamp(std::ilogb(Side), kLowestLevel, kHighestLevel);
    }
    static bool Crowded(const TCell& Cell) {
        if (Cell.Count <= kCrowdKept) return false;
        return Cell.Count > kCrowdMostBoxes || Cell.Volume > std::ldexp(27.0, 3 * Cell.Level);
    }
    // Spreads every bit of H over all bits (the finaliser of MurmurHash3): the
    // bits of a whole number's double lie at the top, the slot is taken from
    // the bottom.
    static std::uint64_t Spread(std::uint64_t H) {
        H ^= H >> 33;
        H *= 0xFF51AFD7ED558CCDULL;
        H ^= H >> 33;
        H *= 0xC4CEB9FE1A85EC53ULL;
        H ^= H >> 33;
        return H;
    }
    // The slot of the cell with this level and key, taken when new (open
    // addressing; the table is at least twice the boxes, so it never fills).
    std::size_t Find(int Level, const double (&Key)[3]) {
        std::uint64_t H = static_cast<std::uint64_t>(static_cast<std::int64_t>(Level));
        for (const double K : Key)
            H = Spread(H ^ std::bit_cast<std::uint64_t>(K));
        const std::size_t Mask = FCells.size() - 1;
        for (std::size_t Slot = static_cast<std::size_t>(H) & Mask;; Slot = (Slot + 1) & Mask) {
            TCell& Cell = FCells[Slot];
            if (Cell.Pass != FPass) {
                Cell = TCell{};
                Cell.Pass = FPass;
                Cell.Level = Level;
                std::copy(std::begin(Key), std::end(Key), Cell.Key);
                return Slot;
            }
            if (Cell.Level == Level && Cell.Key[0] == Key[0] && Cell.Key[1] == Key[1] &&
                Cell.Key[2] == Key[2])
                return Slot;
        }
    }

    std::vector<TCell> FCells;
    std::vector<std::size_t> FSlots; // per box: its cell, or kNoSlot
    std::uint32_t FPass = 0;
};

} // namespace tumbler
