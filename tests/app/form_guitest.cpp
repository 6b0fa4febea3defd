// SPDX-License-Identifier: MIT
// The main form under a real X display (run under xvfb-run): components and
// settings, start-up failures shown in message boxes, the clock driven by
// the cadencer, the camera rules, and what the viewer draws.

#include "AppTestSupport.h"
#include "OffscreenPicture.h"
#include "TestBackEnds.h"
#include "app/Simulation.h"
#include "app/Unit1.h"
#include "loader/GLFileQRN.h"
#include "platform/Streams.h"
#include "platform/gl/OffscreenContext.h"
#include "platform/gl/SceneRenderer.h"
#include "platform/scene/BoneMatrices.h"
#include "tests/support/TestApplication.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>

using namespace apptest;
using namespace tumbler;

namespace {

QApplication& App() {
    return testsupport::TestApplication("app_gui_tests", "Tumbler Test");
}

struct TShownMessage {
    QString Caption, Text;
};

class FormTest : public testing::Test {
  protected:
    void SetUp() override {
        App();
        ResetLoaderGlobals();
        Unit1::SimTime = 0;
    }
    void TearDown() override {
        Form.reset();
        NoEngine.Release();
    }

    // Creates the form (FormCreate runs inside) on the recording back-end or
    // Other, and shows it.
    Unit1::TForm1& Open(bool Show = true, Unit1::TBackEnd* Other = nullptr) {
        Unit1::TBackEnd& Used = Other ? *Other : BackEnd;
        Form = std::make_unique<Unit1::TForm1>(Used,
                                               [this](QWidget*, const QString& Caption, const QString& Text) {
                                                   Messages.push_back({Caption, Text});
                                               });
        if (Show) {
            Form->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
        }
        return *Form;
    }

    // The viewer's picture after a repaint.
    QImage Picture() { return Form->Viewer->grabFramebuffer(); }

    TSceneDir Dir;
    TRecordingBackEnd BackEnd;
    TNoEngineBackEnd NoEngine;
    std::vector<TShownMessage> Messages;
    std::unique_ptr<Unit1::TForm1> Form;
};

TAffineVector PositionOf(const TGLBaseSceneObject& O) {
    return {O.Position()[0], O.Position()[1], O.Position()[2]};
}

bool IsBackground(QRgb P) {
    return std::abs(qRed(P) - 183) < 3 && std::abs(qGreen(P) - 183) < 3 && std::abs(qBlue(P) - 183) < 3;
}

// Pixels of Picture, other than the background, for which Test holds.
template <typename F> int CountPixels(const QImage& Picture, F Test) {
    int N = 0;
    for (int Y = 0; Y < Picture.height(); ++Y)
        for (int X = 0; X < Picture.width(); ++X) {
            const QRgb P = Picture.pixel(X, Y);
            if (!IsBackground(P) && Test(qRed(P), qGreen(P), qBlue(P))) ++N;
        }
    return N;
}

} // namespace

TEST_F(FormTest, ComponentsCarryTheirNamesAndSettings) {
    Dir.WriteScene(SceneOf({Meshes(1), Physics({"World"}, {{1, 0, {0}}}).Chunk()}));
    Unit1::TForm1& F = Open(/*Show=*/false);
    EXPECT_EQ(F.objectName(), "Form1");
    EXPECT_STREQ(F.metaObject()->className(), "Unit1::TForm1");
    EXPECT_EQ(F.windowTitle(), "Form1");
    EXPECT_EQ(F.pos(), QPoint(281, 112));
    EXPECT_EQ(F.size(), QSize(538, 490));
    EXPECT_EQ(F.font().family(), "Arial");
    EXPECT_EQ(F.font().pixelSize(), 11);
    F.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&F));

    // Widgets, found by their Qt object names.
    for (const char* Name : {"Panel1", "Button1", "Label1", "Viewer"})
        EXPECT_NE(F.findChild<QWidget*>(Name), nullptr) << Name;
    EXPECT_NE(F.findChild<QObject*>("GLCadencer"), nullptr);
    EXPECT_NE(F.findChild<QObject*>("Timer1"), nullptr);
    EXPECT_EQ(F.Panel1->geometry(), QRect(0, 0, F.width(), 41));
    EXPECT_EQ(F.Button1->text(), "Start");
    EXPECT_EQ(F.Button1->geometry(), QRect(8, 8, 75, 25));
    EXPECT_TRUE(F.Button1->isEnabled());
    EXPECT_EQ(F.Label1->pos(), QPoint(98, 14));
    EXPECT_EQ(F.Label1->text(), "Bodys:1 Geoms:1 Joints:0");
    EXPECT_EQ(F.Viewer->geometry(), QRect(0, 41, F.width(), F.height() - 41));
    EXPECT_EQ(F.Viewer->Camera, F.GLCamera1);
    EXPECT_EQ(F.Viewer->Buffer.BackgroundColor, 12040119u);
    EXPECT_EQ(ColorToVector(F.Viewer->Buffer.BackgroundColor),
              (TVector4f{183 / 255.f, 183 / 255.f, 183 / 255.f, 1}));
    EXPECT_EQ(F.Timer1->interval(), 1000);
    EXPECT_TRUE(F.Timer1->isActive());
    EXPECT_FALSE(F.GLCadencer->Enabled());
    EXPECT_FALSE(F.GLCadencer->TimerActive());
    EXPECT_EQ(F.GLCadencer->Scene, &F.GLScene);
    EXPECT_EQ(F.GLMaterialLibrary.Name, "GLMaterialLibrary");

    // Scene objects: direct children of the root, in order.
    const TGLBaseSceneObject& Root = F.GLScene.Objects();
    const std::pair<const char*, const char*> Expected[] = {
        {"DCCameraTarget", "TGLDummyCube"},   {"GLLightSource1", "TGLLightSource"},
        {"GLLightSource2", "TGLLightSource"}, {"GLFreeForm1", "TGLFreeForm"},
        {"DCODE1", "TGLDummyCube"},           {"GLCamera1", "TGLCamera"}};
    ASSERT_EQ(Root.Count(), 6);
    for (int I = 0; I < 6; ++I) {
        EXPECT_EQ(Root.Children(I).Name, Expected[I].first);
        EXPECT_STREQ(Root.Children(I).ClassName(), Expected[I].second);
    }
    EXPECT_EQ(PositionOf(*F.DCCameraTarget), (TAffineVector{0, 0, 0}));
    EXPECT_EQ(F.DCCameraTarget->CubeSize, 1);
    EXPECT_EQ(F.GLLightSource1->Position(), (TVector4f{100, 80, 60, 1}));
    EXPECT_EQ(F.GLLightSource2->Position(), (TVector4f{-50, -40, -30, 1}));
    for (const TGLLightSource* L : {F.GLLightSource1, F.GLLightSource2}) {
        EXPECT_EQ(L->ConstAttenuation, 1);
        EXPECT_EQ(L->SpotCutOff, 180);
    }
    EXPECT_EQ(F.GLFreeForm1->MaterialLibrary, &F.GLMaterialLibrary);
    EXPECT_EQ(PositionOf(*F.DCODE1), (TAffineVector{0, 0, 0}));
    EXPECT_EQ(F.DCODE1->Count(), 1);
    EXPECT_EQ(PositionOf(*F.GLCamera1), (TAffineVector{15, 2, 13}));
    EXPECT_EQ(F.GLCamera1->Direction(), (TVector4f{0, 1, 0, 0}));
    EXPECT_EQ(F.GLCamera1->Up(), (TVector4f{0, 0, 1, 0}));
    EXPECT_EQ(F.GLCamera1->DepthOfView, 500);
    EXPECT_EQ(F.GLCamera1->TargetObject, F.DCCameraTarget);
    // FormResize ran when the window got its size: 538 / 10.
    EXPECT_FLOAT_EQ(F.GLCamera1->FocalLength(), 53.8f);
    EXPECT_EQ(F.LastMouseX(), 0);
    EXPECT_EQ(F.LastMouseY(), 0);
    EXPECT_TRUE(Messages.empty());
}

