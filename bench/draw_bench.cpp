// SPDX-License-Identifier: MIT
// Drawing at scale: 100, 1,000 and 10,000 copies of a box mesh (each copy a
// free form under a dummy cube, as the programs' visual copies are), with
// and without library materials (six colours and a textured one), drawn by
// the scene renderer into a frame buffer of the main form's viewer size
// (538 x 449) in the offscreen EGL context (Mesa's llvmpipe where there is
// no GPU; no display needed).
// Every frame moves every copy, as a running simulation does. Beside each
// figure: the same triangles pre-merged into one mesh object, drawn from one
// static buffer with one call per material: the floor no per-copy scheme
// beats. Prints frames per second for the streamed path (the default), the
// copy-by-copy path, and the merged floor, and the ratios of frame times
// path / merged.
//
//   build/release/bench/draw_bench [--quick | --copies N]
//
// Not part of the test run; build the release preset for figures.

#include "platform/gl/OffscreenContext.h"
#include "platform/gl/SceneRenderer.h"
#include "platform/scene/BaseMesh.h"
#include "platform/scene/Camera.h"
#include "platform/scene/LightSource.h"
#include "platform/scene/MaterialLibrary.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using namespace tumbler;

namespace {

constexpr int kWidth = 538, kHeight = 449;
constexpr int kMaterials = 7; // six colours and a textured one

// A box mesh of unit side centred on the origin: 24 vertices, six normals,
// one face group (two triangles) per face, all naming Material (mode 2, as
// the loader makes them).
void FillBox(TMeshObject& Mesh, const std::string& Material, const TMatrix4f* Place = nullptr) {
    Mesh.Mode = 2;
    struct TFace {
        int Axis;
        float Sign;
        int U, V;
    };
    constexpr TFace Faces[6] = {{0, 1, 1, 2},  {0, -1, 2, 1}, {1, 1, 2, 0},
                                {1, -1, 0, 2}, {2, 1, 0, 1},  {2, -1, 1, 0}};
    if (Mesh.TexCoords.Count() == 0)
        for (const auto& T : {TAffineVector{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}})
            Mesh.TexCoords.Add(T);
    for (const TFace& F : Faces) {
        TAffineVector N{0, 0, 0};
        N[static_cast<size_t>(F.Axis)] = F.Sign;
        const int First = Mesh.Vertices.Count();
        constexpr float Corner[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (const auto& C : Corner) {
            TAffineVector P{0, 0, 0};
            P[static_cast<size_t>(F.Axis)] = F.Sign * 0.5f;
            P[static_cast<size_t>(F.U)] = C[0] * 0.5f;
            P[static_cast<size_t>(F.V)] = C[1] * 0.5f;
            if (Place) { // pre-merged: the corner where the copy would put it
                const TMatrix4f& M = *Place;
                P = {P[0] * M[0][0] + P[1] * M[1][0] + P[2] * M[2][0] + M[3][0],
                     P[0] * M[0][1] + P[1] * M[1][1] + P[2] * M[2][1] + M[3][1],
                     P[0] * M[0][2] + P[1] * M[1][2] + P[2] * M[2][2] + M[3][2]};
            }
            Mesh.Vertices.Add(P);
        }
        if (Place) {
            const TMatrix4f& M = *Place;
            N = {N[0] * M[0][0] + N[1] * M[1][0] + N[2] * M[2][0],
                 N[0] * M[0][1] + N[1] * M[1][1] + N[2] * M[2][1],
                 N[0] * M[0][2] + N[1] * M[1][2] + N[2] * M[2][2]};
        }
        const int Normal = Mesh.Normals.Add(N);
        auto& Group = Mesh.FaceGroups.AddNew();
        Group.Mode = 0;
        Group.MaterialName = Material;
        for (int K : {0, 1, 2, 0, 2, 3}) {
            Group.VertexIndices.Add(First + K);
            Group.NormalIndices.Add(Normal);
            Group.TexCoordIndices.Add(K);
        }
    }
}

std::string MaterialName(int I) {
    char Name[16];
    std::snprintf(Name, sizeof Name, "M%d", I);
    return Name;
}

void FillLibrary(TGLMaterialLibrary& Library) {
    const TVector4f Colours[kMaterials - 1] = {{0.85f, 0.18f, 0.15f, 1}, {0.25f, 0.7f, 0.3f, 1},
                                               {0.2f, 0.4f, 0.85f, 1},   {0.95f, 0.8f, 0.2f, 1},
                                               {0.95f, 0.5f, 0.15f, 1},  {0.6f, 0.3f, 0.75f, 1}};
    for (int I = 0; I < kMaterials; ++I) {
        TGLLibMaterial& M = Library.Materials.Add();
        M.Name = MaterialName(I);
        auto& Face = M.Material.FrontProperties;
        Face.Specular = {0.25f, 0.25f, 0.25f, 1};
        Face.Shininess = 24;
        if (I < kMaterials - 1) {
            Face.Diffuse = Face.Ambient = Colours[I];
            continue;
        }
        Face.Diffuse = Face.Ambient = {1, 1, 1, 1};
        TGLTexture& T = M.Material.Texture;
        T.Disabled = false;
        T.TextureMode = 1;
        T.ImageWidth = T.ImageHeight = 64;
        std::vector<uint8_t> Pixels;
        for (int Y = 0; Y < 64; ++Y)
            for (int X = 0; X < 64; ++X) {
                const bool Dark = ((X / 8) + (Y / 8)) % 2 != 0;
                Pixels.insert(Pixels.end(), {uint8_t(Dark ? 120 : 210), uint8_t(Dark ? 80 : 160), 40, 255});
            }
        T.ImageRGBA = std::move(Pixels);
    }
}

// The scene of one case: lights, a camera looking at a cube of copies, and
// either the copies or one merged mesh object.
class TScene {
  public:
    TScene(int Copies, bool Materials, bool Merged) : FSide(static_cast<int>(std::ceil(std::cbrt(Copies)))) {
        if (Materials) FillLibrary(FLibrary);
        auto& L1 = FRoot.AddNewChild<TGLLightSource>();
        L1.SetPosition(100, 80, 60);
        auto& L2 = FRoot.AddNewChild<TGLLightSource>();
        L2.SetPosition(-50, -40, -30);
        auto& Target = FRoot.AddNewChild<TGLDummyCube>();
        FCamera = &FRoot.AddNewChild<TGLCamera>();
        const float D = 1.7f * static_cast<float>(FSide) * 1.5f;
        FCamera->SetPosition(D, 0.35f * D, 0.6f * D);
        FCamera->SetUp(0, 0, 1);
        FCamera->DepthOfView = 10 * D;
        FCamera->TargetObject = &Target;
        FCamera->SetFocalLength(53.8f);
        auto& Dcode = FRoot.AddNewChild<TGLDummyCube>();
        TGLFreeForm* MergedForm = nullptr;
        if (Merged) {
            MergedForm = &Dcode.AddNewChild<TGLFreeForm>();
            MergedForm->MaterialLibrary = &FLibrary;
            TMeshObject::CreateOwned(MergedForm->MeshObjects);
        }
        // Copies in material order, so that the merged mesh's face groups of
        // one material are neighbours and merge into one range.
        for (int Pass = 0; Pass < (Merged && Materials ? kMaterials : 1); ++Pass)
            for (int I = 0; I < Copies; ++I) {
                const int Material = I % kMaterials;
                if (Merged && Materials && Material != Pass) continue;
                const std::string Name = Materials ? MaterialName(Material) : std::string();
                const TMatrix4f Pose = PoseOf(I, 0);
                if (Merged) {
                    FillBox(MergedForm->MeshObjects.Items(0), Name, &Pose);
                } else {
                    auto& Copy = Dcode.AddNewChild<TGLFreeForm>();
                    Copy.MaterialLibrary = &FLibrary;
                    FillBox(TMeshObject::CreateOwned(Copy.MeshObjects), Name);
                    Copy.SetMatrix(Pose);
                    FCopies.push_back(&Copy);
                }
            }
    }

    // Moves every copy a little, as a simulation step does.
    void Move(int Frame) {
        for (size_t I = 0; I < FCopies.size(); ++I)
            FCopies[I]->SetMatrix(PoseOf(static_cast<int>(I), Frame));
    }

    void Render(TSceneRenderer& Renderer) {
        Renderer.Render(FRoot, *FCamera, kWidth, kHeight, {183 / 255.f, 183 / 255.f, 183 / 255.f, 1});
    }

  private:
    // Copy I on a grid in a cube, turned about a tilted axis by an angle
    // that changes with the frame.
    TMatrix4f PoseOf(int I, int Frame) const {
        const float A = 0.3f * static_cast<float>(I % 11) + 0.01f * static_cast<float>(Frame);
        const float C = std::cos(A), S = std::sin(A);
        TMatrix4f M = IdentityHmgMatrix();
        M[0] = {C, S, 0, 0};
        M[1] = {-S, C, 0, 0};
        const float H = (static_cast<float>(FSide) - 1) / 2;
        M[3] = {(static_cast<float>(I % FSide) - H) * 1.5f,
                (static_cast<float>(I / FSide % FSide) - H) * 1.5f,
                (static_cast<float>(I / (FSide * FSide)) - H) * 1.5f, 1};
        return M;
    }

    int FSide;
    TGLMaterialLibrary FLibrary;
    TGLBaseSceneObject FRoot;
    TGLCamera* FCamera = nullptr;
    std::vector<TGLFreeForm*> FCopies;
};

using Clock = std::chrono::steady_clock;

// One path's scene and renderer; keeps its frame number across windows.
struct TCase {
    TCase(int Copies, bool Materials, bool Merged, TSceneRenderer::TDrawPath Path, const TGLFunctions& GL)
        : Scene(Copies, Materials, Merged), Renderer(GL) {
        Renderer.SetDrawPath(Path);
    }
    TScene Scene;
    TSceneRenderer Renderer;
    int Frame = 0;
};

// Frames per second over one window of at least Seconds and 3 frames.
double WindowFps(TCase& C, const TGLFunctions& GL, double Seconds) {
    const auto Start = Clock::now();
    int Frames = 0;
    double Elapsed = 0;
    while (Frames < 3 || Elapsed < Seconds) {
        C.Scene.Move(C.Frame++);
        C.Scene.Render(C.Renderer);
        GL.glFinish();
        ++Frames;
        Elapsed = std::chrono::duration<double>(Clock::now() - Start).count();
    }
    return Frames / Elapsed;
}

} // namespace

int main(int Argc, char** Argv) {
    const bool Quick = Argc > 1 && std::strcmp(Argv[1], "--quick") == 0;
    const int Only = Argc > 2 && std::strcmp(Argv[1], "--copies") == 0 ? std::atoi(Argv[2]) : 0;
    if (Argc > 1 && !Quick && (Only <= 0 || Only > 100000)) {
        std::fprintf(stderr, "usage: draw_bench [--quick | --copies N]\n");
        return 2;
    }
    std::unique_ptr<TOffscreenContext> Context;
    try {
        Context = std::make_unique<TOffscreenContext>(kWidth, kHeight);
    } catch (const EOffscreenUnavailable& E) {
        std::fprintf(stderr, "draw_bench: no offscreen OpenGL context: %s\n", E.what());
        return 1;
    }
    const TGLFunctions* GL = &Context->GL();
    std::printf(
        "OpenGL: %s, %s; frame buffer %d x %d\n",
        GL->glGetString(GL_RENDERER) ? reinterpret_cast<const char*>(GL->glGetString(GL_RENDERER)) : "?",
        GL->glGetString(GL_VERSION) ? reinterpret_cast<const char*>(GL->glGetString(GL_VERSION)) : "?",
        kWidth, kHeight);
    std::printf(
        "Frames per second (every copy moved each frame); ratio = frame time / merged frame time\n\n");
    std::printf("%8s %10s %12s %12s %12s %10s %10s\n", "copies", "materials", "streamed", "copy-by-copy",
                "merged", "streamed/", "copy-by-");
    std::printf("%8s %10s %12s %12s %12s %10s %10s\n", "", "", "fps", "fps", "fps", "merged", "copy/merged");
    // The paths take turns in short windows, so that all meet the same load
    // of a shared machine; the best window of each counts.
    const double WindowSeconds = Quick ? 0.2 : 0.5;
    const int Windows = Quick ? 2 : 5;
    const std::vector<int> Counts = Only > 0 ? std::vector<int>{Only}
                                    : Quick  ? std::vector<int>{100, 1000}
                                             : std::vector<int>{100, 1000, 10000};
    for (const int Copies : Counts)
        for (const bool Materials : {false, true}) {
            using P = TSceneRenderer::TDrawPath;
            std::vector<std::unique_ptr<TCase>> Cases;
            Cases.push_back(std::make_unique<TCase>(Copies, Materials, false, P::Streamed, *GL));
            Cases.push_back(std::make_unique<TCase>(Copies, Materials, false, P::CopyByCopy, *GL));
            Cases.push_back(std::make_unique<TCase>(Copies, Materials, true, P::Streamed, *GL));
            double Fps[3] = {0, 0, 0};
            for (auto& C : Cases) // warm-up: uploads, textures
                WindowFps(*C, *GL, 0);
            for (int W = 0; W < Windows; ++W)
                for (size_t I = 0; I < Cases.size(); ++I)
                    Fps[I] = std::max(Fps[I], WindowFps(*Cases[I], *GL, WindowSeconds));
            std::printf("%8d %10s %12.1f %12.1f %12.1f %10.2f %10.2f\n", Copies, Materials ? "7" : "none",
                        Fps[0], Fps[1], Fps[2], Fps[2] / Fps[0], Fps[2] / Fps[1]);
            std::fflush(stdout);
        }
    return 0;
}
