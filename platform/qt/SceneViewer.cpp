// SPDX-License-Identifier: MIT
#include "platform/qt/SceneViewer.h"

#include "platform/gl/GLFunctions.h"
#include "platform/gl/SceneRenderer.h"
#include "platform/scene/Scene.h"

#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QSurfaceFormat>

namespace tumbler {

// Each byte of 0x00BBGGRR is scaled to 0 .. 1. For example, 0x0000FF80 gives red 128/255 ≈ 0.502,
// green 1 and blue 0. The top byte is ignored, and alpha is always 1.
TVector4f ColorToVector(TColor Color) {
    return {static_cast<float>(Color & 0xFF) / 255.0f, static_cast<float>((Color >> 8) & 0xFF) / 255.0f,
            static_cast<float>((Color >> 16) & 0xFF) / 255.0f, 1.0f};
}

// Qt's modifier and button masks map one to one onto the ss flags. For example, Shift with the
// left button held gives ssShift | ssLeft = 9.
TShiftState ShiftStateOf(Qt::MouseButtons Buttons, Qt::KeyboardModifiers Modifiers, bool Double) {
    TShiftState S = 0;
    if (Modifiers & Qt::ShiftModifier) S |= ssShift;
    if (Modifiers & Qt::AltModifier) S |= ssAlt;
    if (Modifiers & Qt::ControlModifier) S |= ssCtrl;
    if (Buttons & Qt::LeftButton) S |= ssLeft;
    if (Buttons & Qt::RightButton) S |= ssRight;
    if (Buttons & Qt::MiddleButton) S |= ssMiddle;
    if (Double) S |= ssDouble;
    return S;
}

namespace {
// Back, forward and any other extra button all become mbOther.
TMouseButton ButtonOf(Qt::MouseButton B) {
    switch (B) {
    case Qt::LeftButton:
        return TMouseButton::mbLeft;
    case Qt::RightButton:
        return TMouseButton::mbRight;
    case Qt::MiddleButton:
        return TMouseButton::mbMiddle;
    default:
        return TMouseButton::mbOther;
    }
}
} // namespace

TGLSceneViewer::TGLSceneViewer(QWidget* Parent) : QOpenGLWidget(Parent) {
    // A compatibility context (fixed-function lighting) with a depth buffer.
    QSurfaceFormat Format = QSurfaceFormat::defaultFormat();
    Format.setRenderableType(QSurfaceFormat::OpenGL);
    Format.setProfile(QSurfaceFormat::CompatibilityProfile);
    Format.setVersion(2, 1);
    Format.setDepthBufferSize(24);
    setFormat(Format);
    setMouseTracking(true); // move events also without a button held
    // Click focus only, so tabbing through the form passes over the viewer.
    setFocusPolicy(Qt::ClickFocus);
    // Starts the frame clock, so FramesPerSecond counts from construction.
    ResetPerformanceMonitor();
}

TGLSceneViewer::~TGLSceneViewer() {
    ReleaseRenderer();
    // The base class destroys the context after this destructor: its
    // notice must not reach this object any more.
    disconnect(FContextConnection);
}

void TGLSceneViewer::ReleaseRenderer() {
    // Nothing to free when initializeGL never ran or the renderer was already released. The
    // context is made current around the destruction so that any GL calls the renderer makes go to
    // its own context.
    if (!FRenderer) return;
    makeCurrent();
    FRenderer.reset();
    doneCurrent();
}

double TGLSceneViewer::FramesPerSecond() const {
    // The elapsed time is in nanoseconds: 120 frames over 2e9 ns gives 60 frames per second.
    const double Seconds = static_cast<double>(FFrameClock.nsecsElapsed()) * 1e-9;
    return Seconds > 0 ? FFrames / Seconds : 0.0;
}

void TGLSceneViewer::ResetPerformanceMonitor() {
    FFrames = 0;
    FFrameClock.start();
}

void TGLSceneViewer::Invalidate() {
    // Qt merges several update() calls into one repaint, so this count can run ahead of
    // FrameCount.
    ++FInvalidateCount;
    update();
}

void TGLSceneViewer::initializeGL() {
    // initializeGL runs again for each new context, for example after a reparent. The renderer is
    // dropped and the functions are reloaded from the new context.
    FRenderer.reset();
    FFunctions = std::make_unique<TGLFunctions>();
    QOpenGLContext* Context = context();
    // Load reports the entry points it could not resolve. Empty means all were found, and only
    // then is a renderer built.
    const std::string Missing = FFunctions->Load(
        [Context](const char* Name) { return reinterpret_cast<void*>(Context->getProcAddress(Name)); });
    if (Missing.empty())
        FRenderer = std::make_unique<TSceneRenderer>(*FFunctions);
    else
        qWarning("TGLSceneViewer: the OpenGL context lacks %s; the scene is not drawn", Missing.c_str());
    // The context goes away before the widget when the widget changes its
    // top-level window; free the GPU resources while it still exists.
    disconnect(FContextConnection);
    // The earlier connection was dropped above, so a repeated initializeGL leaves one connection,
    // to the current context only.
    FContextConnection =
        connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &TGLSceneViewer::ReleaseRenderer);
}

void TGLSceneViewer::paintGL() {
    ++FFrames;
    const qreal Ratio = devicePixelRatio();
    // Sizes are in device pixels: a 400×300 widget at ratio 2 renders into 800×600.
    const int W = static_cast<int>(width() * Ratio), H = static_cast<int>(height() * Ratio);
    const TVector4f Background = ColorToVector(Buffer.BackgroundColor);
    // Without a renderer (missing GL functions) or without a camera, only the background is
    // cleared, through Qt's own GL functions.
    if (FRenderer && Camera) {
        FRenderer->Render(SceneRoot(*Camera), *Camera, W, H, Background, &Overlay);
    } else if (auto* Functions = context() ? context()->functions() : nullptr) {
        Functions->glClearColor(Background[0], Background[1], Background[2], 1);
        Functions->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
}

void TGLSceneViewer::mousePressEvent(QMouseEvent* Event) {
    // A plain press ends any double-click state, so later moves report no ssDouble.
    FDouble = false;
    const QPoint P = Event->position().toPoint();
    if (OnMouseDown)
        OnMouseDown(ButtonOf(Event->button()), ShiftStateOf(Event->buttons(), Event->modifiers()), P.x(),
                    P.y());
}

void TGLSceneViewer::mouseDoubleClickEvent(QMouseEvent* Event) {
    // The flag stays set until every button is up, so a drag that begins with a double click
    // carries ssDouble in each move.
    FDouble = true;
    const QPoint P = Event->position().toPoint();
    if (OnMouseDown)
        OnMouseDown(ButtonOf(Event->button()), ShiftStateOf(Event->buttons(), Event->modifiers(), true),
                    P.x(), P.y());
}

void TGLSceneViewer::mouseReleaseEvent(QMouseEvent* Event) {
    // A release while another button is still held keeps the double-click flag.
    if (Event->buttons() == Qt::NoButton) FDouble = false;
}

void TGLSceneViewer::mouseMoveEvent(QMouseEvent* Event) {
    const QPoint P = Event->position().toPoint();
    if (OnMouseMove) OnMouseMove(ShiftStateOf(Event->buttons(), Event->modifiers(), FDouble), P.x(), P.y());
}

} // namespace tumbler