TEST_F(FormTest, AMissingSceneIsReportedAndTheWindowGoesOnHarmlessly) {
    Unit1::TForm1& F = Open();
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0].Caption, "Tumbler Test");
    // The message as it is ('"' sorts before '.': no full stop), then the
    // folder looked in and how to put a scene there.
    EXPECT_EQ(
        Messages[0].Text.toStdString(),
        "File not found: \"ode_world_01.qrn\"\n\nThe program loads ode_world_01.qrn from the folder it is "
        "started in: " +
            QDir::currentPath().toStdString() +
            "\nWrite the demo scene there with qrndemo (it writes the scene and its texture), or run \"bash "
            "scripts/run\" in the source tree: it builds the programs, writes the demo scene into "
            "build/release/programs and starts the program there.");
    EXPECT_EQ(F.Label1->text(), "Info:");
    EXPECT_EQ(F.GLFreeForm1->MeshObjects.Count(), 0);
    EXPECT_TRUE(F.isVisible());

    // Without a world there is nothing to start.
    EXPECT_FALSE(F.Button1->isEnabled());
    F.Button1->click();
    EXPECT_FALSE(F.GLCadencer->Enabled());
    EXPECT_EQ(Unit1::SimTime, 0);
    Form.reset(); // closing: no destroy of a world that never existed
    EXPECT_TRUE(BackEnd.Calls.empty());
}

TEST_F(FormTest, ADamagedSceneIsReportedAndWhatWasReadStaysVisible) {
    auto File = SceneOf({Meshes(2), Physics({"World"}, {{1, 0, {0}}}).Chunk()});
    File.ChunkCount = 3;
    Dir.WriteScene(File);
    Unit1::TForm1& F = Open();
    ASSERT_EQ(Messages.size(), 1u);
    // The loader's one text, then where and why it failed.
    const QString End = QString::number(std::filesystem::file_size(Dir.Path() / "ode_world_01.qrn"));
    EXPECT_EQ(Messages[0].Text,
              "Something wrong in GLFileQRN . (GLFileQRN, line 171)\n\nchunk 3 of 3 (header at offset " +
                  End + "), at offset " + End +
                  ": Data runs past the end of the file: 4 bytes needed, 0 left (the file is " + End +
                  " bytes)");
    EXPECT_FALSE(F.Button1->isEnabled());
    EXPECT_TRUE(F.GLFreeForm1->Visible);
    EXPECT_EQ(F.GLFreeForm1->MeshObjects.Count(), 2);
    F.Button1Click();
    F.GLCadencerProgress(0, 1.0);
    Form.reset();
    EXPECT_TRUE(BackEnd.Calls.empty());
}

