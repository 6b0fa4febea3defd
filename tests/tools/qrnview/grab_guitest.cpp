// SPDX-License-Identifier: MIT
// Reaching into qrnview's running world under a real X display: a Ctrl +
// left drag pulls the box under the cursor after it, the ground refuses;
// boxes thrown and dropped join the world and the outline, Reset removes
// them, and Save as keeps them in a new file.

#include "app/Simulation.h"
#include "app/VectorMaths.h"
#include "loader/GLFileQRN.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestApplication.h"
#include "tools/demoscene/DemoScene.h"
#include "tools/qrnview/ViewerWindow.h"

#include <QApplication>
#include <QLabel>
#include <QStatusBar>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>

using namespace tumbler;
using qrnview::TViewerWindow;

namespace {

QApplication& App() {
    return testsupport::TestApplication("qrnview_gui_tests");
}

// The pixel of the view where Camera shows the world point P.
QPoint Project(const TGLCamera& Camera, const TAffineVector& P, int Width, int Height) {
    const TMatrix4f V = Camera.ViewMatrix(), Pr = Camera.ProjectionMatrix(Width, Height);
    float Eye[4], Clip[4];
    for (size_t C = 0; C < 4; ++C)
        Eye[C] = P[0] * V[0][C] + P[1] * V[1][C] + P[2] * V[2][C] + V[3][C];
    for (size_t C = 0; C < 4; ++C)
        Clip[C] = Eye[0] * Pr[0][C] + Eye[1] * Pr[1][C] + Eye[2] * Pr[2][C] + Eye[3] * Pr[3][C];
    return {static_cast<int>(std::lround((Clip[0] / Clip[3] + 1) / 2 * Width - 0.5)),
            static_cast<int>(std::lround((1 - Clip[1] / Clip[3]) / 2 * Height - 0.5))};
}

TAffineVector Centre(const Unit1::TBackEnd& B, int Box) {
    return Unit1::TranslationOf(B.BoxMatrix(Box));
}

class GrabViewerTest : public testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        App();
        apptest::ResetLoaderGlobals();
        Unit1::SimTime = 0;
        demoscene::WriteDemoScene(Demo);
        Window = std::make_unique<TViewerWindow>(QString::fromStdString(Dir.File("settings.ini")));
        Window->resize(1000, 700);
        Window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
        ASSERT_TRUE(Window->OpenFile(QString::fromStdString(Demo)));
        ASSERT_TRUE(Window->SetEngine(GetParam()));
    }
    void TearDown() override { Window.reset(); }

    QPoint PixelOf(const TAffineVector& P) const {
        return Project(Window->Sandbox().Camera(), P, Window->Viewer->width(), Window->Viewer->height());
    }
    QTreeWidgetItem* Section(const char* Name) const {
        return Window->Outline->findItems(QString::fromLatin1(Name), Qt::MatchExactly).front();
    }

    testsupport::TTempDir Dir{"qrnview_grab"};
    const std::string Demo = Dir.File("ode_world_01.qrn");
    std::unique_ptr<TViewerWindow> Window;
};

// The box in the middle of the top layer, dragged to the right and up with
// the mouse: its held point ends under the cursor, at the depth it was
// grabbed at. Ctrl + click on the ground holds nothing.
TEST_P(GrabViewerTest, CtrlDragPullsTheBoxUnderTheCursorAfterIt) {
    const Unit1::TBackEnd& B = *Window->Sandbox().BackEnd();
    // The dynamic box nearest the camera's target: surely in view.
    int Box = -1;
    for (int I = 0; I < B.BoxCount(); ++I)
        if (B.BoxMass(I) > 0 && (Box < 0 || Centre(B, I)[2] > Centre(B, Box)[2])) Box = I;
    ASSERT_GE(Box, 0);
    const TAffineVector Start = Centre(B, Box);
    const QPoint From = PixelOf(Start);
    QTest::mousePress(Window->Viewer, Qt::LeftButton, Qt::ControlModifier, From);
    ASSERT_TRUE(Window->Sandbox().Grab().Active());
    EXPECT_EQ(Window->Sandbox().Grab().Box(), Box);
    const QPoint To = From + QPoint(120, -80);
    QTest::mouseMove(Window->Viewer, To);
    for (int I = 0; I < 150; ++I)
        Window->Sandbox().Step();
    const QPoint Now = PixelOf(Window->Sandbox().Grab().HeldPoint(B));
    EXPECT_LE((Now - To).manhattanLength(), 8) << Now.x() << "," << Now.y();
    EXPECT_GT(
        std::hypot(Centre(B, Box)[0] - Start[0], Centre(B, Box)[1] - Start[1], Centre(B, Box)[2] - Start[2]),
        1.0f);
    QTest::mouseRelease(Window->Viewer, Qt::LeftButton, Qt::ControlModifier, To);
    EXPECT_FALSE(Window->Sandbox().Grab().Active());

    // The ground, well away from every box.
    const QPoint Ground = PixelOf({0, -18, -0.5f});
    ASSERT_TRUE(Window->Viewer->rect().contains(Ground));
    QTest::mousePress(Window->Viewer, Qt::LeftButton, Qt::ControlModifier, Ground);
    EXPECT_FALSE(Window->Sandbox().Grab().Active());
    EXPECT_TRUE(Window->statusBar()->currentMessage().contains(QStringLiteral("cannot be grabbed")))
        << Window->statusBar()->currentMessage().toStdString();
    QTest::mouseRelease(Window->Viewer, Qt::LeftButton, Qt::ControlModifier, Ground);
}

