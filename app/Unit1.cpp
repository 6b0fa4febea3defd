// SPDX-License-Identifier: MIT
#include "app/Unit1.h"

#include "app/FormScene.h"
#include "app/Simulation.h"
#include "loader/GLFileQRN.h"

#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QMoveEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>
#include <exception>

namespace Unit1 {

using namespace tumbler;

void ErrorMessageBox(QWidget* Owner, const QString& Caption, const QString& Text) {
    QMessageBox::critical(Owner, Caption, Text);
}

std::string ExceptionMessageText(const std::string& Message) {
    if (!Message.empty() && static_cast<unsigned char>(Message.back()) > static_cast<unsigned char>('.'))
        return Message + ".";
    return Message;
}

QString FpsCaption(double FramesPerSecond, const QLocale& Locale) {
    // QString::number writes ASCII digits and "." whatever the locale; only
    // the separator is the locale's.
    QString Text = QString::number(FramesPerSecond, 'f', 1);
    Text.replace(QLatin1Char('.'), Locale.decimalPoint());
    return Text + QStringLiteral(" FPS");
}

TForm1::TForm1(TBackEnd& BackEnd, TMessageBox MessageBox, QWidget* Parent)
    : QWidget(Parent), FBackEnd(BackEnd), FMessageBox(MessageBox ? std::move(MessageBox) : ErrorMessageBox) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Form1"));
    QFont Font(QStringLiteral("Arial"));
    Font.setPixelSize(11);
    setFont(Font);
    BuildScene();
    BuildControls();
    // The stored Left, Top, Width and Height, all of the outer (frame)
    // rectangle. Qt places the frame at the position but sizes the client
    // area, whose frame is known only once a window manager has put one
    // around it: until then the client takes the whole size, and
    // KeepStoredOuterSize takes the frame off it when it appears.
    move(kFormLeft, kFormTop);
    resize(kFormWidth, kFormHeight);

    // The qrn format is registered before the first load (idempotent).
    GLFileQRN::Initialization();
    FormCreate();
}

TForm1::~TForm1() {
    GLCadencer->SetEnabled(false);
    Timer1->stop();
    FormDestroy();
    // The viewer and the cadencer refer to the scene, which is a member and
    // goes before the base class frees the child widgets: free them first.
    delete Viewer;
    Viewer = nullptr;
    delete GLCadencer;
    GLCadencer = nullptr;
}

void TForm1::BuildScene() {
    const TFormScene S = BuildFormScene(GLScene, GLMaterialLibrary);
    DCCameraTarget = S.DCCameraTarget;
    GLLightSource1 = S.GLLightSource1;
    GLLightSource2 = S.GLLightSource2;
    GLFreeForm1 = S.GLFreeForm1;
    DCODE1 = S.DCODE1;
    GLCamera1 = S.GLCamera1;
}

void TForm1::BuildControls() {
    auto* Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->setSpacing(0);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(41);
    Layout->addWidget(Panel1);

    Button1 = new QPushButton(QStringLiteral("Start"), Panel1);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(8, 8, 75, 25);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });

    Label1 = new QLabel(QStringLiteral("Info:"), Panel1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(98, 14);
    Label1->adjustSize();

    Viewer = new TGLSceneViewer(this);
    Viewer->setObjectName(QStringLiteral("Viewer"));
    Viewer->Camera = GLCamera1;
    Viewer->Buffer.BackgroundColor = kViewerBackgroundColor;
    Viewer->OnMouseDown = [this](TMouseButton B, TShiftState S, int X, int Y) {
        ViewerMouseDown(B, S, X, Y);
    };
    Viewer->OnMouseMove = [this](TShiftState S, int X, int Y) { ViewerMouseMove(S, X, Y); };
    Layout->addWidget(Viewer, 1);

    GLCadencer = new TQtCadencer(this);
    GLCadencer->setObjectName(QStringLiteral("GLCadencer"));
    GLCadencer->Scene = &GLScene;
    GLCadencer->OnProgress = [this](double DeltaTime, double NewTime) {
        try {
            GLCadencerProgress(DeltaTime, NewTime);
        } catch (const std::exception& E) {
            // An engine failure would recur at every progress: stop the clock
            // and report it once.
            GLCadencer->SetEnabled(false);
            ShowException(E.what());
        }
    };

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    Timer1->start();
}

void TForm1::ShowException(const std::string& Message, const std::string& Hint) {
    QString Text = QString::fromUtf8(ExceptionMessageText(Message).c_str());
    if (!Hint.empty()) Text += QStringLiteral("\n\n") + QString::fromUtf8(Hint.c_str());
    FMessageBox(this, QGuiApplication::applicationDisplayName(), Text);
}