TEST_F(FormTest, AFailureAfterTheWorldWasMadeLeavesNoPartialWorldAndStartDoesNothing) {
    // Bodies 0 and 1 get their copies (at the origin, where the camera
    // looks, until a step moves them) before body 2 is refused.
    Dir.WriteScene(
        SceneOf({Meshes(1), Physics({"World", "A", "B"}, {{1, 0, {0}}, {1, 1, {0}}, {1, 2, {0}}}).Chunk()}));
    BackEnd.FailAttachBody = 2;
    Unit1::TForm1& F = Open();
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0].Text, "Cannot take body 2.");
    EXPECT_EQ(F.Label1->text(), "Bodys:3 Geoms:3 Joints:0");
    EXPECT_FALSE(BackEnd.WorldExists());
    EXPECT_EQ(F.DCODE1->Count(), 0);
    EXPECT_EQ(CountPixels(Picture(), [](int, int, int) { return true; }), 0); // nothing but the background

    EXPECT_FALSE(F.Button1->isEnabled());
    F.Button1->click();
    EXPECT_FALSE(F.GLCadencer->Enabled());
    // Progress events, should any come, step nothing.
    F.GLCadencerProgress(0, 1.0);
    EXPECT_EQ(BackEnd.Count("Step"), 0);
    EXPECT_EQ(Unit1::SimTime, 0);
    EXPECT_EQ(Messages.size(), 1u);
    BackEnd.Calls.clear();
    Form.reset(); // the world is gone already: nothing to destroy
    EXPECT_TRUE(BackEnd.Calls.empty());
}

TEST_F(FormTest, ALimitTheWorldReachedIsToldAtStartUpAndNotedInTheLabelWhileRunning) {
    Dir.WriteScene(SceneOf({Meshes(1), Physics({"World"}, {{1, 0, {0}}}).Chunk()}));
    BackEnd.Notice = "Too many contacts";
    Unit1::TForm1& F = Open();
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0].Text, "Too many contacts.");
    EXPECT_EQ(F.Label1->text(), "Bodys:1 Geoms:1 Joints:0 (simulation limited)");
    EXPECT_EQ(F.Label1->toolTip(), "Too many contacts");
    EXPECT_TRUE(BackEnd.WorldExists()); // the world runs on

    // Reached while running: no message box over the simulation.
    F.Button1Click();
    BackEnd.Notice = "Too many contacts again";
    F.GLCadencerProgress(0, 0.01);
    EXPECT_EQ(Messages.size(), 1u);
    EXPECT_EQ(F.Label1->text(), "Bodys:1 Geoms:1 Joints:0 (simulation limited)");
    EXPECT_EQ(F.Label1->toolTip(), "Too many contacts again");
    EXPECT_GT(BackEnd.Count("Step"), 1);
}

TEST_F(FormTest, StartRunsTheClockFromTheCadencerWithARepaintPerProgress) {
    Dir.WriteScene(SceneOf({Meshes(1), Physics({"World", "Box"}, {{1, 0, {0}}, {1, 1, {0}}}).Chunk()}));
    Unit1::TForm1& F = Open();
    EXPECT_EQ(BackEnd.Count("Step"), 1);
    EXPECT_DOUBLE_EQ(Unit1::SimTime, BackEnd.Increment);

    // Each progress event steps up to newTime and requests one repaint.
    int Events = 0;
    auto Inner = F.GLCadencer->OnProgress;
    F.GLCadencer->OnProgress = [&](double Delta, double NewTime) {
        ++Events;
        Inner(Delta, NewTime);
        EXPECT_GE(Unit1::SimTime, NewTime);
        EXPECT_LT(Unit1::SimTime, NewTime + BackEnd.Increment);
    };
    const uint64_t Before = F.Viewer->InvalidateCount();
    F.Button1->click();
    EXPECT_FALSE(F.Button1->isEnabled());
    EXPECT_TRUE(F.GLCadencer->Enabled());
    EXPECT_EQ(Unit1::SimTime, 0); // the cadencer had not progressed before Start
    EXPECT_TRUE(QTest::qWaitFor([&] { return Events > 1; }, 5000));
    EXPECT_EQ(F.Viewer->InvalidateCount() - Before, static_cast<uint64_t>(Events));
    EXPECT_GT(BackEnd.Count("Step"), 1);

    // newTime equal to SimTime: no step, still a repaint.
    F.GLCadencer->SetEnabled(false);
    const int Steps = BackEnd.Count("Step");
    const uint64_t Invalidated = F.Viewer->InvalidateCount();
    F.GLCadencerProgress(0, Unit1::SimTime);
    EXPECT_EQ(BackEnd.Count("Step"), Steps);
    EXPECT_EQ(F.Viewer->InvalidateCount(), Invalidated + 1);
}

TEST_F(FormTest, ClosingDestroysTheWorldWhileTheCopiesStillExist) {
    Dir.WriteScene(SceneOf({Meshes(1), Physics({"A", "B"}, {{1, 0, {0}}, {1, 1, {0}}}).Chunk()}));
    Unit1::TForm1& F = Open();
    int CopiesAtDestroy = -1;
    BackEnd.OnDestroy = [&] { CopiesAtDestroy = F.DCODE1->Count(); };
    BackEnd.Calls.clear();
    Form.reset();
    EXPECT_EQ(BackEnd.Calls, (std::vector<std::string>{"Destroy"}));
    EXPECT_EQ(CopiesAtDestroy, 2);
}

TEST_F(FormTest, OrbitOnlyWithExactlyTheLeftButtonAndTheLastPositionAlwaysFollows) {
    Unit1::TForm1& F = Open();
    struct TCase {
        TShiftState Shift;
        bool Orbits;
    } Cases[] = {{ssLeft, true},
                 {ssLeft | ssCtrl, false},
                 {ssLeft | ssShift, false},
                 {ssLeft | ssAlt, false},
                 {ssLeft | ssRight, false},
                 {ssLeft | ssDouble, false},
                 {ssRight, false},
                 {0, false}};
    int X = 10, Y = 20;
    for (const TCase& C : Cases) {
        TGLCamera Expected; // the same camera, orbited by hand when the rule says so
        Expected.SetPosition(F.GLCamera1->Position()[0], F.GLCamera1->Position()[1],
                             F.GLCamera1->Position()[2]);
        Expected.SetUp(0, 0, 1);
        Expected.TargetObject = F.DCCameraTarget;
        const int LastX = F.LastMouseX(), LastY = F.LastMouseY();
        X += 7;
        Y -= 3;
        if (C.Orbits) Expected.MoveAroundTarget(static_cast<float>(LastY - Y), static_cast<float>(LastX - X));
        F.ViewerMouseMove(C.Shift, X, Y);
        EXPECT_EQ(PositionOf(*F.GLCamera1), PositionOf(Expected)) << C.Shift;
        EXPECT_EQ(F.LastMouseX(), X);
        EXPECT_EQ(F.LastMouseY(), Y);
    }
}

