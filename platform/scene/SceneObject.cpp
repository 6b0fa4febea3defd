// SPDX-License-Identifier: MIT
#include "platform/scene/SceneObject.h"

#include "platform/scene/VectorLists.h"

#include <cassert>
#include <cmath>

namespace tumbler {

namespace {
float Length3(const TVector4f& V) {
    return std::sqrt(V[0] * V[0] + V[1] * V[1] + V[2] * V[2]);
}

TVector4f Normalized3(const TVector4f& V, float W) {
    const float L = Length3(V);
    // A zero-length vector cannot be normalised, so the result is the zero vector with the given w
    // rather than a division by zero.
    if (L == 0) return {0, 0, 0, W};
    return {V[0] / L, V[1] / L, V[2] / L, W};
}
} // namespace

TGLBaseSceneObject& TGLBaseSceneObject::Children(int Index) const {
    if (Index < 0 || Index >= Count()) RaiseListIndexError(Index);
    return *FChildren[static_cast<size_t>(Index)];
}

void TGLBaseSceneObject::DeleteChildrenFrom(int First) {
    // Popping from the back destroys the highest-indexed child first; First == Count() removes
    // nothing.
    assert(First >= 0 && First <= Count());
    while (Count() > First)
        FChildren.pop_back();
}

TGLBaseSceneObject& TGLBaseSceneObject::AdoptChild(std::unique_ptr<TGLBaseSceneObject> Child) {
    Child->FParent = this;
    FChildren.push_back(std::move(Child));
    return *FChildren.back();
}

void TGLBaseSceneObject::SetPosition(float X, float Y, float Z) {
    FPosition = {X, Y, Z, 1};
    RebuildMatrix();
}

void TGLBaseSceneObject::SetDirection(float X, float Y, float Z) {
    const TVector4f D{X, Y, Z, 0};
    // A zero vector is rejected here, so Direction keeps its last unit value and neither the
    // matrix nor the version changes.
    if (Length3(D) == 0) return;
    FDirection = Normalized3(D, 0);
    RebuildMatrix();
}

void TGLBaseSceneObject::SetUp(float X, float Y, float Z) {
    const TVector4f U{X, Y, Z, 0};
    if (Length3(U) == 0) return;
    FUp = Normalized3(U, 0);
    RebuildMatrix();
}

void TGLBaseSceneObject::SetScale(const TAffineVector& Scale) {
    FScale = Scale;
    RebuildMatrix();
}

void TGLBaseSceneObject::RebuildMatrix() {
    const TVector4f& U = FUp;
    const TVector4f& D = FDirection;
    // Left = Up x Direction. With the defaults Up (0,1,0) and Direction (0,0,1) it is (1,0,0), so
    // an untouched object with unit scale gets the identity.
    const TVector4f Left{U[1] * D[2] - U[2] * D[1], U[2] * D[0] - U[0] * D[2], U[0] * D[1] - U[1] * D[0], 0};
    for (int K = 0; K < 3; ++K) {
        FMatrix[0][K] = Left[K] * FScale[0];
        FMatrix[1][K] = U[K] * FScale[1];
        FMatrix[2][K] = D[K] * FScale[2];
        FMatrix[3][K] = FPosition[K];
    }
    FMatrix[0][3] = FMatrix[1][3] = FMatrix[2][3] = 0;
    FMatrix[3][3] = 1;
    ++FTransformationVersion;
}

void TGLBaseSceneObject::SetMatrix(const TMatrix4f& M) {
    FMatrix = M;
    FPosition = {M[3][0], M[3][1], M[3][2], 1};
    // The matrix is not rebuilt from these values, so Direction and Up need not be perpendicular.
    // The next setter's RebuildMatrix then replaces M with a matrix built from them, and row 0
    // survives only as its length.
    FDirection = Normalized3(M[2], 0);
    FUp = Normalized3(M[1], 0);
    FScale = {Length3(M[0]), Length3(M[1]), Length3(M[2])};
    ++FTransformationVersion;
}

TMatrix4f MatrixMultiply(const TMatrix4f& A, const TMatrix4f& B) {
    TMatrix4f R{};
    for (int I = 0; I < 4; ++I)
        for (int J = 0; J < 4; ++J) {
            float S = 0;
            for (int K = 0; K < 4; ++K)
                S += A[I][K] * B[K][J];
            R[I][J] = S;
        }
    return R;
}

TMatrix4f TGLBaseSceneObject::AbsoluteMatrix() const {
    TMatrix4f M = FMatrix;
    for (const TGLBaseSceneObject* P = FParent; P; P = P->FParent)
        M = MatrixMultiply(M, P->FMatrix);
    return M;
}

} // namespace tumbler
