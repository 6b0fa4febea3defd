// SPDX-License-Identifier: MIT
#pragma once
// The scene viewer: an OpenGL widget that draws the scene of its camera,
// counts the frames it draws, and reports mouse events in the terms the
// form's handlers use (viewer client pixels, a shift state).

#include "platform/gl/SceneRenderer.h"
#include "platform/scene/Camera.h"

#include <QElapsedTimer>
#include <QOpenGLWidget>

#include <cstdint>
#include <functional>
#include <memory>

namespace tumbler {

struct TGLFunctions;

// A colour as 0x00BBGGRR: red in the low byte.
using TColor = uint32_t;
// Red, green, blue in 0 .. 1 and alpha 1.
TVector4f ColorToVector(TColor Color);

// Keys and buttons held during a mouse event.
enum TShiftFlag : unsigned {
    ssShift = 1,
    ssAlt = 2,
    ssCtrl = 4,
    ssLeft = 8,
    ssRight = 16,
    ssMiddle = 32,
    ssDouble = 64,
};
using TShiftState = unsigned;

enum class TMouseButton { mbLeft, mbRight, mbMiddle, mbOther };

// The shift state of a Qt event; Double marks a button held since a double click.
TShiftState ShiftStateOf(Qt::MouseButtons Buttons, Qt::KeyboardModifiers Modifiers, bool Double = false);

class TGLSceneViewer : public QOpenGLWidget {
    Q_OBJECT
  public:
    explicit TGLSceneViewer(QWidget* Parent = nullptr);
    ~TGLSceneViewer() override;

    // The camera looked through; its scene is the tree it belongs to. Not
    // owned; nullptr draws the background only.
    TGLCamera* Camera = nullptr;

    // Drawn over the scene in every frame; empty by default. Change it, then
    // Invalidate().
    TSceneOverlay Overlay;

    struct TBuffer {
        TColor BackgroundColor = 0;
    } Buffer;

    // Frames drawn per second since the last reset (0 before a second frame
    // or when no time has passed).
    double FramesPerSecond() const;
    // Starts a new count of frames and time.
    void ResetPerformanceMonitor();
    int FrameCount() const { return FFrames; }

    // Requests a repaint and counts the request.
    void Invalidate();
    uint64_t InvalidateCount() const { return FInvalidateCount; }

    // The renderer, once the widget has a GL context (nullptr before).
    const TSceneRenderer* Renderer() const { return FRenderer.get(); }
    TSceneRenderer* Renderer() { return FRenderer.get(); }

    std::function<void(TMouseButton Button, TShiftState Shift, int X, int Y)> OnMouseDown;
    std::function<void(TShiftState Shift, int X, int Y)> OnMouseMove;

  protected:
    void initializeGL() override;
    void paintGL() override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseDoubleClickEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;

  private:
    void ReleaseRenderer();

    std::unique_ptr<TGLFunctions> FFunctions; // of the context; the renderer draws through them
    std::unique_ptr<TSceneRenderer> FRenderer;
    QMetaObject::Connection FContextConnection;
    QElapsedTimer FFrameClock;
    int FFrames = 0;
    uint64_t FInvalidateCount = 0;
    bool FDouble = false; // a button went down as a double click and is still held
};

} // namespace tumbler
