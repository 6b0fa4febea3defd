// SPDX-License-Identifier: MIT
#pragma once
// The OpenGL functions the renderer and the offscreen target call, as
// pointers resolved from the context they are made current with. Whoever
// makes the context resolves them: a Qt widget through its QOpenGLContext,
// the offscreen target through EGL. So the renderer draws the same way in a
// window and without any display.
//
// The members carry the OpenGL names, so that a call reads GL.glViewport(...)
// whatever made the context.

#include <GL/gl.h>
#include <GL/glext.h>

#include <functional>
#include <string>

namespace tumbler {

// Every function of the table, X(name, pointer type) each: OpenGL 2.1
// fixed-function drawing, vertex buffers, textures, read-back, and the
// framebuffer objects of OpenGL 3.0 (ARB_framebuffer_object) for drawing
// offscreen. Functions of OpenGL 1.1 take their type from gl.h, the later
// ones from glext.h.
#define TUMBLER_GL_FUNCTIONS(X)                                                                              \
    X(glBegin, decltype(&::glBegin))                                                                         \
    X(glBindBuffer, PFNGLBINDBUFFERPROC)                                                                     \
    X(glBindTexture, decltype(&::glBindTexture))                                                             \
    X(glBlendFunc, decltype(&::glBlendFunc))                                                                 \
    X(glBufferData, PFNGLBUFFERDATAPROC)                                                                     \
    X(glClear, decltype(&::glClear))                                                                         \
    X(glClearColor, decltype(&::glClearColor))                                                               \
    X(glClearDepth, decltype(&::glClearDepth))                                                               \
    X(glColor4f, decltype(&::glColor4f))                                                                     \
    X(glColorMaterial, decltype(&::glColorMaterial))                                                         \
    X(glDeleteBuffers, PFNGLDELETEBUFFERSPROC)                                                               \
    X(glDeleteTextures, decltype(&::glDeleteTextures))                                                       \
    X(glDepthFunc, decltype(&::glDepthFunc))                                                                 \
    X(glDisable, decltype(&::glDisable))                                                                     \
    X(glDisableClientState, decltype(&::glDisableClientState))                                               \
    X(glDrawArrays, decltype(&::glDrawArrays))                                                               \
    X(glEnable, decltype(&::glEnable))                                                                       \
    X(glEnableClientState, decltype(&::glEnableClientState))                                                 \
    X(glEnd, decltype(&::glEnd))                                                                             \
    X(glFinish, decltype(&::glFinish))                                                                       \
    X(glGenBuffers, PFNGLGENBUFFERSPROC)                                                                     \
    X(glGenTextures, decltype(&::glGenTextures))                                                             \
    X(glGetError, decltype(&::glGetError))                                                                   \
    X(glGetIntegerv, decltype(&::glGetIntegerv))                                                             \
    X(glGetString, decltype(&::glGetString))                                                                 \
    X(glLightModeli, decltype(&::glLightModeli))                                                             \
    X(glLightf, decltype(&::glLightf))                                                                       \
    X(glLightfv, decltype(&::glLightfv))                                                                     \
    X(glLineWidth, decltype(&::glLineWidth))                                                                 \
    X(glLoadIdentity, decltype(&::glLoadIdentity))                                                           \
    X(glLoadMatrixf, decltype(&::glLoadMatrixf))                                                             \
    X(glMaterialf, decltype(&::glMaterialf))                                                                 \
    X(glMaterialfv, decltype(&::glMaterialfv))                                                               \
    X(glMatrixMode, decltype(&::glMatrixMode))                                                               \
    X(glNormal3f, decltype(&::glNormal3f))                                                                   \
    X(glNormalPointer, decltype(&::glNormalPointer))                                                         \
    X(glPixelStorei, decltype(&::glPixelStorei))                                                             \
    X(glReadPixels, decltype(&::glReadPixels))                                                               \
    X(glShadeModel, decltype(&::glShadeModel))                                                               \
    X(glTexCoordPointer, decltype(&::glTexCoordPointer))                                                     \
    X(glTexEnvi, decltype(&::glTexEnvi))                                                                     \
    X(glTexImage2D, decltype(&::glTexImage2D))                                                               \
    X(glTexParameteri, decltype(&::glTexParameteri))                                                         \
    X(glVertex3f, decltype(&::glVertex3f))                                                                   \
    X(glVertexPointer, decltype(&::glVertexPointer))                                                         \
    X(glViewport, decltype(&::glViewport))                                                                   \
    X(glBindFramebuffer, PFNGLBINDFRAMEBUFFERPROC)                                                           \
    X(glBindRenderbuffer, PFNGLBINDRENDERBUFFERPROC)                                                         \
    X(glCheckFramebufferStatus, PFNGLCHECKFRAMEBUFFERSTATUSPROC)                                             \
    X(glDeleteFramebuffers, PFNGLDELETEFRAMEBUFFERSPROC)                                                     \
    X(glDeleteRenderbuffers, PFNGLDELETERENDERBUFFERSPROC)                                                   \
    X(glFramebufferRenderbuffer, PFNGLFRAMEBUFFERRENDERBUFFERPROC)                                           \
    X(glGenFramebuffers, PFNGLGENFRAMEBUFFERSPROC)                                                           \
    X(glGenRenderbuffers, PFNGLGENRENDERBUFFERSPROC)                                                         \
    X(glRenderbufferStorage, PFNGLRENDERBUFFERSTORAGEPROC)

struct TGLFunctions {
#define TUMBLER_GL_MEMBER(Name, Type) Type Name = nullptr;
    TUMBLER_GL_FUNCTIONS(TUMBLER_GL_MEMBER)
#undef TUMBLER_GL_MEMBER

    // Resolves every function through Resolve (the context's
    // getProcAddress), which must be called with that context current.
    // Returns the names that could not be resolved, separated by blanks;
    // empty when the table is whole. A table that is not whole must not be
    // drawn with.
    std::string Load(const std::function<void*(const char* Name)>& Resolve);
};

} // namespace tumbler
