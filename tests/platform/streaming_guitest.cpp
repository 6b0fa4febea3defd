// SPDX-License-Identifier: MIT
// Which mesh copies the renderer draws through its frame's stream buffer and
// which copy by copy, drawn through a scene viewer under a real X display:
// small triangle lists stream, meshes over 1,024 corners, strips, fans and
// copies whose matrix OpenGL must apply itself do not, and the stream stops
// taking copies at its corner limit. Either way the picture is the one
// copy-by-copy drawing gives.

#include "platform/gl/SceneRenderer.h"
#include "platform/qt/SceneViewer.h"
#include "platform/scene/BaseMesh.h"
#include "platform/scene/LightSource.h"
#include "platform/scene/MaterialLibrary.h"
#include "platform/scene/Scene.h"
#include "tests/support/TestApplication.h"

#include <QApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

using namespace tumbler;

namespace {

QApplication& App() {
    return testsupport::TestApplication("platform_gui_tests");
}

constexpr TColor kGrey = 0x00B7B7B7;

// A square of side 2 in the plane x = 0, centred on the origin, facing +x,
// as four vertices with normals along +x.
void AddSquareVertices(TMeshObject& M) {
    M.Vertices.Add(0, -1, -1);
    M.Vertices.Add(0, 1, -1);
    M.Vertices.Add(0, 1, 1);
    M.Vertices.Add(0, -1, 1);
    for (int I = 0; I < 4; ++I)
        M.Normals.Add(1, 0, 0);
}

void AddGroup(TMeshObject& M, uint8_t Mode, std::initializer_list<int32_t> Indices) {
    auto& G = M.FaceGroups.AddNew();
    G.Mode = Mode;
    for (int32_t I : Indices)
        G.VertexIndices.Add(I);
}

// The square as a triangle list of Corners corners (a multiple of 3, at
// least 6): its two triangles, then degenerate ones at a corner, which draw
// nothing but count as corners.
void TriangleList(TMeshObject& M, int Corners) {
    M.Mode = 2;
    AddSquareVertices(M);
    AddGroup(M, 0, {0, 1, 2, 0, 2, 3});
    auto& G = M.FaceGroups.Items(0);
    for (int I = 6; I < Corners; ++I)
        G.VertexIndices.Add(0);
}

struct TCase {
    const char* Name;
    std::function<void(TMeshObject&)> Build;
    int Copies;
    // A matrix OpenGL must apply itself: each copy flattened to its plane.
    bool Flattened;
    int Streamed;      // copies drawn through the stream
    int CopyDrawCalls; // draw calls of the copies drawn alone
};

// A camera 10 units up +x looking at the origin (z up) and a light beside it,
// drawn at 200 x 200 pixels.
class StreamingTest : public testing::Test {
  protected:
    void SetUp() override {
        App();
        TGLBaseSceneObject& Root = Scene.Objects();
        Target = &Root.AddNewChild<TGLDummyCube>();
        auto& Light = Root.AddNewChild<TGLLightSource>();
        Light.SetPosition(10, 3, 5);
        Light.ConstAttenuation = 1;
        Light.SpotCutOff = 180;
        Copies = &Root.AddNewChild<TGLDummyCube>();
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

    QImage Draw() { return Viewer->grabFramebuffer().convertToFormat(QImage::Format_RGB32); }

    static int CountNotGrey(const QImage& Image) {
        int N = 0;
        for (int Y = 0; Y < Image.height(); ++Y)
            for (int X = 0; X < Image.width(); ++X)
                N += Image.pixel(X, Y) != qRgb(0xB7, 0xB7, 0xB7);
        return N;
    }

    // Pixels whose colours differ by more than two levels in some channel.
    static int Differing(const QImage& A, const QImage& B) {
        int N = 0;
        for (int Y = 0; Y < A.height(); ++Y)
            for (int X = 0; X < A.width(); ++X) {
                const QRgb P = A.pixel(X, Y), Q = B.pixel(X, Y);
                N += std::max({std::abs(qRed(P) - qRed(Q)), std::abs(qGreen(P) - qGreen(Q)),
                               std::abs(qBlue(P) - qBlue(Q))}) > 2;
            }
        return N;
    }

    TGLScene Scene;
    TGLDummyCube* Target = nullptr;
    TGLDummyCube* Copies = nullptr;
    TGLCamera* Camera = nullptr;
    std::unique_ptr<TGLSceneViewer> Viewer; // made once the application exists
};

TEST_F(StreamingTest, SmallTriangleListsStreamOthersAreDrawnAloneAndThePictureIsTheSame) {
    const TCase Cases[] = {
        {"a triangle list of 6 corners", [](TMeshObject& M) { TriangleList(M, 6); }, 3, false, 3, 0},
        // Triangle lists hold whole triangles: 1,023 is the most corners
        // below the limit of 1,024, 1,026 the fewest above it.
        {"a triangle list of 1,023 corners", [](TMeshObject& M) { TriangleList(M, 1023); }, 3, false, 3, 0},
        {"a triangle list of 1,026 corners", [](TMeshObject& M) { TriangleList(M, 1026); }, 3, false, 0, 3},
        {"a triangle strip",
         [](TMeshObject& M) {
             M.Mode = 1; // the vertex list as one strip
             M.Vertices.Add(0, -1, -1);
             M.Vertices.Add(0, 1, -1);
             M.Vertices.Add(0, -1, 1);
             M.Vertices.Add(0, 1, 1);
         },
         3, false, 0, 3},
        {"a triangle fan",
         [](TMeshObject& M) {
             M.Mode = 2;
             AddSquareVertices(M);
             AddGroup(M, 3, {0, 1, 2, 3});
         },
         3, false, 0, 3},
        // One group not in a triangle list keeps the whole mesh out.
        {"triangles and a strip in one mesh",
         [](TMeshObject& M) {
             M.Mode = 2;
             AddSquareVertices(M);
             AddGroup(M, 0, {0, 1, 2});
             AddGroup(M, 1, {0, 2, 3});
         },
         3, false, 0, 6},
        {"copies flattened to their plane", [](TMeshObject& M) { TriangleList(M, 6); }, 3, true, 0, 3},
        // The stream takes at most 4 Mi corners a frame: 4,100 copies of
        // 1,023 corners fill it but for 4 corners; the 4,101st is drawn alone.
        {"4,101 copies, one past the stream's limit", [](TMeshObject& M) { TriangleList(M, 1023); }, 4101,
         false, 4100, 1},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        Copies->DeleteChildren();
        for (int I = 0; I < C.Copies; ++I) {
            auto& Copy = Copies->AddNewChild<TGLFreeForm>();
            C.Build(Copy.MeshObjects.AddNew());
            if (C.Flattened) Copy.SetScale({0, 1, 1});
        }
        const QImage First = Draw(); // the renderer exists after the first frame
        TSceneRenderer* Renderer = Viewer->Renderer();
        ASSERT_NE(Renderer, nullptr);
        Renderer->SetDrawPath(TSceneRenderer::TDrawPath::CopyByCopy);
        const QImage Reference = Draw();
        const TSceneRenderer::TStats CopyStats = Renderer->Stats();
        Renderer->SetDrawPath(TSceneRenderer::TDrawPath::Streamed);
        const QImage Streamed = Draw();
        const TSceneRenderer::TStats Stats = Renderer->Stats();

        EXPECT_EQ(Stats.StreamedCopies, C.Streamed)
            << Stats.StreamBytes / sizeof(TBatchCorner) << " corners streamed";
        EXPECT_EQ(Stats.DrawnComponents, C.Copies);
        // One call for the stream (every copy has the default material),
        // and each range of each copy drawn alone.
        EXPECT_EQ(Stats.DrawCalls, (C.Streamed > 0 ? 1 : 0) + C.CopyDrawCalls);
        EXPECT_EQ(CopyStats.StreamedCopies, 0);
        // The square fills the middle of the picture, drawn either way; the
        // corners moved on the CPU may round a pixel on an edge differently.
        EXPECT_NE(Streamed.pixel(100, 100), qRgb(0xB7, 0xB7, 0xB7));
        EXPECT_GT(CountNotGrey(Streamed), 200 * 200 / 20);
        EXPECT_LE(Differing(Reference, Streamed), 4);
        EXPECT_EQ(Differing(First, Streamed), 0);
    }
}

TEST_F(StreamingTest, ACopyMadeWhereADeletedOneWasDrawsItsOwnMesh) {
    // Between two frames copies are deleted and as many made again, with
    // meshes of the same counts of vertices, normals and face groups: the
    // new ones mostly take the old ones' addresses, with the same structure
    // version. Each must still be drawn with its own mesh.
    for (int I = 0; I < 3; ++I)
        TriangleList(Copies->AddNewChild<TGLFreeForm>().MeshObjects.AddNew(), 6);
    const QImage Square = Draw();
    EXPECT_NE(Square.pixel(100, 100), qRgb(0xB7, 0xB7, 0xB7));
    for (const auto Path : {TSceneRenderer::TDrawPath::Streamed, TSceneRenderer::TDrawPath::CopyByCopy}) {
        Viewer->Renderer()->SetDrawPath(Path);
        Copies->DeleteChildren();
        for (int I = 0; I < 3; ++I) {
            TMeshObject& M = Copies->AddNewChild<TGLFreeForm>().MeshObjects.AddNew();
            TriangleList(M, 6);
            M.FaceGroups.Items(0).VertexIndices.Items()[5] = 2; // the second triangle degenerate
        }
        const QImage Half = Draw();
        EXPECT_LT(CountNotGrey(Half), CountNotGrey(Square) * 2 / 3);
        EXPECT_GT(CountNotGrey(Half), CountNotGrey(Square) / 3);
        Copies->DeleteChildren();
        for (int I = 0; I < 3; ++I)
            TriangleList(Copies->AddNewChild<TGLFreeForm>().MeshObjects.AddNew(), 6);
        EXPECT_EQ(Draw(), Square);
    }
}

// Materials that share one decoded image (as the loader gives every
// material naming one file) share one texture on the GPU: 16 materials of
// one image upload it once, and an image of its own is one more.
TEST_F(StreamingTest, MaterialsSharingOneImageUploadItOnce) {
    TGLMaterialLibrary Library;
    const TSharedPixels Shared(std::vector<uint8_t>(64 * 64 * 4, 200));
    for (int I = 0; I < 17; ++I) {
        TGLLibMaterial& M = Library.Materials.Add();
        M.Name = "m" + std::to_string(I);
        M.Material.Texture.Disabled = false;
        M.Material.Texture.ImageWidth = M.Material.Texture.ImageHeight = 64;
        M.Material.Texture.ImageRGBA = I < 16 ? Shared : TSharedPixels(std::vector<uint8_t>(64 * 64 * 4, 90));
        auto& Form = Copies->AddNewChild<TGLFreeForm>();
        Form.MaterialLibrary = &Library;
        TMeshObject& Mesh = Form.MeshObjects.AddNew();
        TriangleList(Mesh, 6);
        for (int V = 0; V < 4; ++V)
            Mesh.TexCoords.Add(0.5f, 0.5f, 0);
        Mesh.FaceGroups.Items(0).MaterialName = M.Name;
    }
    Draw();
    const TSceneRenderer::TStats Stats = Viewer->Renderer()->Stats();
    EXPECT_EQ(Stats.Textures, 2);
    Draw();
    EXPECT_EQ(Viewer->Renderer()->Stats().Uploads, Stats.Uploads); // nothing again
}

} // namespace