TEST_F(FormTest, MouseEventsOverTheViewerReachTheHandlers) {
    Unit1::TForm1& F = Open();
    const TAffineVector Start = PositionOf(*F.GLCamera1);
    // A move with the left button and Ctrl: no orbit, but the position is kept.
    QMouseEvent CtrlDrag(QEvent::MouseMove, QPointF(40, 50), F.Viewer->mapToGlobal(QPointF(40, 50)),
                         Qt::NoButton, Qt::LeftButton, Qt::ControlModifier);
    QApplication::sendEvent(F.Viewer, &CtrlDrag);
    EXPECT_EQ(PositionOf(*F.GLCamera1), Start);
    EXPECT_EQ(F.LastMouseX(), 40);
    EXPECT_EQ(F.LastMouseY(), 50);
    // Releasing Ctrl mid-drag orbits from there, without a jump.
    QMouseEvent Drag(QEvent::MouseMove, QPointF(41, 50), F.Viewer->mapToGlobal(QPointF(41, 50)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(F.Viewer, &Drag);
    TGLCamera Expected;
    Expected.SetPosition(Start[0], Start[1], Start[2]);
    Expected.SetUp(0, 0, 1);
    Expected.TargetObject = F.DCCameraTarget;
    Expected.MoveAroundTarget(0, -1);
    EXPECT_EQ(PositionOf(*F.GLCamera1), PositionOf(Expected));
}

TEST_F(FormTest, TheWheelZoomsOnlyWhenTheViewerHasTheFocusWhateverKeysAreHeld) {
    // A scene that starts: Start, the first control, is enabled and takes the focus.
    Dir.WriteScene(SceneOf({Meshes(1), Physics({"World"}, {{1, 0, {0}}}).Chunk()}));
    Unit1::TForm1& F = Open();
    F.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&F));
    // Wheel events from the window system that the viewer or a button
    // ignores go on to the form; Qt does not pass on synthesized ones, so
    // the test gives them to the form itself.
    const auto Wheel = [&](QPoint Angle, Qt::KeyboardModifiers Keys) {
        QWheelEvent E(QPointF(100, 100), F.mapToGlobal(QPointF(100, 100)), QPoint(), Angle, Qt::NoButton,
                      Keys, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&F, &E);
    };
    const float D0 = F.GLCamera1->DistanceToTarget();
    EXPECT_TRUE(F.Button1->hasFocus()); // the first control takes the focus; the viewer only on a click
    Wheel(QPoint(0, 120), Qt::NoModifier);
    EXPECT_EQ(F.GLCamera1->DistanceToTarget(), D0);

    QTest::mouseClick(F.Viewer, Qt::RightButton, Qt::NoModifier, QPoint(5, 5)); // any button gives the focus
    ASSERT_TRUE(F.Viewer->hasFocus());
    // Angles as Qt on X11 delivers them: the wheel turned with Alt held
    // comes as a horizontal one, and a tilt of the wheel with Alt as a
    // vertical one.
    struct TCase {
        const char* Name;
        QPoint Angle;
        Qt::KeyboardModifiers Keys;
        float Ratio;
    } Cases[] = {
        {"one notch away", {0, 120}, Qt::NoModifier, 1.03f},
        {"two notches", {0, 240}, Qt::NoModifier, 1.03f * 1.03f},
        {"half a notch", {0, 60}, Qt::NoModifier, std::sqrt(1.03f)},
        {"one notch towards", {0, -120}, Qt::NoModifier, 1 / 1.03f},
        {"with Shift", {0, 120}, Qt::ShiftModifier, 1.03f},
        {"with Ctrl", {0, -120}, Qt::ControlModifier, 1 / 1.03f},
        {"with Alt", {120, 0}, Qt::AltModifier, 1.03f},
        {"with Alt and Ctrl", {-120, 0}, Qt::AltModifier | Qt::ControlModifier, 1 / 1.03f},
        {"a tilt", {120, 0}, Qt::NoModifier, 1},
        {"a tilt with Alt", {0, 120}, Qt::AltModifier, 1},
    };
    for (const TCase& C : Cases) {
        const float Before = F.GLCamera1->DistanceToTarget();
        Wheel(C.Angle, C.Keys);
        EXPECT_NEAR(F.GLCamera1->DistanceToTarget() / Before, C.Ratio, 1e-5) << C.Name;
    }
}

// Under a window manager the frame is part of the stored size: the outer
// rectangle is 538 x 490 and the focal length a tenth of its width. (Without
// one the client area is the whole window.)
TEST_F(FormTest, TheStoredPositionAndSizeAreTheOuterOnes) {
    Unit1::TForm1& F = Open();
    // A window manager frames the window after it is shown.
    EXPECT_TRUE(QTest::qWaitFor([&] { return F.frameGeometry().size() == QSize(538, 490); }, 5000));
    EXPECT_EQ(F.frameGeometry().size(), QSize(538, 490));
    EXPECT_EQ(F.frameGeometry().topLeft(), QPoint(281, 112));
    EXPECT_FLOAT_EQ(F.GLCamera1->FocalLength(), 53.8f);
    // A size the user gives afterwards is kept, frame and all.
    F.resize(600, 400);
    EXPECT_TRUE(QTest::qWaitFor([&] { return F.size() == QSize(600, 400); }, 5000));
    EXPECT_EQ(F.size(), QSize(600, 400));
    EXPECT_FLOAT_EQ(F.GLCamera1->FocalLength(), static_cast<float>(F.frameGeometry().width()) / 10);
}

