// SPDX-License-Identifier: MIT
#pragma once
// A mesh object flattened for drawing: one corner per drawn vertex, each with
// its own position, normal and texture coordinates, and the ranges of
// corners to draw with their primitive and material name. Building it needs
// no OpenGL, so the flattening rules are testable anywhere; the renderer
// uploads a batch once and draws it from the GPU.

#include "platform/scene/MeshObjects.h"
#include "platform/scene/VectorTypes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tumbler {

struct TBatchCorner {
    std::array<float, 3> Position{};
    std::array<float, 3> Normal{};
    std::array<float, 2> TexCoord{};
    bool operator==(const TBatchCorner&) const = default;
};

enum class TBatchPrimitive : uint8_t { Triangles, TriangleStrip, TriangleFan };

struct TBatchRange {
    TBatchPrimitive Primitive = TBatchPrimitive::Triangles;
    int First = 0;
    int Count = 0;
    std::string MaterialName; // empty: the default material
    bool operator==(const TBatchRange&) const = default;
};

struct TMeshBatch {
    std::vector<TBatchCorner> Corners;
    std::vector<TBatchRange> Ranges;

    // A 64-bit digest of corners and ranges; equal batches have equal hashes.
    uint64_t Hash() const;
    bool operator==(const TMeshBatch&) const = default;
};

// Flattens Mesh by its mode: 0 draws the vertex list as a triangle list, 1
// as one triangle strip, 2 draws its face groups by their modes (0 and 2
// triangles, 1 strip, 3 fan); other modes draw nothing. A corner takes its
// normal and texture coordinates through the group's own index lists; when a
// list is empty it takes the entry at the vertex index if the mesh has one
// per vertex; an index list shorter than the vertex list leaves the corners
// past its end to the vertex index the same way. An index outside its list
// gives a missing entry, never a read outside the data: position and texture
// coordinates (0, 0, 0) and (0, 0); a triangle-list corner without a normal
// gets its triangle's face normal, any other (0, 0, 1). Triangle lists are cut
// to whole triangles; strips and fans of fewer than three corners, and
// groups of unknown mode, are left out. Neighbouring triangle ranges with the
// same material are merged into one.
TMeshBatch BuildMeshBatch(const TMeshObject& Mesh);

// The linear part of ModelView and the normal matrix that goes with it, for
// moving corners on the CPU. Valid only when ModelView is affine (its last
// column is 0, 0, 0, 1) and its 3 x 3 part has a finite, non-zero
// determinant; otherwise Valid is false and the corners must be drawn by
// OpenGL with ModelView loaded.
struct TCornerTransform {
    bool Valid = false;
    TMatrix4f ModelView{};             // row vectors, translation in row 3
    std::array<float, 9> NormalRows{}; // inverse transpose of the 3 x 3 part, row by row
};
TCornerTransform MakeCornerTransform(const TMatrix4f& ModelView);

// Writes Count corners from In to Out moved by T (which must be Valid):
// positions as row vectors times T.ModelView, normals times the normal
// matrix (not normalised: the renderer has OpenGL normalise them, as it does
// for copies drawn with their matrix loaded), texture coordinates as they
// are. In and Out must not overlap.
void TransformCorners(const TBatchCorner* In, size_t Count, const TCornerTransform& T, TBatchCorner* Out);

} // namespace tumbler
