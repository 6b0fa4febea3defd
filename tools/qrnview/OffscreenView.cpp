// SPDX-License-Identifier: MIT
#include "tools/qrnview/OffscreenView.h"

#include "platform/gl/GLFunctions.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QSurfaceFormat>

#include <stdexcept>

namespace qrnview {

struct TOffscreenView::TState {
    int Width = 0, Height = 0;
    QOffscreenSurface Surface;
    QOpenGLContext Context;
    tumbler::TGLFunctions Functions;
    std::unique_ptr<QOpenGLFramebufferObject> Framebuffer;
    std::unique_ptr<tumbler::TSceneRenderer> Renderer;
};

TOffscreenView::TOffscreenView(int Width, int Height) : F(std::make_unique<TState>()) {
    if (Width < 1 || Height < 1 || Width > 8192 || Height > 8192)
        throw std::runtime_error("an offscreen picture is 1 to 8192 pixels wide and high");
    F->Width = Width;
    F->Height = Height;
    // The format of the scene viewer, so that both draw the same pixels.
    QSurfaceFormat Format = QSurfaceFormat::defaultFormat();
    Format.setRenderableType(QSurfaceFormat::OpenGL);
    Format.setProfile(QSurfaceFormat::CompatibilityProfile);
    Format.setVersion(2, 1);
    Format.setDepthBufferSize(24);
    F->Surface.setFormat(Format);
    F->Surface.create();
    F->Context.setFormat(Format);
    if (!F->Surface.isValid() || !F->Context.create() || !F->Context.makeCurrent(&F->Surface))
        throw std::runtime_error("no OpenGL context for offscreen pictures");
    QOpenGLContext* Context = &F->Context;
    const std::string Missing = F->Functions.Load(
        [Context](const char* Name) { return reinterpret_cast<void*>(Context->getProcAddress(Name)); });
    if (!Missing.empty()) {
        F->Context.doneCurrent();
        throw std::runtime_error("the OpenGL context for offscreen pictures lacks " + Missing);
    }
    QOpenGLFramebufferObjectFormat Buffer;
    Buffer.setAttachment(QOpenGLFramebufferObject::CombinedDepthStencil);
    Buffer.setInternalTextureFormat(GL_RGBA8);
    F->Framebuffer = std::make_unique<QOpenGLFramebufferObject>(Width, Height, Buffer);
    if (!F->Framebuffer->isValid()) {
        F->Framebuffer.reset();
        F->Context.doneCurrent();
        throw std::runtime_error("no offscreen framebuffer of " + std::to_string(Width) + " x " +
                                 std::to_string(Height) + " pixels");
    }
    F->Renderer = std::make_unique<tumbler::TSceneRenderer>(F->Functions);
    F->Context.doneCurrent();
}

TOffscreenView::~TOffscreenView() {
    if (F->Context.makeCurrent(&F->Surface)) {
        F->Renderer.reset();
        F->Framebuffer.reset();
        F->Context.doneCurrent();
    } else {
        // Without the context its GPU resources are gone with it; the
        // renderer must not call into it.
        (void)F->Renderer.release();
    }
}

int TOffscreenView::Width() const {
    return F->Width;
}

int TOffscreenView::Height() const {
    return F->Height;
}

void TOffscreenView::Draw(const TDraw& Draw) {
    // Another context (a viewer's) may have been made current since.
    F->Context.makeCurrent(&F->Surface);
    F->Framebuffer->bind();
    Draw(*F->Renderer, F->Width, F->Height);
    // Drawn to the end here, so that the time of Read is reading alone.
    F->Functions.glFinish();
}

void TOffscreenView::Read(uint8_t* Pixels) {
    F->Context.makeCurrent(&F->Surface);
    F->Framebuffer->bind();
    F->Functions.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    F->Functions.glReadPixels(0, 0, F->Width, F->Height, GL_RGBA, GL_UNSIGNED_BYTE, Pixels);
}

} // namespace qrnview
