// SPDX-License-Identifier: MIT
#include "app/ode/ODEMatrices.h"

#include <cassert>
#include <cmath>

namespace Unit1 {

using namespace tumbler;

// Transposes the 3 x 3 block while packing it: M[0][1] lands at R[4], which is row 1, column 0 of
// R. The pad slot of each row is set to 0.
void RotationToODE(const TMatrix4f& M, dMatrix3 R) {
    for (int I = 0; I < 3; ++I) {
        for (int J = 0; J < 3; ++J)
            R[4 * I + J] = static_cast<dReal>(M[J][I]);
        R[4 * I + 3] = 0;
    }
}

// Reverses RotationToODE's packing: M[Row][K] reads R[4K + Row], so R[4] returns to M[0][1].
TMatrix4f PoseToSceneMatrix(const dReal* P, const dReal* R) {
    assert(P && R);
    TMatrix4f M{};
    for (int Row = 0; Row < 3; ++Row) {
        for (int K = 0; K < 3; ++K)
            M[Row][K] = static_cast<float>(R[4 * K + Row]);
        M[Row][3] = 0;
    }
    M[3] = {static_cast<float>(P[0]), static_cast<float>(P[1]), static_cast<float>(P[2]), 1};
    return M;
}

} // namespace Unit1
