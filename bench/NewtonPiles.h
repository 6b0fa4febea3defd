#pragma once
// A pile through the Newton back-end and our Newton library, and the same
// pile by the bare loop of Bullet calls on a world with the library's
// settings (BarePile.h): what the library and the back-end add is all that
// differs.

#include "app/newton/NewtonBackEnd.h"
#include "bench/BarePile.h"
#include "bench/PileBench.h"
#include "platform/scene/BaseMesh.h"
#include "platform/scene/SceneObject.h"

#include <array>
#include <cstddef>
#include <vector>

namespace pilebench {

// The pile through the back-end, as the start-up sequence drives it.
class TNewtonBackEndPile {
  public:
    explicit TNewtonBackEndPile(int N) {
        FillPileTables(N);
        FBackEnd.Create();
        for (int I = 0; I < static_cast<int>(GLFileQRN::Bodys.size()); ++I) {
            FBackEnd.BeginBody(I);
            FBackEnd.AttachBox(I, I, I == 0 ? nullptr : &FDCODE1.AddNewChild<tumbler::TGLFreeForm>());
        }
        Step();
    }
    ~TNewtonBackEndPile() {
        FBackEnd.Destroy();
        FBackEnd.Release();
    }
    void Step() { FBackEnd.Step(); }
    std::array<float, 3> LastBox() const {
        const tumbler::TMatrix4f M = FBackEnd.BoxMatrix(FBackEnd.BoxCount() - 1);
        return {M[3][0], M[3][1], M[3][2]};
    }

  private:
    tumbler::TGLDummyCube FDCODE1; // before the back-end: the world goes first
    Unit1::TNewtonBackEnd FBackEnd;
};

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
