// SPDX-License-Identifier: MIT
#pragma once
// Matrix helpers of skeletal animation, in the scene layer's row-vector
// convention (a point p maps to p * M, translation in row 3).

#include "platform/scene/VectorTypes.h"

namespace tumbler {

// The local matrix of one bone key: the rotation about x, then y, then z by
// the angles of Rotation (radians), Rx * Ry * Rz, with Position as the
// translation row.
TMatrix4f BoneLocalMatrix(const TAffineVector& Position, const TAffineVector& Rotation);

// The inverse of M, computed in double precision; the identity when M is
// singular (its determinant is zero or not finite), so a degenerate bone
// leaves its vertices where they are instead of spreading NaNs.
TMatrix4f InvertMatrix(const TMatrix4f& M);

// P as a point (w = 1) through M, without the projective divide.
TAffineVector TransformPoint(const TAffineVector& P, const TMatrix4f& M);

// D as a direction (w = 0) through M: the translation row is ignored.
TAffineVector TransformDirection(const TAffineVector& D, const TMatrix4f& M);

} // namespace tumbler