TEST_F(FormTest, ResizingSetsTheFocalLengthToATenthOfTheWidth) {
    Unit1::TForm1& F = Open();
    for (int W : {700, 538, 5}) {
        const int Previous = F.frameGeometry().width();
        F.resize(W, 400);
        // Each size differs from the one before (the smallest is clamped).
        EXPECT_TRUE(QTest::qWaitFor([&] { return F.frameGeometry().width() != Previous; }, 2000)) << W;
        EXPECT_FLOAT_EQ(F.GLCamera1->FocalLength(), static_cast<float>(F.frameGeometry().width()) / 10) << W;
    }
}

TEST_F(FormTest, TheTimerShowsTheFrameRateAndStartsANewCount) {
    Unit1::TForm1& F = Open();
    F.Viewer->update();
    EXPECT_TRUE(QTest::qWaitFor([&] { return F.Viewer->FrameCount() > 0; }, 5000));
    F.Timer1Timer();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+[^\\d ]\\d FPS$")).match(F.windowTitle()).hasMatch())
        << F.windowTitle().toStdString();
    EXPECT_EQ(F.Viewer->FrameCount(), 0);
}

TEST_F(FormTest, CopiesAreDrawnLitWithTheLibraryMaterialOrTheDefaultOne) {
    // One copy of a cube of side 3 at the origin, the point the camera looks at.
    Dir.WriteScene(SceneOf({Meshes(3), Physics({"A"}, {{1, 0, {2}}}).Chunk()}));
    Unit1::TForm1& F = Open();
    const QPoint Centre(F.Viewer->width() / 2, F.Viewer->height() / 2);

    // "Red" is not in the library: the default material, a grey.
    QImage Shot = Picture();
    QRgb P = Shot.pixel(Centre);
    EXPECT_FALSE(IsBackground(P));
    EXPECT_LT(std::abs(qRed(P) - qGreen(P)), 8);
    EXPECT_LT(std::abs(qGreen(P) - qBlue(P)), 8);

    TGLLibMaterial& Red = F.GLMaterialLibrary.Materials.Add();
    Red.Name = "Red";
    Red.Material.FrontProperties.Diffuse = {0.1f, 0.9f, 0.1f, 1};
    Red.Material.FrontProperties.Ambient = {0.05f, 0.3f, 0.05f, 1};
    Shot = Picture();
    P = Shot.pixel(Centre);
    EXPECT_GT(qGreen(P), qRed(P) + 60);
    EXPECT_GT(qGreen(P), qBlue(P) + 60);
    // Lit: the faces in view differ in brightness.
    int Darkest = 255, Brightest = 0;
    for (int Y = 0; Y < Shot.height(); ++Y)
        for (int X = 0; X < Shot.width(); ++X) {
            const QRgb Q = Shot.pixel(X, Y);
            if (IsBackground(Q)) continue;
            Darkest = std::min(Darkest, qGreen(Q));
            Brightest = std::max(Brightest, qGreen(Q));
        }
    EXPECT_GT(Brightest - Darkest, 20);
}

TEST_F(FormTest, AnEnabledTextureOfTheLibraryMaterialIsDrawn) {
    Dir.WriteScene(SceneOf({Meshes(3), Physics({"A"}, {{1, 0, {2}}}).Chunk()}));
    Unit1::TForm1& F = Open();
    // An image whose left half is red and right half blue, on white.
    TGLLibMaterial& Red = F.GLMaterialLibrary.Materials.Add();
    Red.Name = "Red";
    Red.Material.FrontProperties.Diffuse = {1, 1, 1, 1};
    TGLTexture& T = Red.Material.Texture;
    T.ImageWidth = 8;
    T.ImageHeight = 8;
    std::vector<uint8_t> Pixels;
    for (int Y = 0; Y < 8; ++Y)
        for (int X = 0; X < 8; ++X) {
            const bool Left = X < 4;
            Pixels.insert(Pixels.end(), {uint8_t(Left ? 230 : 20), 20, uint8_t(Left ? 20 : 230), 255});
        }
    T.ImageRGBA = std::move(Pixels);
    T.TextureMode = 1; // modulate
    const auto Reds = [](int R, int G, int B) { return R > G + 60 && R > B + 60; };
    const auto Blues = [](int R, int G, int B) { return B > R + 60 && B > G + 60; };

    T.Disabled = true;
    QImage Shot = Picture();
    EXPECT_EQ(CountPixels(Shot, Reds), 0);
    EXPECT_EQ(F.Viewer->Renderer()->Stats().Textures, 0);

    T.Disabled = false;
    Shot = Picture();
    EXPECT_GT(CountPixels(Shot, Reds), 100);
    EXPECT_GT(CountPixels(Shot, Blues), 100);
    EXPECT_EQ(F.Viewer->Renderer()->Stats().Textures, 1);
}

