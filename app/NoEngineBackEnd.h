// SPDX-License-Identifier: MIT
#pragma once
// A back-end without an engine, for looking at a scene: every step puts each
// box's visual copy at its body's initial pose, so nothing moves. Used by the
// form's screenshot tool and by tests of the form.

#include "app/BackEnd.h"
#include "app/BodyRecords.h"
#include "loader/GLFileQRN.h"

#include <vector>

namespace Unit1 {

// No engine: every step puts each box's copy at its body's initial pose.
class TNoEngineBackEnd : public TBackEnd {
  public:
    const char* EngineName() const override { return "none"; }
    double ClockIncrement() const override { return 0.0025; }
    void Create() override { FWorld = true; }
    bool WorldExists() const override { return FWorld; }
    void BeginBody(int) override {}
    void AttachBox(int Body, int, tumbler::TGLBaseSceneObject* Copy) override {
        const auto& B = GLFileQRN::Bodys[static_cast<size_t>(Body)];
        FBoxes.push_back({BodyPoseMatrix(B), Copy});
    }
    void Step() override {
        SimTime += ClockIncrement();
        for (const TBox& B : FBoxes)
            if (B.Copy) B.Copy->SetMatrix(B.Pose);
    }
    void Destroy() override { FWorld = false; }
    void Release() override { FBoxes.clear(); }
    int BoxCount() const override { return static_cast<int>(FBoxes.size()); }
    tumbler::TMatrix4f BoxMatrix(int Index) const override { return FBoxes[static_cast<size_t>(Index)].Pose; }

  private:
    struct TBox {
        tumbler::TMatrix4f Pose;
        tumbler::TGLBaseSceneObject* Copy;
    };
    std::vector<TBox> FBoxes;
    bool FWorld = false;
};

} // namespace Unit1