// Throw and drop add a body each to the world, the tables and the outline;
// the thrown box flies along the view; Reset takes them all away again. The
// scene saved with them opens with them.
TEST_P(GrabViewerTest, ThrownAndDroppedBoxesJoinTheWorldAndTheOutlineUntilReset) {
    const size_t Bodies = GLFileQRN::Bodys.size();
    const int Boxes = Window->Sandbox().BackEnd()->BoxCount();
    const int Copies = Window->Sandbox().VisualCopies()->Count();
    const QString Entries = QStringLiteral("%1 entries");

    const auto Thrown = Window->ThrowBox();
    ASSERT_TRUE(Thrown.has_value());
    EXPECT_EQ(*Thrown, Boxes);
    EXPECT_EQ(Window->Sandbox().BackEnd()->BoxCount(), Boxes + 1);
    EXPECT_EQ(GLFileQRN::Bodys.size(), Bodies + 1);
    EXPECT_EQ(Section("bodys")->text(1), Entries.arg(Bodies + 1));
    EXPECT_EQ(Section("bodys")->child(static_cast<int>(Bodies))->text(0),
              QStringLiteral("[%1] Thrown box 1").arg(Bodies));

    const auto Dropped = Window->DropBoxAt(Window->Viewer->width() / 2, Window->Viewer->height() / 2);
    ASSERT_TRUE(Dropped.has_value());
    EXPECT_EQ(Window->Sandbox().BackEnd()->BoxCount(), Boxes + 2);
    EXPECT_EQ(Window->Sandbox().VisualCopies()->Count(), Copies + 2);
    EXPECT_EQ(Section("geoms")->text(1), Entries.arg(GLFileQRN::Geoms.size()));
    EXPECT_EQ(Section("bodys")->child(static_cast<int>(Bodies + 1))->text(0),
              QStringLiteral("[%1] Dropped box 2").arg(Bodies + 1));
    EXPECT_EQ(Window->Sandbox().AddedBoxes(), 2);

    const TAffineVector From = Centre(*Window->Sandbox().BackEnd(), *Thrown);
    for (int I = 0; I < 10; ++I)
        Window->Sandbox().Step();
    const TAffineVector To = Centre(*Window->Sandbox().BackEnd(), *Thrown);
    const TAffineVector View = qrnview::ViewDirection(Window->Sandbox().Camera());
    const float Along =
        (To[0] - From[0]) * View[0] + (To[1] - From[1]) * View[1] + (To[2] - From[2]) * View[2];
    EXPECT_NEAR(Along, Window->ThrowSpeed() * 10 * qrnview::kEngineStepSeconds, 0.5);

    const std::string Saved = Dir.File("with_boxes.qrn");
    ASSERT_TRUE(Window->Sandbox().SaveAs(QString::fromStdString(Saved))) << Window->LastError().toStdString();
    EXPECT_FALSE(Window->Sandbox().SaveAs(QString::fromStdString(Demo)));
    EXPECT_TRUE(Window->LastError().contains(QStringLiteral("never writes over the loaded file")));

    Window->Sandbox().Reset();
    EXPECT_EQ(Window->Sandbox().BackEnd()->BoxCount(), Boxes);
    EXPECT_EQ(Window->Sandbox().VisualCopies()->Count(), Copies);
    EXPECT_EQ(GLFileQRN::Bodys.size(), Bodies);
    EXPECT_EQ(Section("bodys")->text(1), Entries.arg(Bodies));
    EXPECT_EQ(Window->Sandbox().AddedBoxes(), 0);

    ASSERT_TRUE(Window->OpenFile(QString::fromStdString(Saved)));
    EXPECT_EQ(GLFileQRN::Bodys.size(), Bodies + 2);
    EXPECT_EQ(Window->Sandbox().BackEnd()->BoxCount(), Boxes + 2);
    EXPECT_EQ(Window->Sandbox().VisualCopies()->Count(), Copies + 2) << "the added boxes are shown";
    EXPECT_EQ(GLFileQRN::Bodys[Bodies].Name, "Thrown box 1");
}

INSTANTIATE_TEST_SUITE_P(Engines, GrabViewerTest, testing::Values("ode", "newton"),
                         [](const testing::TestParamInfo<std::string>& I) { return I.param; });

} // namespace
