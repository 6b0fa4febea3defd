// SPDX-License-Identifier: MIT
// The renderer's overlay, drawn through a scene viewer under a real X
// display: each kind of overlay shows where it is placed, an empty overlay
// changes nothing, and hostile figures neither hang nor draw garbage.

#include "platform/gl/SceneRenderer.h"
#include "platform/qt/SceneViewer.h"
#include "platform/scene/Scene.h"
#include "tests/support/TestApplication.h"

#include <QApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

using namespace tumbler;

namespace {

QApplication& App() {
    return testsupport::TestApplication("platform_gui_tests");
}

constexpr TColor kGrey = 0x00B7B7B7;

// A scene with nothing but a camera 10 units up +X, looking at the origin
// (z up), drawn at 200 x 200 pixels with Overlay.
class OverlayTest : public testing::Test {
  protected:
    void SetUp() override {
        App();
        TGLBaseSceneObject& Root = Scene.Objects();
        Target = &Root.AddNewChild<TGLDummyCube>();
        Camera = &Root.AddNewChild<TGLCamera>();
        Camera->SetPosition(10, 0, 0);
        Camera->SetUp(0, 0, 1);
        Camera->TargetObject = Target;
        Viewer = std::make_unique<TGLSceneViewer>();
        Viewer->setAttribute(Qt::WA_DontShowOnScreen);
        Viewer->Camera = Camera;
        Viewer->Buffer.BackgroundColor = kGrey;
        Viewer->resize(200, 200);
        Viewer->show();
    }
    void TearDown() override { Viewer.reset(); }
    QImage Draw(const TSceneOverlay& Overlay) {
        Viewer->Overlay = Overlay;
        return Viewer->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    }
    static int CountNotGrey(const QImage& Image) {
        int N = 0;
        for (int Y = 0; Y < Image.height(); ++Y)
            for (int X = 0; X < Image.width(); ++X)
                N += Image.pixel(X, Y) != qRgb(0xB7, 0xB7, 0xB7);
        return N;
    }

    TGLScene Scene;
    TGLDummyCube* Target = nullptr;
    TGLCamera* Camera = nullptr;
    std::unique_ptr<TGLSceneViewer> Viewer; // made once the application exists
};

TOverlayBox BoxAt(float Y, float Side, TVector4f Color) {
    TMatrix4f M = IdentityHmgMatrix();
    M[3] = {0, Y, 0, 1};
    return {M, {Side, Side, Side}, Color};
}

TEST_F(OverlayTest, EachKindDrawsWhereItIsPlacedAndAnEmptyOverlayDrawsNothing) {
    const QImage Empty = Draw({});
    EXPECT_EQ(CountNotGrey(Empty), 0);

    // A red wire box: its outline is red, its inside stays background.
    TSceneOverlay Wire;
    Wire.WireBoxes.push_back(BoxAt(0, 2, {1, 0, 0, 1}));
    const QImage W = Draw(Wire);
    EXPECT_GT(CountNotGrey(W), 100);
    EXPECT_EQ(W.pixel(100, 100), qRgb(0xB7, 0xB7, 0xB7));
    int Red = 0;
    for (int X = 0; X < 200; ++X)
        Red += qRed(W.pixel(X, 100)) > 200 && qGreen(W.pixel(X, 100)) < 50;
    EXPECT_GE(Red, 2); // left and right edges on the middle row

    // A solid box covers the middle of the picture.
    TSceneOverlay Solid;
    Solid.SolidBoxes.push_back(BoxAt(0, 2, {0.5f, 0.5f, 0.5f, 1}));
    EXPECT_NE(Draw(Solid).pixel(100, 100), qRgb(0xB7, 0xB7, 0xB7));

    // Axes and the grid each draw something; a box moved to the side moves its lines.
    TSceneOverlay Axes;
    Axes.Axes.push_back(IdentityHmgMatrix());
    EXPECT_GT(CountNotGrey(Draw(Axes)), 20);
    TSceneOverlay Grid;
    Grid.Grid = true;
    EXPECT_GT(CountNotGrey(Draw(Grid)), 100);
    TSceneOverlay Moved;
    Moved.WireBoxes.push_back(BoxAt(3, 2, {1, 0, 0, 1}));
    EXPECT_NE(Draw(Moved), W);
}

TEST_F(OverlayTest, HostileGridFiguresAreCappedOrIgnored) {
    const struct {
        float Spacing;
        int HalfLines;
        bool Draws;
    } Cases[] = {
        {1, std::numeric_limits<int>::max(), true}, // capped, so the frame ends
        {1, std::numeric_limits<int>::min(), true}, // at least one line each side
        {std::numeric_limits<float>::quiet_NaN(), 10, false},
        {std::numeric_limits<float>::infinity(), 10, false},
        {0, 10, false},
        {-1, 10, false},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Spacing);
        SCOPED_TRACE(C.HalfLines);
        TSceneOverlay O;
        O.Grid = true;
        O.GridSpacing = C.Spacing;
        O.GridHalfLines = C.HalfLines;
        EXPECT_EQ(CountNotGrey(Draw(O)) > 0, C.Draws);
    }
}

} // namespace
