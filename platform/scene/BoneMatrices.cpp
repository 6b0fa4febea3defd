// SPDX-License-Identifier: MIT
#include "platform/scene/BoneMatrices.h"

#include "platform/scene/SceneObject.h"

#include <cmath>

namespace tumbler {

// The angles are in radians. For row vectors the product applies the rotation about X first, then
// Y, then Z, and Position then translates from the last row.
TMatrix4f BoneLocalMatrix(const TAffineVector& Position, const TAffineVector& Rotation) {
    const float Sx = std::sin(Rotation[0]), Cx = std::cos(Rotation[0]);
    const float Sy = std::sin(Rotation[1]), Cy = std::cos(Rotation[1]);
    const float Sz = std::sin(Rotation[2]), Cz = std::cos(Rotation[2]);
    // Right-handed rotations for row vectors: row i is the image of axis i.
    const TMatrix4f Rx{{{1, 0, 0, 0}, {0, Cx, Sx, 0}, {0, -Sx, Cx, 0}, {0, 0, 0, 1}}};
    const TMatrix4f Ry{{{Cy, 0, -Sy, 0}, {0, 1, 0, 0}, {Sy, 0, Cy, 0}, {0, 0, 0, 1}}};
    const TMatrix4f Rz{{{Cz, Sz, 0, 0}, {-Sz, Cz, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    TMatrix4f M = MatrixMultiply(MatrixMultiply(Rx, Ry), Rz);
    // For row vectors, row 3 holds the translation, which TransformPoint adds.
    M[3] = {Position[0], Position[1], Position[2], 1};
    return M;
}

TMatrix4f InvertMatrix(const TMatrix4f& M) {
    // The matrix is augmented with the identity in columns 4 .. 7 and reduced in double precision.
    // Those columns end as the inverse.
    double A[4][8];
    for (int R = 0; R < 4; ++R)
        for (int C = 0; C < 8; ++C)
            A[R][C] = C < 4 ? M[R][C] : (C - 4 == R ? 1.0 : 0.0);
    // Gauss-Jordan elimination with partial pivoting.
    for (int Col = 0; Col < 4; ++Col) {
        int Pivot = Col;
        for (int R = Col + 1; R < 4; ++R)
            if (std::fabs(A[R][Col]) > std::fabs(A[Pivot][Col])) Pivot = R;
        const double P = A[Pivot][Col];
        // A zero, NaN or infinite pivot marks a singular or broken matrix, and the identity is
        // returned instead of an inverse.
        if (!(std::fabs(P) > 0.0) || !std::isfinite(P)) return IdentityHmgMatrix();
        if (Pivot != Col)
            for (int C = 0; C < 8; ++C)
                std::swap(A[Pivot][C], A[Col][C]);
        for (int C = 0; C < 8; ++C)
            A[Col][C] /= P;
        for (int R = 0; R < 4; ++R) {
            if (R == Col) continue;
            const double F = A[R][Col];
            if (F == 0.0) continue;
            for (int C = 0; C < 8; ++C)
                A[R][C] -= F * A[Col][C];
        }
    }
    TMatrix4f Out{};
    for (int R = 0; R < 4; ++R)
        for (int C = 0; C < 4; ++C) {
            const double V = A[R][C + 4];
            // A result entry that is not finite also falls back to the identity.
            if (!std::isfinite(V)) return IdentityHmgMatrix();
            Out[R][C] = static_cast<float>(V);
        }
    return Out;
}

TAffineVector TransformPoint(const TAffineVector& P, const TMatrix4f& M) {
    // P is a row vector with an implied w of 1, so row 3 adds the translation. There is no
    // division by w.
    return {P[0] * M[0][0] + P[1] * M[1][0] + P[2] * M[2][0] + M[3][0],
            P[0] * M[0][1] + P[1] * M[1][1] + P[2] * M[2][1] + M[3][1],
            P[0] * M[0][2] + P[1] * M[1][2] + P[2] * M[2][2] + M[3][2]};
}

TAffineVector TransformDirection(const TAffineVector& D, const TMatrix4f& M) {
    // The same product with w of 0: the translation row is left out, so only the upper 3×3 part
    // (rotation and scale) applies.
    return {D[0] * M[0][0] + D[1] * M[1][0] + D[2] * M[2][0],
            D[0] * M[0][1] + D[1] * M[1][1] + D[2] * M[2][1],
            D[0] * M[0][2] + D[1] * M[1][2] + D[2] * M[2][2]};
}

} // namespace tumbler
