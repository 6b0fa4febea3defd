// SPDX-License-Identifier: MIT
#pragma once
// Box piles stepped by a bare loop of Bullet calls, with exactly the world
// and body settings of libNewton (platform/newton/NewtonSettings.h) and
// gravity applied as tumbler_b's callback applies it: a force of mass * -9.8
// along Z on every dynamic body before each step. The yardstick against which
// the Newton library's own cost is measured.

#include <array>
#include <ctime>
#include <memory>
#include <vector>

// One box of a pile: centre, side lengths and mass (0: static, never moved).
// Boxes are axis-aligned.
struct TBulletPileBox {
    std::array<float, 3> Centre;
    std::array<float, 3> Size;
    float Mass;
};

inline constexpr float kBulletPileTimestep = 0.02f; // tumbler_b's NewtonUpdate
inline constexpr float kBulletPileGravity = 9.8f;

// The principal moments of inertia of a solid box, as tumbler_b works them
// out: m (b^2 + c^2) / 12 in extended precision, stored as float32.
std::array<float, 3> BulletPileInertia(float Mass, const std::array<float, 3>& Size);

// A static 40 x 40 x 1 ground box centred at the origin (the pile's first
// box), then N unit boxes of mass 1 in a brick pattern about ten layers
// high, each layer 0.05 above the one below so that the pile settles in its
// first steps (the layout pile_bench uses for both engines).
std::vector<TBulletPileBox> GeneratedBulletPile(int N);

class TBareBulletPile {
  public:
    explicit TBareBulletPile(const std::vector<TBulletPileBox>& Boxes);
    ~TBareBulletPile();
    TBareBulletPile(const TBareBulletPile&) = delete;
    TBareBulletPile& operator=(const TBareBulletPile&) = delete;

    // Gravity on every dynamic box, one step of kBulletPileTimestep, then
    // every dynamic box's pose read into a 16-float matrix (what tumbler_b
    // does to move its visual copies).
    void Step();
    // The centre of box I (in the order given).
    std::array<float, 3> Position(std::size_t I) const;

  private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

// Steps per second of Pile.Step() over Steps steps, in this thread's CPU
// time: other work on the machine (which is shared) does not count.
template <typename TPile> double PileStepsPerSecond(TPile& Pile, int Steps) {
    const auto Now = [] {
        timespec T;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &T);
        return T.tv_sec + T.tv_nsec * 1e-9;
    };
    const double Start = Now();
    for (int I = 0; I < Steps; ++I)
        Pile.Step();
    return Steps / (Now() - Start);
}
