// SPDX-License-Identifier: MIT
#include "platform/gl/OffscreenContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdio>
#include <cstring>

namespace tumbler {

namespace {

// Matches whole names in a blank-separated list: seeking "EGL_KHR_surfaceless" in
// "EGL_KHR_surfaceless_context" finds it but rejects it because '_' follows, then searches on.
bool HasExtension(const char* List, const char* Name) {
    if (!List) return false;
    const size_t Length = std::strlen(Name);
    for (const char* At = List; (At = std::strstr(At, Name)) != nullptr; At += Length)
        if ((At == List || At[-1] == ' ') && (At[Length] == ' ' || At[Length] == '\0')) return true;
    return false;
}

std::string EglErrorText() {
    char Text[32];
    // The EGL error code in hex, so the thrown message carries it.
    std::snprintf(Text, sizeof Text, "EGL error 0x%04X", static_cast<unsigned>(eglGetError()));
    return Text;
}

// The display of Mesa's surfaceless platform, initialised. EGL counts no
// initialisations: every context of the process shares the display, which
// stays initialised until the process ends.
EGLDisplay SurfacelessDisplay() {
    // Client extensions are queried with EGL_NO_DISPLAY, before any display exists.
    const char* Client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!HasExtension(Client, "EGL_MESA_platform_surfaceless"))
        throw EOffscreenUnavailable("EGL offers no surfaceless platform (Mesa's EGL driver, package "
                                    "libegl-mesa0, is not installed or could not be loaded)");
    EGLDisplay Display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (Display == EGL_NO_DISPLAY)
        throw EOffscreenUnavailable("EGL's surfaceless platform gave no display (" + EglErrorText() + ")");
    EGLint Major = 0, Minor = 0;
    // Major and Minor receive the EGL version and are not used further.
    if (!eglInitialize(Display, &Major, &Minor))
        throw EOffscreenUnavailable("EGL's surfaceless display does not start (" + EglErrorText() + ")");
    return Display;
}

} // namespace

// Kept behind F so that the header needs no EGL or OpenGL types.
struct TOffscreenContext::TState {
    int Width = 0, Height = 0;
    EGLDisplay Display = EGL_NO_DISPLAY;
    EGLContext Context = EGL_NO_CONTEXT;
    TGLFunctions GL;
    GLuint Framebuffer = 0, Color = 0, Depth = 0;