void TForm1::FormCreate() {
    try {
        StartUp(*GLFreeForm1, *DCODE1, FBackEnd, kSceneFileName, [this](const std::string& Caption) {
            Label1->setText(QString::fromUtf8(Caption.c_str()));
            Label1->adjustSize();
        });
    } catch (const std::exception& E) {
        // Without a world Start would run a clock that steps nothing.
        if (!FBackEnd.WorldExists()) Button1->setEnabled(false);
        ShowException(E.what(), StartUpFailureHint(E, QDir::currentPath().toStdString()));
        return;
    }
    // A limit the first step reached is said at once, as a start-up
    // failure is, though the world runs.
    if (TakeNotice()) ShowException(Label1->toolTip().toStdString());
}

bool TForm1::TakeNotice() {
    const std::string Notice = FBackEnd.TakeNotice();
    if (Notice.empty()) return false;
    const QString Limited = QStringLiteral(" (simulation limited)");
    if (!Label1->text().endsWith(Limited)) Label1->setText(Label1->text() + Limited);
    Label1->adjustSize();
    Label1->setToolTip(QString::fromStdString(Notice));
    return true;
}

void TForm1::FormDestroy() {
    // After a failed start-up no world exists and there is nothing to destroy.
    if (FBackEnd.WorldExists()) FBackEnd.Destroy();
}

void TForm1::FormResize() {
    GLCamera1->SetFocalLength(static_cast<float>(frameGeometry().width()) / 10.0f);
    Viewer->update();
}

void TForm1::FormMouseWheel(TShiftState, int WheelDelta, QPoint, bool&) {
    if (!Viewer->hasFocus()) return;
    const float Ratio = std::pow(1.03f, static_cast<float>(WheelDelta) / 120.0f);
    GLCamera1->AdjustDistanceToTarget(Ratio);
    Viewer->update();
}

void TForm1::ViewerMouseDown(TMouseButton, TShiftState, int, int) {
    Viewer->setFocus(Qt::MouseFocusReason);
}

void TForm1::ViewerMouseMove(TShiftState Shift, int X, int Y) {
    if (Shift == ssLeft) {
        GLCamera1->MoveAroundTarget(static_cast<float>(FLastMouseY - Y), static_cast<float>(FLastMouseX - X));
        Viewer->update();
    }
    FLastMouseX = X;
    FLastMouseY = Y;
}

void TForm1::Button1Click() {
    Button1->setEnabled(false);
    SimTime = GLCadencer->CurrentTime();
    GLCadencer->SetEnabled(true);
}

void TForm1::GLCadencerProgress(double, double NewTime) {
    // Steps nothing when start-up failed before a world existed; drops the
    // backlog when the steps cannot keep up (kProgressStepBudget).
    ClockProgress(FBackEnd, *GLCadencer, NewTime);
    // A limit reached while running is noted in the info label, without a
    // message box over the running simulation.
    TakeNotice();
    Viewer->Invalidate();
}

void TForm1::Timer1Timer() {
    setWindowTitle(FpsCaption(Viewer->FramesPerSecond(), QLocale::system()));
    Viewer->ResetPerformanceMonitor();
}

void TForm1::KeepStoredOuterSize() {
    if (FOuterSizeKept || !isVisible()) return;
    const QRect Outer = frameGeometry(), Inner = geometry();
    if (Outer.size() == Inner.size()) return; // no frame (yet)
    FOuterSizeKept = true;
    resize(kFormWidth - (Outer.width() - Inner.width()), kFormHeight - (Outer.height() - Inner.height()));
}

void TForm1::resizeEvent(QResizeEvent* Event) {
    QWidget::resizeEvent(Event);
    KeepStoredOuterSize();
    FormResize();
}

void TForm1::moveEvent(QMoveEvent* Event) {
    QWidget::moveEvent(Event);
    // A window manager's frame shows as a move of the client area.
    KeepStoredOuterSize();
}

void TForm1::showEvent(QShowEvent* Event) {
    QWidget::showEvent(Event);
    KeepStoredOuterSize();
}

namespace {

// The vertical wheel's turn in eighths of a degree (120 a notch away from
// the user). Qt on X11 hands the wheel turned with Alt held on as a
// horizontal one (the axes swapped); it is still the one wheel that zooms.
// A tilt of the wheel, which Alt turns into a vertical event there, does not.
int VerticalWheelDelta(const QWheelEvent& Event) {
    if ((Event.modifiers() & Qt::AltModifier) && QGuiApplication::platformName() == QLatin1String("xcb"))
        return Event.angleDelta().x();
    return Event.angleDelta().y();
}

} // namespace

void TForm1::wheelEvent(QWheelEvent* Event) {
    bool Handled = false;
    FormMouseWheel(ShiftStateOf(Event->buttons(), Event->modifiers()), VerticalWheelDelta(*Event),
                   Event->position().toPoint(), Handled);
    Event->accept();
}

} // namespace Unit1
