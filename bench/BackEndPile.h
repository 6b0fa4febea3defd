// SPDX-License-Identifier: MIT
#pragma once
// A pile through an engine back-end, as the start-up sequence drives it: the
// World body with its box, then one body and box per pile box, each with a
// visual copy under a dummy cube; one step; then the clock's steps.

#include "bench/PileBench.h"
#include "platform/scene/BaseMesh.h"
#include "platform/scene/SceneObject.h"

#include <array>

namespace pilebench {

// Runs a step as it is.
struct TPlainStep {
    template <typename TStep> void operator()(TStep&& Step) { Step(); }
};

// TEngine is the back-end; TAroundStep(Step) runs each of its steps (for an
// engine whose stepping draws on process-wide state that each pile keeps
// for itself).
template <typename TEngine, typename TAroundStep = TPlainStep> class TBackEndPile {
  public:
    explicit TBackEndPile(int N) {
        FillPileTables(N);
        FBackEnd.Create();
        for (int I = 0; I < static_cast<int>(GLFileQRN::Bodys.size()); ++I) {
            FBackEnd.BeginBody(I);
            FBackEnd.AttachBox(I, I, I == 0 ? nullptr : &FDCODE1.AddNewChild<tumbler::TGLFreeForm>());
        }
        Step();
    }
    ~TBackEndPile() {
        FBackEnd.Destroy();
        FBackEnd.Release();
    }
    TBackEndPile(const TBackEndPile&) = delete;
    TBackEndPile& operator=(const TBackEndPile&) = delete;

    void Step() {
        FAround([this] { FBackEnd.Step(); });
    }
    // Position of the last box.
    std::array<float, 3> LastBox() const {
        const tumbler::TMatrix4f M = FBackEnd.BoxMatrix(FBackEnd.BoxCount() - 1);
        return {M[3][0], M[3][1], M[3][2]};
    }

  private:
    TAroundStep FAround;
    tumbler::TGLDummyCube FDCODE1; // before the back-end: the world goes first
    TEngine FBackEnd;
};

} // namespace pilebench
