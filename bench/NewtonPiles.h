// SPDX-License-Identifier: MIT
#pragma once
// A pile through the Newton back-end and our Newton library, and the same
// pile by the bare loop of Bullet calls on a world with the library's
// settings (BarePile.h): what the library and the back-end add is all that
// differs.

#include "app/newton/NewtonBackEnd.h"
#include "bench/BackEndPile.h"
#include "bench/BarePile.h"
#include "bench/PileBench.h"

#include <array>
#include <cstddef>
#include <vector>

namespace pilebench {

using TNewtonBackEndPile = TBackEndPile<Unit1::TNewtonBackEnd>;

// The same pile by the bare Bullet loop with the library's settings
// (BarePile.h), which also reads every dynamic box's pose after each step.
class TBareBulletPileOf {
  public:
    explicit TBareBulletPileOf(int N) : FPile(GeneratedBulletPile(N)), FLast(static_cast<std::size_t>(N)) {
        Step();
    }
    void Step() { FPile.Step(); }
    std::array<float, 3> LastBox() const { return FPile.Position(FLast); }

  private:
    TBareBulletPile FPile;
    std::size_t FLast; // the last pile box (box 0 is the ground)
};

} // namespace pilebench
