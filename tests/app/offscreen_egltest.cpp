// SPDX-License-Identifier: MIT
// The offscreen OpenGL context on EGL's surfaceless platform, with no
// display at all (the test runs with DISPLAY empty): the demo scene drawn as
// the programs show it before Start, sizes it refuses, and contexts that
// live side by side. The comparison with a window's pixels is in
// form_guitest.cpp.

#include "AppTestSupport.h"
#include "OffscreenPicture.h"
#include "app/FormScene.h"
#include "app/NoEngineBackEnd.h"
#include "app/Simulation.h"
#include "loader/GLFileQRN.h"
#include "platform/gl/OffscreenContext.h"
#include "platform/gl/SceneRenderer.h"
#include "tools/demoscene/DemoScene.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace apptest;
using namespace tumbler;

namespace {

// The form's scene with the scene file of the current folder loaded and its
// world built on a back-end without engine, as FormCreate leaves it.
struct TFormSceneOnDisk {
    TFormSceneOnDisk() {
        ResetLoaderGlobals();
        GLFileQRN::Initialization();
        Objects = Unit1::BuildFormScene(Scene, Library);
        Unit1::StartUp(*Objects.GLFreeForm1, *Objects.DCODE1, BackEnd, Unit1::kSceneFileName, {});
        // The focal length FormResize gives the stored width of 538.
        Objects.GLCamera1->SetFocalLength(53.8f);
    }
    ~TFormSceneOnDisk() {
        BackEnd.Destroy();
        BackEnd.Release();
    }
    TGLMaterialLibrary Library;
    TGLScene Scene;
    Unit1::TFormScene Objects;
    Unit1::TNoEngineBackEnd BackEnd;
};

constexpr int kViewerWidth = 538, kViewerHeight = 449;

} // namespace

TEST(OffscreenContextTest, DrawsTheDemoSceneAsTheProgramsShowItBeforeStart) {
    ASSERT_EQ(std::getenv("DISPLAY") == nullptr || *std::getenv("DISPLAY") == '\0', true)
        << "this test is meant to run without a display";
    TSceneDir Dir;
    demoscene::WriteDemoScene("ode_world_01.qrn");
    TFormSceneOnDisk S;
    ASSERT_EQ(S.Objects.DCODE1->Count(), 37); // the ground and 36 boxes

    TOffscreenContext Context(kViewerWidth, kViewerHeight);
    EXPECT_FALSE(Context.RendererName().empty());
    const TRgbaPicture First = DrawOffscreen(Context, *S.Objects.GLCamera1);
    const TRgbaPicture Second = DrawOffscreen(Context, *S.Objects.GLCamera1);
    EXPECT_EQ(First.Pixels, Second.Pixels) << "the same frame drawn twice differs";
    // The camera looks down onto the ground, which fills the picture: no
    // background grey is left, and the demo's red and blue boxes stand on it.
    EXPECT_EQ(First.Count([](const TRgba& P) { return P == TRgba{183, 183, 183, 255}; }), 0);
    EXPECT_EQ(First.Count([](const TRgba& P) { return P.A != 255; }), 0);
    EXPECT_GT(First.Count([](const TRgba& P) { return P.R > P.G + 60 && P.R > P.B + 60; }), 50);
    EXPECT_GT(First.Count([](const TRgba& P) { return P.B > P.R + 60 && P.B > P.G + 30; }), 50);
}

TEST(OffscreenContextTest, RefusesSizesOutsideItsRangeSayingWhy) {
    for (const auto& [W, H] : {std::pair{0, 10}, {10, 0}, {-1, -1}, {TOffscreenContext::kMaxSize + 1, 1}}) {
        try {
            TOffscreenContext Context(W, H);
            ADD_FAILURE() << W << " x " << H << " was taken";
        } catch (const EOffscreenUnavailable& E) {
            EXPECT_NE(std::string(E.what()).find("8192"), std::string::npos) << E.what();
        }
    }
}

TEST(OffscreenContextTest, ContextsLiveSideBySideAndOutliveEachOther) {
    // The surfaceless display is shared: freeing one context must leave
    // the other drawing.
    TSceneDir Dir;
    demoscene::WriteDemoScene("ode_world_01.qrn");
    TFormSceneOnDisk S;
    auto A = std::make_unique<TOffscreenContext>(64, 48);
    const TRgbaPicture Alone = DrawOffscreen(*A, *S.Objects.GLCamera1);
    {
        TOffscreenContext B(32, 32);
        const TRgbaPicture Small = DrawOffscreen(B, *S.Objects.GLCamera1);
        EXPECT_EQ(Small.Width, 32);
    }
    EXPECT_EQ(DrawOffscreen(*A, *S.Objects.GLCamera1).Pixels, Alone.Pixels);
    A.reset();
    TOffscreenContext C(64, 48);
    EXPECT_EQ(DrawOffscreen(C, *S.Objects.GLCamera1).Pixels, Alone.Pixels);
}
