// SPDX-License-Identifier: MIT
#pragma once
// The little linear algebra the conversions need, in double precision:
// 3 x 3 matrices that act on column vectors, affine maps, the up-axis
// change between Y-up and Z-up, and quaternions in the file's x, y, z, w
// order.

#include "tools/qrnwriter/QrnWriter.h"

#include <array>
#include <cmath>

namespace qrnconv {

using TVec3D = std::array<double, 3>;
using TMat3 = std::array<TVec3D, 3>; // rows; M * v

// p -> L p + T
struct TAffine {
    TMat3 L{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    TVec3D T{0, 0, 0};
};

// A flat mesh's box gets at least this fraction of its largest side as its
// thickness.
inline constexpr double kThinBoxFraction = 1e-3;

inline TMat3 Identity3() {
    return {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
}

inline TVec3D Add(const TVec3D& A, const TVec3D& B) {
    return {A[0] + B[0], A[1] + B[1], A[2] + B[2]};
}
inline TVec3D Sub(const TVec3D& A, const TVec3D& B) {
    return {A[0] - B[0], A[1] - B[1], A[2] - B[2]};
}
inline double Dot(const TVec3D& A, const TVec3D& B) {
    return A[0] * B[0] + A[1] * B[1] + A[2] * B[2];
}
inline TVec3D Cross(const TVec3D& A, const TVec3D& B) {
    return {A[1] * B[2] - A[2] * B[1], A[2] * B[0] - A[0] * B[2], A[0] * B[1] - A[1] * B[0]};
}
inline TVec3D Mul(const TMat3& M, const TVec3D& V) {
    return {Dot(M[0], V), Dot(M[1], V), Dot(M[2], V)};
}
inline TMat3 Mul(const TMat3& A, const TMat3& B) {
    TMat3 R{};
    for (int I = 0; I < 3; ++I)
        for (int J = 0; J < 3; ++J)
            R[I][J] = A[I][0] * B[0][J] + A[I][1] * B[1][J] + A[I][2] * B[2][J];
    return R;
}
inline TMat3 Transposed(const TMat3& M) {
    TMat3 R{};
    for (int I = 0; I < 3; ++I)
        for (int J = 0; J < 3; ++J)
            R[I][J] = M[J][I];
    return R;
}
inline TVec3D Apply(const TAffine& A, const TVec3D& P) {
    return Add(Mul(A.L, P), A.T);
}
// First A after B: p -> A(B(p)).
inline TAffine Compose(const TAffine& A, const TAffine& B) {
    return {Mul(A.L, B.L), Apply(A, B.T)};
}
inline TAffine Scaling(double S) {
    TAffine A;
    for (int I = 0; I < 3; ++I)
        A.L[I][I] = S;
    return A;
}
// Y-up to Z-up: a quarter turn about +X, (x, y, z) -> (x, -z, y); ToZUp
// false gives the inverse, (x, y, z) -> (x, z, -y).
inline TAffine UpChange(bool ToZUp) {
    TAffine A;
    const double S = ToZUp ? 1 : -1;
    A.L = {{{1, 0, 0}, {0, 0, -S}, {0, S, 0}}};
    return A;
}

inline double Determinant(const TMat3& L) {
    return Dot(L[0], Cross(L[1], L[2]));
}

// The matrix that maps normals along with L: the inverse transpose, up to a
// positive factor (the cofactor matrix, sign-corrected by the determinant).
inline TMat3 NormalMatrixOf(const TMat3& L) {
    const TVec3D C0 = Cross(L[1], L[2]), C1 = Cross(L[2], L[0]), C2 = Cross(L[0], L[1]);
    const double Det = Dot(L[0], C0);
    const double S = Det < 0 ? -1 : 1;
    TMat3 R{};
    // The inverse has C0, C1, C2 as its columns (over Det): they are the rows
    // of its transpose.
    for (int J = 0; J < 3; ++J) {
        R[0][J] = S * C0[J];
        R[1][J] = S * C1[J];
        R[2][J] = S * C2[J];
    }
    return R;
}

// N n, brought back to the length of n when the map changed it (a scaled
// node); a unit normal through a rotation is left as the product gives it.
inline TVec3D NormalOf(const TMat3& N, const TVec3D& V) {
    const TVec3D R = Mul(N, V);
    const double In = std::sqrt(Dot(V, V)), Out = std::sqrt(Dot(R, R));
    if (Out == 0 || In == 0 || std::abs(Out - In) <= 1e-7 * In) return R;
    const double F = In / Out;
    return {R[0] * F, R[1] * F, R[2] * F};
}

// The rotation nearest the node's axes by Gram-Schmidt on the columns of L,
// made proper (a mirrored node keeps its mirror in the vertices). Identity
// when L has a zero axis.
inline TMat3 OrthonormalPart(const TMat3& L) {
    TVec3D X{L[0][0], L[1][0], L[2][0]}, Y{L[0][1], L[1][1], L[2][1]};
    const double LX = std::sqrt(Dot(X, X));
    if (!(LX > 0) || !std::isfinite(LX)) return Identity3();
    X = {X[0] / LX, X[1] / LX, X[2] / LX};
    const double D = Dot(X, Y);
    Y = {Y[0] - D * X[0], Y[1] - D * X[1], Y[2] - D * X[2]};
    const double LY = std::sqrt(Dot(Y, Y));
    if (!(LY > 1e-12 * LX) || !std::isfinite(LY)) return Identity3();
    Y = {Y[0] / LY, Y[1] / LY, Y[2] / LY};
    const TVec3D Z = Cross(X, Y);
    return {{{X[0], Y[0], Z[0]}, {X[1], Y[1], Z[1]}, {X[2], Y[2], Z[2]}}};
}

// The unit quaternion (x, y, z, w) of a rotation matrix R (columns: the
// rotated axes), w >= 0.
inline qrnwriter::TVec4 QuaternionOf(const TMat3& R) {
    double X, Y, Z, W;
    const double Trace = R[0][0] + R[1][1] + R[2][2];
    if (Trace > 0) {
        const double S = std::sqrt(Trace + 1) * 2;
        W = S / 4;
        X = (R[2][1] - R[1][2]) / S;
        Y = (R[0][2] - R[2][0]) / S;
        Z = (R[1][0] - R[0][1]) / S;
    } else if (R[0][0] > R[1][1] && R[0][0] > R[2][2]) {
        const double S = std::sqrt(1 + R[0][0] - R[1][1] - R[2][2]) * 2;
        W = (R[2][1] - R[1][2]) / S;
        X = S / 4;
        Y = (R[0][1] + R[1][0]) / S;
        Z = (R[0][2] + R[2][0]) / S;
    } else if (R[1][1] > R[2][2]) {
        const double S = std::sqrt(1 + R[1][1] - R[0][0] - R[2][2]) * 2;
        W = (R[0][2] - R[2][0]) / S;
        X = (R[0][1] + R[1][0]) / S;
        Y = S / 4;
        Z = (R[1][2] + R[2][1]) / S;
    } else {
        const double S = std::sqrt(1 + R[2][2] - R[0][0] - R[1][1]) * 2;
        W = (R[1][0] - R[0][1]) / S;
        X = (R[0][2] + R[2][0]) / S;
        Y = (R[1][2] + R[2][1]) / S;
        Z = S / 4;
    }
    if (W < 0) {
        X = -X;
        Y = -Y;
        Z = -Z;
        W = -W;
    }
    return {static_cast<float>(X), static_cast<float>(Y), static_cast<float>(Z), static_cast<float>(W)};
}

inline qrnwriter::TVec3 ToFloat(const TVec3D& V) {
    return {static_cast<float>(V[0]), static_cast<float>(V[1]), static_cast<float>(V[2])};
}
inline bool AllFinite(const qrnwriter::TVec3& V) {
    return std::isfinite(V[0]) && std::isfinite(V[1]) && std::isfinite(V[2]);
}

} // namespace qrnconv
