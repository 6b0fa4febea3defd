// SPDX-License-Identifier: MIT
#pragma once
// An OpenGL context that needs no display: EGL on Mesa's surfaceless
// platform (llvmpipe where there is no GPU, the GPU's driver where there is
// one), drawing into a framebuffer object of a fixed size. What a window's
// context gives the renderer (OpenGL 2.1 compatibility, 8-bit RGBA, 24-bit
// depth) it gives too, so the renderer draws the same pixels in both.
//
// For pictures made where no X server runs (servers, CI machines, a file
// manager's thumbnailer) and when asked to draw offscreen. Drawing and
// reading back stay on the thread that made the context.

#include "platform/gl/GLFunctions.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace tumbler {

// No such context can be had here: the text names what is missing (the EGL
// driver, the platform, an OpenGL function, the framebuffer's size).
class EOffscreenUnavailable : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class TOffscreenContext {
  public:
    // The largest width and height of the framebuffer.
    static constexpr int kMaxSize = 8192;

    // A context and a Width x Height framebuffer (each 1 .. kMaxSize), made
    // current with the framebuffer bound. Raises EOffscreenUnavailable.
    TOffscreenContext(int Width, int Height);
    // Frees the framebuffer and the context. What was drawn with the
    // context's functions (a renderer) must be freed before, with the
    // context current.
    ~TOffscreenContext();
    TOffscreenContext(const TOffscreenContext&) = delete;
    TOffscreenContext& operator=(const TOffscreenContext&) = delete;

    int Width() const;
    int Height() const;
    // The context's functions, whole.
    const TGLFunctions& GL() const;
    // What draws: OpenGL's renderer string ("llvmpipe (LLVM 15.0.6, 256 bits)").
    std::string RendererName() const;

    // Makes the context current on this thread and binds the framebuffer;
    // another context (a window's) may have been current since. Raises
    // EOffscreenUnavailable when EGL refuses.
    void MakeCurrent();
    // Leaves this thread with no EGL context current.
    void DoneCurrent();
    // The framebuffer's pixels as RGBA bytes, the bottom row first (OpenGL's
    // order), into Pixels: Width() * Height() * 4 bytes. Makes the context
    // current first.
    void Read(uint8_t* Pixels);

  private:
    struct TState;
    std::unique_ptr<TState> F;
};

} // namespace tumbler
