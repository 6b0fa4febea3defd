// SPDX-License-Identifier: MIT
#include "tools/qrnview/SandboxPictures.h"

#include "app/ProgramScene.h"
#include "platform/qt/SceneViewer.h"

#include <stdexcept>

namespace qrnview {

using namespace tumbler;

// The lambda holds Sandbox by reference, so it must not outlive it; it asks for the overlay on
// every call, which makes each picture or recorded frame show the overlay of the moment it is
// drawn.
TOffscreenView::TDraw SandboxDraw(TSandbox& Sandbox) {
    return [&Sandbox](TSceneRenderer& Renderer, int Width, int Height) {
        const TSceneOverlay Overlay = Sandbox.Overlay();
        Renderer.Render(Sandbox.Root(), Sandbox.Camera(), Width, Height,
                        ColorToVector(Unit1::kViewerBackgroundColor), &Overlay);
    };
}

QImage RenderPicture(TSandbox& Sandbox, int Width, int Height) {
    TOffscreenView View(Width, Height);
    View.Draw(SandboxDraw(Sandbox));
    QImage Image(Width, Height, QImage::Format_RGBA8888);
    // Read fills the image's buffer directly, which an RGBA8888 image of Width x Height sizes at
    // four bytes a pixel.
    View.Read(Image.bits());
    // OpenGL's rows run from the bottom up.
    return Image.mirrored(false, true).convertToFormat(QImage::Format_RGB32);
}

TRecorder& StartVideo(TSandbox& Sandbox, const TVideoSettings& Video, TRecordClock Clock) {
    if (!Sandbox.HasWorld()) throw std::runtime_error("there is no running world to record");
    TRecordSettings Settings;
    Settings.Video = Video;
    // Window: each step counts as the back-end's clock increment; Engine: each step counts as
    // kEngineStepSeconds.
    Settings.StepSeconds =
        Clock == TRecordClock::Window ? Sandbox.BackEnd()->ClockIncrement() : kEngineStepSeconds;
    auto Recorder = std::make_unique<TRecorder>(Settings, SandboxDraw(Sandbox));
    // The reference is taken before the move, since the sandbox owns the recorder from the next
    // line on.
    TRecorder& Started = *Recorder;
    Sandbox.StartRecording(std::move(Recorder));
    return Started;
}

} // namespace qrnview
