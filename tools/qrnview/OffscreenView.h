// SPDX-License-Identifier: MIT
#pragma once
// A picture target that no window shows: an OpenGL context of its own (the
// kind the scene viewer asks for: 2.1 compatibility, 24-bit depth) on an
// offscreen surface, a framebuffer of a fixed size, and a scene renderer in
// that context. The context is Qt's on the display, or, when Qt runs on its
// offscreen platform (no display, or --offscreen) or cannot start OpenGL,
// EGL's on Mesa's surfaceless platform (platform/gl/OffscreenContext.h):
// the same renderer draws the same pixels in either. Drawing and reading
// back stay on the thread that made it (the GUI thread).

#include "platform/gl/SceneRenderer.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace qrnview {

class TOffscreenView {
  public:
    // Width x Height pixels, each 1 .. 8192. Raises std::runtime_error when
    // no such context or framebuffer can be made.
    TOffscreenView(int Width, int Height);
    // Frees the renderer's GPU resources in its context.
    ~TOffscreenView();
    TOffscreenView(const TOffscreenView&) = delete;
    TOffscreenView& operator=(const TOffscreenView&) = delete;

    int Width() const;
    int Height() const;

    // Draw is called with the context current and the framebuffer bound,
    // with the renderer and the size to pass on to TSceneRenderer::Render;
    // returns once the drawing is done.
    using TDraw = std::function<void(tumbler::TSceneRenderer& Renderer, int Width, int Height)>;
    void Draw(const TDraw& Draw);
    // The framebuffer's pixels as RGBA bytes, the bottom row first (OpenGL's
    // order), into Pixels: Width() * Height() * 4 bytes.
    void Read(uint8_t* Pixels);

  private:
    struct TState;
    std::unique_ptr<TState> F;
};

} // namespace qrnview
