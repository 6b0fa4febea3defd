// SPDX-License-Identifier: MIT
#pragma once
// Pictures and videos of a sandbox's view, all drawn through the one
// offscreen path (OffscreenView.h): what --screenshot writes, what a
// recording's frames show and the window's Save picture are the same
// drawing of the same scene, camera and overlay.

#include "tools/qrnview/OffscreenView.h"
#include "tools/qrnview/Recorder.h"
#include "tools/qrnview/Sandbox.h"

#include <QImage>

namespace qrnview {

// Draws Sandbox's scene from its camera, with its overlay as of the moment
// of drawing, on the programs' background.
TOffscreenView::TDraw SandboxDraw(TSandbox& Sandbox);

// Sandbox's view, Width x Height pixels. Raises std::runtime_error without
// OpenGL.
QImage RenderPicture(TSandbox& Sandbox, int Width, int Height);

// Which clock a recording's frame rate counts in: the one the window runs
// by (each step adds the engine's clock increment, so the video plays the
// run as fast as the window shows it), or the engine's time (0.02 s a step).
enum class TRecordClock { Window, Engine };

// Starts recording Sandbox's view into Video: frame 0 at once, then after
// every step of its world as the frames fall due, however the steps are
// taken. Raises EVideoError (EMissingEncoder) before any frame, and
// std::runtime_error without a world or OpenGL. The sandbox owns the
// recorder; the reference is valid until it stops the recording.
TRecorder& StartVideo(TSandbox& Sandbox, const TVideoSettings& Video, TRecordClock Clock);

} // namespace qrnview