TEST_F(FormTest, CopiesOfOneMeshShareOneUploadAcrossFrames) {
    std::vector<std::string> Names(300, "Box");
    std::vector<TGeomSpec> Geoms;
    for (int I = 0; I < 300; ++I)
        Geoms.push_back({1, I, {0}});
    Dir.WriteScene(SceneOf({Meshes(1), Physics(Names, Geoms).Chunk()}));
    Unit1::TForm1& F = Open();
    ASSERT_EQ(F.DCODE1->Count(), 300);
    Picture();
    ASSERT_NE(F.Viewer->Renderer(), nullptr);
    const auto First = F.Viewer->Renderer()->Stats();
    EXPECT_EQ(First.DrawnComponents, 300);
    EXPECT_EQ(First.GpuMeshes, 1);
    EXPECT_EQ(First.GpuBytes, 36 * sizeof(TBatchCorner));
    Picture();
    const auto Second = F.Viewer->Renderer()->Stats();
    EXPECT_EQ(Second.Uploads, First.Uploads);
    EXPECT_EQ(Second.DrawnComponents, 300);

    // A changed copy (announced by StructureChanged) gets a buffer of its own.
    auto& Changed = dynamic_cast<TGLFreeForm&>(F.DCODE1->Children(0));
    for (auto& V : Changed.MeshObjects.Items(0).Vertices.Items())
        V[2] += 1;
    Changed.StructureChanged();
    Picture();
    EXPECT_EQ(F.Viewer->Renderer()->Stats().GpuMeshes, 2);
    EXPECT_EQ(F.Viewer->Renderer()->Stats().Uploads, First.Uploads + 1);
    // What nothing draws any more is freed.
    F.DCODE1->Visible = false;
    Picture();
    EXPECT_EQ(F.Viewer->Renderer()->Stats().GpuMeshes, 0);
    EXPECT_EQ(F.Viewer->Renderer()->Stats().DrawnComponents, 0);
}

TEST_F(FormTest, TheDemoSceneShowsItsColouredBoxes) {
    demoscene::WriteDemoScene("ode_world_01.qrn");
    Unit1::TForm1& F = Open(true, &NoEngine);
    EXPECT_TRUE(Messages.empty());
    EXPECT_EQ(F.DCODE1->Count(), 37); // the ground and 36 boxes
    const QImage Shot = Picture();
    // Boxes of equal size and material share their GPU copy.
    std::set<uint64_t> Distinct;
    for (int I = 0; I < F.GLFreeForm1->MeshObjects.Count(); ++I)
        Distinct.insert(BuildMeshBatch(F.GLFreeForm1->MeshObjects.Items(I)).Hash());
    EXPECT_LT(Distinct.size(), 37u);
    EXPECT_EQ(F.Viewer->Renderer()->Stats().GpuMeshes, static_cast<int>(Distinct.size()));
    const int Total = Shot.width() * Shot.height();
    EXPECT_GT(CountPixels(Shot, [](int, int, int) { return true; }), Total / 4);
    // Materials come from the library once the file's material chunk is
    // read; until then the default grey is drawn.
    if (F.GLMaterialLibrary.Materials.Count() > 0) {
        EXPECT_GT(CountPixels(Shot, [](int R, int G, int B) { return R > G + 60 && R > B + 60; }), 50); // red
        EXPECT_GT(CountPixels(Shot, [](int R, int G, int B) { return B > R + 60 && B > G + 30; }),
                  50); // blue
    }
}

namespace {

// Pixels of A and B (the same size) whose colours differ by more than
// Tolerance in some channel, and the largest difference of any channel.
struct TPictureDifference {
    int Pixels = 0;
    int Largest = 0;
};
TPictureDifference Difference(const QImage& A, const QImage& B, int Tolerance) {
    TPictureDifference D;
    for (int Y = 0; Y < A.height(); ++Y)
        for (int X = 0; X < A.width(); ++X) {
            const QRgb P = A.pixel(X, Y), Q = B.pixel(X, Y);
            const int Most = std::max({std::abs(qRed(P) - qRed(Q)), std::abs(qGreen(P) - qGreen(Q)),
                                       std::abs(qBlue(P) - qBlue(Q))});
            D.Largest = std::max(D.Largest, Most);
            if (Most > Tolerance) ++D.Pixels;
        }
    return D;
}

} // namespace

// The offscreen context on EGL's surfaceless platform and the viewer's
// window context under the X server both draw through Mesa here (llvmpipe):
// the same renderer over the same scene gives the same picture. The
// tolerance stated for the two paths: every channel of every pixel within 2
// levels (rounding in the rasteriser may differ between the two drivers'
// set-ups); on this machine they agree exactly.
TEST_F(FormTest, TheOffscreenContextDrawsTheViewersPixels) {
    demoscene::WriteDemoScene("ode_world_01.qrn");
    Unit1::TForm1& F = Open(true, &NoEngine);
    const QImage Shot = Picture().convertToFormat(QImage::Format_RGBA8888);
    // The window's context leaves the thread before EGL takes it.
    F.Viewer->doneCurrent();
    TOffscreenContext Context(Shot.width(), Shot.height());
    const TRgbaPicture Offscreen = DrawOffscreen(Context, *F.GLCamera1);
    Context.DoneCurrent();
    const QImage Drawn =
        QImage(Offscreen.Pixels.data(), Offscreen.Width, Offscreen.Height, QImage::Format_RGBA8888).copy();
    const TPictureDifference D = Difference(Shot, Drawn, 2);
    EXPECT_EQ(D.Pixels, 0) << "largest channel difference " << D.Largest;
    std::printf("offscreen against window: %d pixels differ by more than 2, largest difference %d\n",
                D.Pixels, D.Largest);
    // Not a blank pair: the boxes are there in both.
    EXPECT_GT(CountPixels(Drawn, [](int R, int G, int B) { return R > G + 60 && R > B + 60; }), 50);
}

