// SPDX-License-Identifier: MIT
// Skinning of TSkeletonMeshObject: the bone-space copies and the deformation
// of the mesh to a skeleton pose.

#include "platform/scene/BoneMatrices.h"
#include "platform/scene/MeshObjects.h"
#include "platform/scene/Skeleton.h"

#include <algorithm>

namespace tumbler {

namespace {

// The same matrix without its translation row, for directions.
TMatrix4f WithoutTranslation(TMatrix4f M) {
    // Row 3 holds the translation for row vectors. Resetting it leaves only rotation and scale, so
    // normals are not shifted.
    M[3] = {0, 0, 0, 1};
    return M;
}

} // namespace

void TSkeletonMeshObject::PrepareBoneMatrixInvertedMeshes(const TSkeleton& Skeleton) {
    TBoneMatrixLookup Bones(Skeleton);
    PrepareBoneMatrixInvertedMeshes(Bones);
}

void TSkeletonMeshObject::PrepareBoneMatrixInvertedMeshes(TBoneMatrixLookup& Bones) {
    // A negative BonesPerVertex counts as zero slots, which leaves both bone-space arrays empty.
    const size_t Slots = static_cast<size_t>(std::max(BonesPerVertex(), 0));
    const size_t Rows = VerticeBoneWeights.size();
    // Only rows with both a weight row and a vertex are bound: 10 weight rows and 8 vertices bind
    // 8 vertices. Normals are bound separately in the same way.
    FBoundVertices = std::min(Rows, Vertices.Items().size());
    FBoundNormals = std::min(Rows, Normals.Items().size());
    // Swapping with an empty vector releases the old capacity, which a plain clear would keep.
    std::vector<TAffineVector>().swap(FBoneSpaceVertices);
    std::vector<TAffineVector>().swap(FBoneSpaceNormals);
    // The layout is slot-major: the copy for slot S and vertex J sits at S * FBoundVertices + J.
    FBoneSpaceVertices.resize(Slots * FBoundVertices);
    FBoneSpaceNormals.resize(Slots * FBoundNormals);

    for (size_t S = 0; S < Slots; ++S) {
        for (size_t J = 0; J < std::max(FBoundVertices, FBoundNormals); ++J) {
            // FindInverse keeps each inverse, so a lookup shared across meshes inverts each bone
            // once. An ID with no bone leaves the vertex and normal as stored.
            const TMatrix4f* Inverse = Bones.FindInverse(VerticeBoneWeights[J][S].BoneID);
            if (J < FBoundVertices) {
                const TAffineVector& V = Vertices.Items()[J];
                FBoneSpaceVertices[S * FBoundVertices + J] = Inverse ? TransformPoint(V, *Inverse) : V;
            }
            if (J < FBoundNormals) {
                const TAffineVector& N = Normals.Items()[J];
                FBoneSpaceNormals[S * FBoundNormals + J] =
                    Inverse ? TransformDirection(N, WithoutTranslation(*Inverse)) : N;
            }
        }
    }
    FPrepared = true;
}

void TSkeletonMeshObject::ApplyCurrentSkeletonFrame(const TSkeleton& Skeleton) {
    // Without a preparation there are no bone-space copies to deform from, so the mesh stays as it
    // is.
    if (!FPrepared) return;
    ApplyCurrentSkeletonFrame(TBoneMatrixLookup(Skeleton));
}

void TSkeletonMeshObject::ApplyCurrentSkeletonFrame(const TBoneMatrixLookup& Lookup) {
    if (!FPrepared) return;
    const size_t Slots = static_cast<size_t>(std::max(BonesPerVertex(), 0));
    TAffineVectorList::TItems& V = Vertices.Items();
    TAffineVectorList::TItems& N = Normals.Items();
    // Lists changed by hand since the preparation are deformed only as far
    // as both still reach.
    const size_t BoundV = std::min(FBoundVertices, V.size());
    const size_t BoundN = std::min(FBoundNormals, N.size());
    const size_t Rows = std::min(VerticeBoneWeights.size(), std::max(BoundV, BoundN));
    for (size_t J = 0; J < Rows; ++J) {
        const auto Row = VerticeBoneWeights[J];
        TAffineVector P{0, 0, 0}, D{0, 0, 0};
        bool Any = false;
        for (size_t S = 0; S < Slots; ++S) {
            // With one bone per vertex the stored weight is ignored and taken as 1. Otherwise
            // weights 0.25 and 0.75 give P = 0.25 * T0 + 0.75 * T1.
            const float W = Slots == 1 ? 1.0f : Row[S].Weight;
            if (W == 0.0f) continue;
            const TMatrix4f* Global = Lookup.Find(Row[S].BoneID);
            // A bone that is missing from the lookup adds nothing, and neither does a zero weight,
            // so the remaining weights are not rescaled.
            if (!Global) continue;
            Any = true;
            if (J < BoundV) {
                const TAffineVector T = TransformPoint(FBoneSpaceVertices[S * FBoundVertices + J], *Global);
                for (int K = 0; K < 3; ++K)
                    P[K] += W * T[K];
            }
            if (J < BoundN) {
                const TAffineVector T = TransformDirection(FBoneSpaceNormals[S * FBoundNormals + J], *Global);
                for (int K = 0; K < 3; ++K)
                    D[K] += W * T[K];
            }
        }
        // A vertex with no usable bone keeps its current position and normal instead of collapsing
        // to the origin.
        if (!Any) continue;
        if (J < BoundV) V[J] = P;
        if (J < BoundN) N[J] = D;
    }
    // Bumped after every pass, even when no vertex changed.
    ++FDeformVersion;
}

size_t TSkeletonMeshObject::BoneSpaceBytes() const {
    // Counts capacity rather than size, which is the memory the bone-space copies actually hold.
    return (FBoneSpaceVertices.capacity() + FBoneSpaceNormals.capacity()) * sizeof(TAffineVector);
}

} // namespace tumbler
