// SPDX-License-Identifier: MIT
#pragma once
// Draws a scene tree with OpenGL 2.1 (fixed-function lighting, vertex buffer
// objects), kept apart from the scene objects: they hold data, the renderer
// holds everything that lives on the GPU.
//
// Each mesh object is flattened (MeshBatch.h) and uploaded once; the GPU
// copy is shared by every mesh object with the same content, so hundreds of
// visual copies of one mesh cost one buffer, and nothing is uploaded again
// until a component's StructureVersion (or its list of mesh objects, or the
// DeformVersion of a skinned mesh object set to a new skeleton frame)
// changes. Buffers no drawn component uses any more are freed after the
// frame. Textures of library materials are uploaded the same way, once per
// material image.
//
// Drawing thousands of copies one by one costs a matrix and a draw call per
// copy and range, and the calls, not the triangles, would then bound the
// frame rate. So small triangle meshes (a box has 36 corners) are drawn
// through one stream buffer per frame: every copy's corners are moved into
// eye coordinates on the CPU with the very matrix the copy-by-copy path
// loads, grouped by material, uploaded once, and each material group is drawn
// with one call. Big meshes, strips and fans, and copies whose matrix OpenGL
// must apply itself (projective or singular) are drawn copy by copy after
// the stream, in scene order. A frame that draws a blending material is drawn
// wholly copy by copy in scene order, since blending depends on that order.

#include "platform/gl/MeshBatch.h"
#include "platform/scene/Camera.h"
#include "platform/scene/SceneObject.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tumbler {

struct TGLFunctions;

// A box of Size (full edge lengths) centred on the origin of Matrix (scene
// form: rows 0 to 2 the axes, row 3 the position), in Color (red, green,
// blue, alpha in 0 .. 1).
struct TOverlayBox {
    TMatrix4f Matrix;
    TAffineVector Size;
    TVector4f Color;
};

// What is drawn over the scene to inspect it, in absolute coordinates.
// Wire boxes and axes are drawn unlit and through everything (so a shape
// inside a mesh stays visible); solid boxes are lit and depth-tested like
// meshes; the grid lies in the plane z = 0.
struct TSceneOverlay {
    std::vector<TOverlayBox> WireBoxes;
    std::vector<TOverlayBox> SolidBoxes;
    // Red x, green y, blue z axis from row 3 along rows 0 to 2, AxisLength long.
    std::vector<TMatrix4f> Axes;
    float AxisLength = 1;
    bool Grid = false;
    float GridSpacing = 1;  // > 0
    int GridHalfLines = 10; // lines each side of the origin, capped at 1000
    bool Empty() const { return WireBoxes.empty() && SolidBoxes.empty() && Axes.empty() && !Grid; }
};

class TSceneRenderer {
  public:
    // GL: the functions of the context this renderer draws in
    // (GLFunctions.h), whole; not owned, and must outlive the renderer.
    // That context must be current in every call below, the destructor
    // included (which frees the GPU resources).
    explicit TSceneRenderer(const TGLFunctions& GL);
    ~TSceneRenderer();
    TSceneRenderer(const TSceneRenderer&) = delete;
    TSceneRenderer& operator=(const TSceneRenderer&) = delete;

    // Clears the Width x Height pixel viewport to Background (red, green,
    // blue, alpha in 0 .. 1) and draws, seen through Camera, every visible
    // mesh component below Root whose ancestors are all visible, lit by the
    // visible, shining light sources below Root (the first eight).
    // Overlay, when given and not empty, is drawn over the scene.
    void Render(const TGLBaseSceneObject& Root, const TGLCamera& Camera, int Width, int Height,
                const TVector4f& Background, const TSceneOverlay* Overlay = nullptr);

    // How copies are drawn: Streamed (the default, above) or CopyByCopy
    // (every mesh object with its own matrix and calls, in scene order).
    // Both give the same picture.
    enum class TDrawPath { Streamed, CopyByCopy };
    void SetDrawPath(TDrawPath Path);
    TDrawPath DrawPath() const;

    struct TStats {
        int GpuMeshes = 0;       // distinct mesh contents on the GPU
        size_t GpuBytes = 0;     // their vertex data
        uint64_t Uploads = 0;    // buffers and textures uploaded since creation
        int Textures = 0;        // textures on the GPU
        int DrawCalls = 0;       // in the last frame
        int DrawnComponents = 0; // mesh components drawn in the last frame
        int StreamedCopies = 0;  // mesh objects drawn through the stream in the last frame
        size_t StreamBytes = 0;  // uploaded to the stream buffer in the last frame
    };
    TStats Stats() const;

  private:
    struct TState;
    std::unique_ptr<TState> F;
};

} // namespace tumbler