TEST_F(FormTest, StreamedDrawingGivesThePictureOfCopyByCopyDrawing) {
    // Piles of 1, 7 and 1,000 unit boxes at their initial poses over the
    // ground, in six colours and a textured crate, or without the material
    // chunk (the default material everywhere).
    struct TCase {
        int Boxes;
        bool Materials;
    } Cases[] = {{1, true}, {7, true}, {1000, true}, {1, false}, {7, false}, {1000, false}};
    for (const TCase& C : Cases) {
        SCOPED_TRACE(testing::Message() << C.Boxes << " boxes, materials " << C.Materials);
        Form.reset();
        NoEngine.Release();
        ResetLoaderGlobals();
        qrnwriter::TQrnFile File = demoscene::BuildPileScene(C.Boxes);
        if (!C.Materials) File.Chunks.erase(File.Chunks.begin()); // "MAL1" comes first
        Dir.WriteScene(File);
        Dir.Write(demoscene::kTextureFileName, demoscene::CrateTexturePng());
        Unit1::TForm1& F = Open(true, &NoEngine);
        ASSERT_TRUE(Messages.empty());
        ASSERT_EQ(F.DCODE1->Count(), C.Boxes + 1);

        Picture(); // the renderer exists after the first frame
        TSceneRenderer& Renderer = *F.Viewer->Renderer();
        Renderer.SetDrawPath(TSceneRenderer::TDrawPath::CopyByCopy);
        const QImage Reference = Picture();
        const auto CopyStats = Renderer.Stats();
        Renderer.SetDrawPath(TSceneRenderer::TDrawPath::Streamed);
        const QImage Streamed = Picture();
        const auto StreamStats = Renderer.Stats();

        EXPECT_EQ(CopyStats.StreamedCopies, 0);
        EXPECT_EQ(CopyStats.DrawCalls, C.Boxes + 1);
        EXPECT_EQ(StreamStats.StreamedCopies, C.Boxes + 1);
        EXPECT_EQ(StreamStats.StreamBytes, static_cast<size_t>(C.Boxes + 1) * 36 * sizeof(TBatchCorner));
        // One call per material drawn: the ground's and up to seven on the boxes.
        EXPECT_EQ(StreamStats.DrawCalls, C.Materials ? 1 + std::min(C.Boxes, 7) : 1);
        // The same picture, but for rounding: the corners are moved by the
        // same matrices on the CPU instead of in OpenGL, so shades may differ
        // by a level or two, and a pixel whose centre lies on an edge may
        // fall to the other side (seven of the 240,000 with 1,000 boxes).
        const TPictureDifference D = Difference(Reference, Streamed, 2);
        EXPECT_LE(D.Pixels, Streamed.width() * Streamed.height() / 10000)
            << "largest difference " << D.Largest;
        EXPECT_GT(CountPixels(Streamed, [](int, int, int) { return true; }),
                  Streamed.width() * Streamed.height() / 10);
    }
}

TEST_F(FormTest, AFrameWithABlendingMaterialIsDrawnCopyByCopyInSceneOrder) {
    Dir.WriteScene(demoscene::BuildPileScene(20));
    Dir.Write(demoscene::kTextureFileName, demoscene::CrateTexturePng());
    Unit1::TForm1& F = Open(true, &NoEngine);
    Picture();
    EXPECT_EQ(F.Viewer->Renderer()->Stats().StreamedCopies, 21);
    TGLLibMaterial* Blue = F.GLMaterialLibrary.Materials.GetLibMaterialByName("Blue");
    ASSERT_NE(Blue, nullptr);
    Blue->Material.BlendingMode = 1;
    Blue->Material.FrontProperties.Diffuse[3] = 0.5f;
    const QImage Blended = Picture();
    EXPECT_EQ(F.Viewer->Renderer()->Stats().StreamedCopies, 0);
    EXPECT_EQ(F.Viewer->Renderer()->Stats().DrawCalls, 21);
    F.Viewer->Renderer()->SetDrawPath(TSceneRenderer::TDrawPath::CopyByCopy);
    EXPECT_EQ(Difference(Blended, Picture(), 0).Pixels, 0);
}

