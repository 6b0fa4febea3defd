// SPDX-License-Identifier: MIT
#include "tools/qrnview/OffscreenView.h"

#include "platform/gl/GLFunctions.h"
#include "platform/gl/OffscreenContext.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QSurfaceFormat>

#include <stdexcept>

namespace qrnview {

struct TOffscreenView::TState {
    int Width = 0, Height = 0;
    // Either EGL's context, which needs no display, or Qt's on the display.
    std::unique_ptr<tumbler::TOffscreenContext> Egl;
    QOffscreenSurface Surface;
    QOpenGLContext Context;
    tumbler::TGLFunctions Functions;
    std::unique_ptr<QOpenGLFramebufferObject> Framebuffer;
    std::unique_ptr<tumbler::TSceneRenderer> Renderer;

    const tumbler::TGLFunctions& GL() const { return Egl ? Egl->GL() : Functions; }
    void MakeCurrent() {
        if (Egl) {
            Egl->MakeCurrent();
        } else {
            Context.makeCurrent(&Surface);
            Framebuffer->bind();
        }
    }

    // Qt's context on the display; false when Qt's platform gives none.
    bool StartQt() {
        // The format of the scene viewer, so that both draw the same pixels.
        QSurfaceFormat Format = QSurfaceFormat::defaultFormat();
        Format.setRenderableType(QSurfaceFormat::OpenGL);
        Format.setProfile(QSurfaceFormat::CompatibilityProfile);
        Format.setVersion(2, 1);
        Format.setDepthBufferSize(24);
        Surface.setFormat(Format);
        Surface.create();
        Context.setFormat(Format);
        if (!Surface.isValid() || !Context.create() || !Context.makeCurrent(&Surface)) return false;
        QOpenGLContext* Current = &Context;
        const std::string Missing = Functions.Load(
            [Current](const char* Name) { return reinterpret_cast<void*>(Current->getProcAddress(Name)); });
        if (!Missing.empty()) {
            Context.doneCurrent();
            throw std::runtime_error("the OpenGL context for offscreen pictures lacks " + Missing);
        }
        QOpenGLFramebufferObjectFormat Buffer;
        Buffer.setAttachment(QOpenGLFramebufferObject::CombinedDepthStencil);
        Buffer.setInternalTextureFormat(GL_RGBA8);
        Framebuffer = std::make_unique<QOpenGLFramebufferObject>(Width, Height, Buffer);
        if (!Framebuffer->isValid()) {
            Framebuffer.reset();
            Context.doneCurrent();
            throw std::runtime_error("no offscreen framebuffer of " + std::to_string(Width) + " x " +
                                     std::to_string(Height) + " pixels");
        }
        Framebuffer->bind();
        return true;
    }
};

TOffscreenView::TOffscreenView(int Width, int Height) : F(std::make_unique<TState>()) {
    if (Width < 1 || Height < 1 || Width > 8192 || Height > 8192)
        throw std::runtime_error("an offscreen picture is 1 to 8192 pixels wide and high");
    F->Width = Width;
    F->Height = Height;
    // Qt's offscreen platform (no display, or asked for) draws through EGL;
    // so does any platform whose OpenGL Qt cannot start.
    const bool QtOffscreen = QGuiApplication::platformName() == QStringLiteral("offscreen");
    if (QtOffscreen || !F->StartQt()) {
        try {
            F->Egl = std::make_unique<tumbler::TOffscreenContext>(Width, Height);
        } catch (const tumbler::EOffscreenUnavailable& E) {
            throw std::runtime_error(std::string("no OpenGL for offscreen pictures: ") + E.what());
        }
    }
    F->Renderer = std::make_unique<tumbler::TSceneRenderer>(F->GL());
    if (F->Egl)
        F->Egl->DoneCurrent();
    else
        F->Context.doneCurrent();
}

TOffscreenView::~TOffscreenView() {
    if (F->Egl) {
        F->Egl->MakeCurrent();
        F->Renderer.reset();
    } else if (F->Context.makeCurrent(&F->Surface)) {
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
    F->MakeCurrent();
    Draw(*F->Renderer, F->Width, F->Height);
    // Drawn to the end here, so that the time of Read is reading alone.
    F->GL().glFinish();
}

void TOffscreenView::Read(uint8_t* Pixels) {
    F->MakeCurrent();
    F->GL().glPixelStorei(GL_PACK_ALIGNMENT, 1);
    F->GL().glReadPixels(0, 0, F->Width, F->Height, GL_RGBA, GL_UNSIGNED_BYTE, Pixels);
}

} // namespace qrnview
