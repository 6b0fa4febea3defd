// SPDX-License-Identifier: MIT
#pragma once
// Conversions between the scene's matrices (4 x 4 single precision, row
// vectors, translation in row 3) and ODE's rotations (dMatrix3: three rows of
// four dReal acting on column vectors, element (i, j) at 4i + j, the fourth
// of each row meaningless). The 3 x 3 part of a scene matrix is the transpose
// of the ODE rotation for the same orientation. A body's starting rotation
// comes from QuaternionToSceneMatrix (app/BodyRecords.h).

#include "app/BodyRecords.h"
#include "platform/scene/VectorTypes.h"

#include <ode/common.h>

namespace Unit1 {

// R(i, j) := M[j][i] for i, j in 0..2; the fourth element of each row := 0.
void RotationToODE(const tumbler::TMatrix4f& M, dMatrix3 R);

// Scene matrix of an ODE pose: rows 0 to 2 are the columns of R, row 3 is
// (P, 1).
tumbler::TMatrix4f PoseToSceneMatrix(const dReal* P, const dReal* R);

} // namespace Unit1