// A two-bone arm in the plane z = 0, seen from straight above: bone 1 turns
// a quarter about z in frame 1. Each picture shows the arm where the bone
// matrices put it, and only a new frame uploads the arm again.
TEST_F(FormTest, ASkinnedActorIsDrawnInThePoseOfItsFrame) {
    Unit1::TForm1& F = Open();
    F.GLFreeForm1->Visible = false;
    F.DCODE1->Visible = false;
    F.GLCamera1->SetPosition(0, 0, 20);
    F.GLCamera1->SetUp(0, 1, 0);
    TGLLibMaterial& Red = F.GLMaterialLibrary.Materials.Add();
    Red.Name = "Red";
    Red.Material.FrontProperties.Diffuse = {0.9f, 0.1f, 0.1f, 1};
    Red.Material.FrontProperties.Ambient = {0.5f, 0.05f, 0.05f, 1};

    qrnwriter::TSkeletonChunk Skeleton;
    Skeleton.Bones = {{0, -1, "upper"}, {1, 0, "lower"}};
    qrnwriter::TMeshGroupRecord Arm;
    Arm.MeshName = "arm";
    Arm.BoneCount = 2;
    Arm.Vertices = {{0, 0, 0}, {1, 0, 0}, {1, 0.5f, 0}, {0, 0.5f, 0},
                    {1, 0, 0}, {3, 0, 0}, {3, 0.5f, 0}, {1, 0.5f, 0}};
    Arm.BoneIndices = {0, 0, 0, 0, 1, 1, 1, 1};
    qrnwriter::TFaceGroupRecord Faces;
    Faces.MaterialName = "Red";
    Faces.VertexIndices = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
    Arm.FaceGroups = {Faces};
    qrnwriter::TAnimationRecord Bend;
    Bend.Name = "bend";
    Bend.FrameCount = 2;
    Bend.Keys = {{{0, 0, 0}, {0, 0, 0}},
                 {{1, 0, 0}, {0, 0, 0}},
                 {{0, 0, 0}, {0, 0, 0}},
                 {{1, 0, 0}, {0, 0, 1.5707963f}}};
    TGLActor& Actor = F.GLScene.Objects().AddNewChild<TGLActor>();
    Actor.MaterialLibrary = &F.GLMaterialLibrary;
    {
        const qrnwriter::TByteVector Bytes =
            SceneOf({Skeleton.Chunk(), qrnwriter::MeshChunk({Arm}), qrnwriter::AnimationChunk({Bend})})
                .Build();
        TMemoryStream Stream(Bytes);
        GLFileQRN::TGLQRNVectorFile Format(&Actor);
        Format.LoadFromStream(Stream);
    }
    ASSERT_EQ(Actor.FrameCount(), 2);

    const auto Reds = [](int R, int G, int B) { return R > G + 60 && R > B + 60; };
    // Whether the picture is red around the world point P.
    const auto RedAt = [&](const QImage& Shot, const TAffineVector& P) {
        const TMatrix4f M = MatrixMultiply(F.GLCamera1->ViewMatrix(),
                                           F.GLCamera1->ProjectionMatrix(Shot.width(), Shot.height()));
        const TVector4f Row{P[0], P[1], P[2], 1};
        TVector4f Clip{};
        for (int C = 0; C < 4; ++C)
            for (int K = 0; K < 4; ++K)
                Clip[C] += Row[K] * M[K][C];
        const int X = static_cast<int>((Clip[0] / Clip[3] + 1) / 2 * Shot.width());
        const int Y = static_cast<int>((1 - Clip[1] / Clip[3]) / 2 * Shot.height());
        int N = 0;
        for (int Dy = -1; Dy <= 1; ++Dy)
            for (int Dx = -1; Dx <= 1; ++Dx) {
                const QRgb Q = Shot.pixel(std::clamp(X + Dx, 0, Shot.width() - 1),
                                          std::clamp(Y + Dy, 0, Shot.height() - 1));
                N += Reds(qRed(Q), qGreen(Q), qBlue(Q));
            }
        return N == 9;
    };
    const TAffineVector Hand{2.5f, 0.25f, 0};     // on bone 1 in the stored pose
    const TAffineVector Shoulder{0.5f, 0.25f, 0}; // on bone 0, which stays

    Actor.SetCurrentFrame(0);
    const QImage Straight = Picture();
    // Where bone 1's matrices send the hand: out of the rest pose, into frame 1's.
    const TMatrix4f Rest = Actor.Skeleton.RootBones.Items(0).Items(0).GlobalMatrix();
    Actor.SetCurrentFrame(1);
    const TMatrix4f Turned = Actor.Skeleton.RootBones.Items(0).Items(0).GlobalMatrix();
    const TAffineVector Moved = TransformPoint(TransformPoint(Hand, InvertMatrix(Rest)), Turned);
    EXPECT_NEAR(Moved[0], 0.75f, 1e-5f);
    EXPECT_NEAR(Moved[1], 1.5f, 1e-5f);
    const auto Before = F.Viewer->Renderer()->Stats();
    const QImage Bent = Picture();
    const auto After = F.Viewer->Renderer()->Stats();

    EXPECT_NE(Straight, Bent);
    EXPECT_TRUE(RedAt(Straight, Hand));
    EXPECT_FALSE(RedAt(Straight, Moved));
    EXPECT_FALSE(RedAt(Bent, Hand));
    EXPECT_TRUE(RedAt(Bent, Moved));
    EXPECT_TRUE(RedAt(Straight, Shoulder));
    EXPECT_TRUE(RedAt(Bent, Shoulder));
    EXPECT_EQ(After.Uploads, Before.Uploads + 1); // the arm, once for the new frame

    // The same frame again changes nothing and uploads nothing.
    Actor.SetCurrentFrame(1);
    Picture();
    EXPECT_EQ(F.Viewer->Renderer()->Stats().Uploads, After.Uploads);
}

TEST(FormTextTest, AFullStopIsAddedOnlyAfterACharacterThatSortsAfterIt) {
    const std::pair<std::string, std::string> Cases[] = {{"Bad thing", "Bad thing."},
                                                         {"Done.", "Done."},
                                                         {"(x, line 1)", "(x, line 1)"},
                                                         {"\"a\"", "\"a\""},
                                                         {"a/", "a/."},
                                                         {"a-", "a-"},
                                                         {"", ""},
                                                         {"caf\xC3\xA9", "caf\xC3\xA9."}};
    for (const auto& [In, Out] : Cases)
        EXPECT_EQ(Unit1::ExceptionMessageText(In), Out) << In;
}

TEST(FormTextTest, TheFrameRateHasAsciiDigitsTheLocaleDecimalSeparatorAndNoGrouping) {
    const struct {
        QLocale Locale;
        double Fps;
        QString Caption;
    } Cases[] = {
        {QLocale(QLocale::German), 12.46, "12,5 FPS"},
        {QLocale(QLocale::English), 12.46, "12.5 FPS"},
        {QLocale(QLocale::English), 1234.56, "1234.6 FPS"},
        {QLocale(QLocale::C), 0, "0.0 FPS"},
        // Locales with digits of their own: the separator only.
        {QLocale(QLocale::Arabic, QLocale::Egypt), 1.94, QStringLiteral("1\u066B9 FPS")},
        {QLocale(QLocale::Persian, QLocale::Iran), 1234.56, QStringLiteral("1234\u066B6 FPS")},
        {QLocale(QLocale::Bengali, QLocale::Bangladesh), 60.04, "60.0 FPS"},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(Unit1::FpsCaption(C.Fps, C.Locale), C.Caption) << C.Locale.name().toStdString();
}