    // After one call Context is EGL_NO_CONTEXT, so further calls return at once.
    void Release() {
        if (Context == EGL_NO_CONTEXT) return;
        // Framebuffer is non-zero only after the function table loaded, so the GL calls below have
        // their pointers; they need the context current, and are skipped if it cannot be made
        // current.
        if (Framebuffer != 0 && eglMakeCurrent(Display, EGL_NO_SURFACE, EGL_NO_SURFACE, Context)) {
            GL.glBindFramebuffer(GL_FRAMEBUFFER, 0);
            GL.glDeleteFramebuffers(1, &Framebuffer);
            const GLuint Buffers[2] = {Color, Depth};
            GL.glDeleteRenderbuffers(2, Buffers);
        }
        // The context is released from this thread before it is destroyed.
        eglMakeCurrent(Display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(Display, Context);
        Context = EGL_NO_CONTEXT;
    }
};

TOffscreenContext::TOffscreenContext(int Width, int Height) : F(std::make_unique<TState>()) {
    // The size is checked before any EGL call, so a bad size fails without touching the display.
    if (Width < 1 || Height < 1 || Width > kMaxSize || Height > kMaxSize)
        throw EOffscreenUnavailable("an offscreen picture is 1 to " + std::to_string(kMaxSize) +
                                    " pixels wide and high, not " + std::to_string(Width) + " x " +
                                    std::to_string(Height));
    F->Width = Width;
    F->Height = Height;
    F->Display = SurfacelessDisplay();
    // No surface is ever created, so every eglMakeCurrent here passes EGL_NO_SURFACE, which needs
    // this extension.
    if (!HasExtension(eglQueryString(F->Display, EGL_EXTENSIONS), "EGL_KHR_surfaceless_context"))
        throw EOffscreenUnavailable("the EGL driver cannot make a context current without a surface");
    if (!eglBindAPI(EGL_OPENGL_API))
        throw EOffscreenUnavailable("the EGL driver offers no desktop OpenGL (" + EglErrorText() + ")");
    // The framebuffer object holds every pixel, so the config's own buffers
    // do not matter: no config at all where the driver allows it.
    EGLConfig Config = nullptr;
    // With EGL_KHR_no_config_context the context is created with a null config; otherwise the
    // first config that renders desktop OpenGL is taken.
    if (!HasExtension(eglQueryString(F->Display, EGL_EXTENSIONS), "EGL_KHR_no_config_context")) {
        const EGLint Wanted[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
        EGLint Count = 0;
        if (!eglChooseConfig(F->Display, Wanted, &Config, 1, &Count) || Count < 1)
            throw EOffscreenUnavailable("the EGL driver has no config for desktop OpenGL");
    }
    // 2.1 compatibility, as the windows ask for: the renderer draws with
    // fixed-function lighting.
    const EGLint Attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 2, EGL_CONTEXT_MINOR_VERSION, 1, EGL_NONE};
    F->Context = eglCreateContext(F->Display, Config, EGL_NO_CONTEXT, Attributes);
    if (F->Context == EGL_NO_CONTEXT)
        throw EOffscreenUnavailable("the EGL driver gives no OpenGL 2.1 context (" + EglErrorText() + ")");
    // From here a context exists, so any failure releases it before the exception goes on; the
    // display stays initialised either way.
    try {
        // Loading needs the context current, and Framebuffer is still 0, so MakeCurrent binds
        // nothing yet.
        MakeCurrent();
        const std::string Missing =
            F->GL.Load([](const char* Name) { return reinterpret_cast<void*>(eglGetProcAddress(Name)); });
        if (!Missing.empty()) throw EOffscreenUnavailable("the OpenGL context lacks " + Missing);
        auto& GL = F->GL;
        GL.glGenFramebuffers(1, &F->Framebuffer);
        GL.glGenRenderbuffers(1, &F->Color);
        GL.glGenRenderbuffers(1, &F->Depth);
        GL.glBindRenderbuffer(GL_RENDERBUFFER, F->Color);
        // RGBA with 8 bits a channel, matching the RGBA bytes Read delivers.
        GL.glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, Width, Height);
        GL.glBindRenderbuffer(GL_RENDERBUFFER, F->Depth);
        // Depth and stencil share one renderbuffer, attached at the combined attachment point
        // below.
        GL.glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, Width, Height);
        GL.glBindRenderbuffer(GL_RENDERBUFFER, 0);
        // Left bound, so drawing after construction goes into the offscreen buffers.
        GL.glBindFramebuffer(GL_FRAMEBUFFER, F->Framebuffer);
        GL.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, F->Color);
        GL.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, F->Depth);
        if (GL.glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
            throw EOffscreenUnavailable("no offscreen framebuffer of " + std::to_string(Width) + " x " +
                                        std::to_string(Height) + " pixels");
    } catch (...) {
        F->Release();
        throw;
    }
}

TOffscreenContext::~TOffscreenContext() {
    F->Release();
}

int TOffscreenContext::Width() const {
    return F->Width;
}

int TOffscreenContext::Height() const {
    return F->Height;
}

const TGLFunctions& TOffscreenContext::GL() const {
    return F->GL;
}

std::string TOffscreenContext::RendererName() const {
    // Gives an empty string when the function pointer or its result is null.
    const auto* Name = F->GL.glGetString ? F->GL.glGetString(GL_RENDERER) : nullptr;
    return Name ? reinterpret_cast<const char*>(Name) : "";
}

void TOffscreenContext::MakeCurrent() {
    if (!eglMakeCurrent(F->Display, EGL_NO_SURFACE, EGL_NO_SURFACE, F->Context))
        throw EOffscreenUnavailable("the offscreen OpenGL context cannot be made current (" + EglErrorText() +
                                    ")");
    // Binding on every MakeCurrent makes later drawing target the offscreen framebuffer once it
    // exists.
    if (F->Framebuffer != 0) F->GL.glBindFramebuffer(GL_FRAMEBUFFER, F->Framebuffer);
}

void TOffscreenContext::DoneCurrent() {
    // Leaves the context not current on this thread; the framebuffer and context stay alive.
    eglMakeCurrent(F->Display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

void TOffscreenContext::Read(uint8_t* Pixels) {
    // Waits until drawing has finished before reading, on the context that owns the framebuffer.
    MakeCurrent();
    F->GL.glFinish();
    // Pixels must hold Width * Height * 4 bytes: alignment 1 packs rows with no padding, and rows
    // come bottom row first as OpenGL reads them.
    F->GL.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    F->GL.glReadPixels(0, 0, F->Width, F->Height, GL_RGBA, GL_UNSIGNED_BYTE, Pixels);
}

} // namespace tumbler
