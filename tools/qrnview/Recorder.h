// SPDX-License-Identifier: MIT
#pragma once
// A recording of the running world: frames rendered offscreen at fixed
// intervals of the simulation's clock (FrameSchedule.h), encoded into a
// video file (VideoEncoder.h) on a worker thread while the next steps run.
// The recorder never steps the world: its owner steps it and calls
// AfterStep after every step, so a recording takes exactly the steps a run
// without one takes.
//
// The GUI thread renders and reads each frame's pixels into one of a few
// reused buffers; the worker converts and encodes them. When the encoder
// falls behind, the GUI thread waits for a free buffer, and Times() says how
// long.

#include "tools/qrnview/FrameSchedule.h"
#include "tools/qrnview/OffscreenView.h"
#include "tools/qrnview/Sandbox.h"
#include "tools/qrnview/VideoEncoder.h"

#include <memory>
#include <string>

namespace qrnview {

struct TRecordSettings {
    TVideoSettings Video;
    // Seconds of the clock each step adds: a frame is taken every
    // 1 / Video.Fps seconds of it.
    double StepSeconds = 0.02;
};

class TRecorder final : public TStepRecorder {
  public:
    // Opens the video (raising EVideoError, or EMissingEncoder, before any
    // frame is made), makes the offscreen view (raising std::runtime_error
    // without OpenGL) and takes frame 0 through Draw, which draws the scene
    // as it is now (OffscreenView.h).
    TRecorder(const TRecordSettings& Settings, TOffscreenView::TDraw Draw);
    // Unfinished, the video is abandoned: its file is not written.
    ~TRecorder() override;
    TRecorder(const TRecorder&) = delete;
    TRecorder& operator=(const TRecorder&) = delete;

    // The world took one more step: takes the frames now due. Raises
    // EVideoError when encoding failed (the recording is then over).
    void AfterStep() override;
    // Encodes what is queued, ends the file and moves it in place. Raises
    // EVideoError when that fails. Once only.
    void Finish() override;

    long long Steps() const override;
    long long Frames() const override; // taken so far
    const std::string& FileName() const override;

    // Where the time went, in seconds: drawing, reading pixels back, waiting
    // for a free buffer, finishing (waiting for the encoder to drain and
    // ending the file; all on the GUI thread) and encoding (the worker).
    struct TTimes {
        double Draw = 0, Read = 0, Wait = 0, Finish = 0, Encode = 0;
    };
    // Encode is complete once Finish has returned.
    TTimes Times() const;

  private:
    struct TState;
    std::unique_ptr<TState> F;
};

} // namespace qrnview
