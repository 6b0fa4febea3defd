// SPDX-License-Identifier: MIT
#pragma once
// The main window of both programs, form Form1 of class TForm1. It owns the
// scene (camera target, two lights, the free form that receives the scene
// file, the dummy cube that holds the visual copies, the camera), the viewer
// and the window's controls, runs the start-up sequence on creation and the
// simulation clock from the cadencer (Simulation.h), and knows no engine:
// the program hands it the back-end.

#include "app/BackEnd.h"
#include "platform/qt/QtCadencer.h"
#include "platform/qt/SceneViewer.h"
#include "platform/scene/BaseMesh.h"
#include "platform/scene/Camera.h"
#include "platform/scene/LightSource.h"
#include "platform/scene/MaterialLibrary.h"
#include "platform/scene/Scene.h"

#include <QLocale>
#include <QString>
#include <QWidget>

#include <functional>
#include <string>

class QLabel;
class QPushButton;
class QTimer;

namespace Unit1 {

// Shows an error message box over Owner (may be nullptr) with Caption and Text.
using TMessageBox = std::function<void(QWidget* Owner, const QString& Caption, const QString& Text)>;

// The message box of the desktop: modal, with an error icon and one OK button.
void ErrorMessageBox(QWidget* Owner, const QString& Caption, const QString& Text);

// The text an exception message is shown with: a full stop is appended only
// when the last character sorts after "." (compared as unsigned bytes).
std::string ExceptionMessageText(const std::string& Message);

// The caption Timer1Timer shows: "%.1f FPS" in ASCII digits with Locale's
// decimal separator and no digit grouping.
QString FpsCaption(double FramesPerSecond, const QLocale& Locale);

class TForm1 : public QWidget {
    Q_OBJECT
  public:
    // Builds the form and its components, then runs FormCreate. BackEnd is
    // not owned and must outlive the form. Every message box goes through
    // MessageBox.
    explicit TForm1(TBackEnd& BackEnd, TMessageBox MessageBox = ErrorMessageBox, QWidget* Parent = nullptr);
    // Runs FormDestroy while the scene and the visual copies still exist,
    // then frees the components.
    ~TForm1() override;

    // ------------------------------------------------------------ components
    // Owned by the form (the widgets as its Qt children); the pointers stay
    // valid for the form's lifetime.
    QWidget* Panel1 = nullptr;
    QPushButton* Button1 = nullptr;
    QLabel* Label1 = nullptr;
    tumbler::TGLSceneViewer* Viewer = nullptr;
    tumbler::TGLScene GLScene;
    tumbler::TQtCadencer* GLCadencer = nullptr;
    QTimer* Timer1 = nullptr;
    tumbler::TGLMaterialLibrary GLMaterialLibrary;
    // Scene objects, children of GLScene's root in this order.
    tumbler::TGLDummyCube* DCCameraTarget = nullptr;
    tumbler::TGLLightSource* GLLightSource1 = nullptr;
    tumbler::TGLLightSource* GLLightSource2 = nullptr;
    tumbler::TGLFreeForm* GLFreeForm1 = nullptr;
    tumbler::TGLDummyCube* DCODE1 = nullptr;
    tumbler::TGLCamera* GLCamera1 = nullptr;

    // The viewer-client mouse position seen by the last ViewerMouseMove.
    int LastMouseX() const { return FLastMouseX; }
    int LastMouseY() const { return FLastMouseY; }

    // -------------------------------------------------------- event handlers
    // Loads the scene file, builds the world and the visual copies (StartUp);
    // an exception is shown in a message box, with what the user can do
    // about it (StartUpFailureHint), and the form goes on with Start
    // disabled, as there is no world to run. A limit the world reached in
    // its first step (TBackEnd::TakeNotice) is shown in a message box too,
    // and the info label notes it.
    void FormCreate();
    // Has the back-end destroy its world, when one exists.
    void FormDestroy();
    // FocalLength := outer width of the form / 10.
    void FormResize();
    // Zooms by 1.03 ^ (WheelDelta / 120) when the viewer has the input focus.
    void FormMouseWheel(tumbler::TShiftState Shift, int WheelDelta, QPoint MousePos, bool& Handled);
    // Gives the viewer the input focus, whatever the button.
    void ViewerMouseDown(tumbler::TMouseButton Button, tumbler::TShiftState Shift, int X, int Y);
    // Orbits the camera when exactly the left button is held, then keeps X, Y.
    void ViewerMouseMove(tumbler::TShiftState Shift, int X, int Y);
    // Start: disables the button, SimTime := cadencer time, enables the cadencer.
    void Button1Click();
    // Steps the clock up to NewTime (ClockProgress), then requests a repaint.
    void GLCadencerProgress(double DeltaTime, double NewTime);
    // Shows the frame rate in the caption and resets the viewer's count.
    void Timer1Timer();

    // The stored position and size of the form's outer (frame) rectangle.
    static constexpr int kFormLeft = 281, kFormTop = 112, kFormWidth = 538, kFormHeight = 490;

  protected:
    void resizeEvent(QResizeEvent* Event) override;
    void moveEvent(QMoveEvent* Event) override;
    void showEvent(QShowEvent* Event) override;
    void wheelEvent(QWheelEvent* Event) override;

  private:
    void BuildControls();
    void BuildScene();
    // The message box of an exception: its message (ExceptionMessageText),
    // then Hint, when there is one, after a blank line.
    void ShowException(const std::string& Message, const std::string& Hint = {});
    // When the back-end has a notice (TBackEnd::TakeNotice): "(simulation
    // limited)" after the info label's text, the notice as its tool tip,
    // and true.
    bool TakeNotice();
    // Once the window first has a frame, sizes the client area so that the
    // frame is kFormWidth x kFormHeight, as stored; later frames and the
    // user's sizes are left alone.
    void KeepStoredOuterSize();

    TBackEnd& FBackEnd;
    TMessageBox FMessageBox;
    int FLastMouseX = 0;
    int FLastMouseY = 0;
    bool FOuterSizeKept = false;
};

} // namespace Unit1
