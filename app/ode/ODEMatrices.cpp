#include "app/ode/ODEMatrices.h"

#include <cassert>
#include <cmath>

namespace Unit1 {

using namespace tumbler;

TMatrix4f QuaternionToSceneMatrix(const TVector4f& Q) {
    double X = Q[0], Y = Q[1], Z = Q[2], W = Q[3];
    const double Length = std::sqrt(X * X + Y * Y + Z * Z + W * W);
    assert(std::isfinite(Length) && "the quaternion must be finite");
    if (Length <= kDegenerateQuaternionLength) return IdentityHmgMatrix();
    X /= Length;
    Y /= Length;
    Z /= Length;
    W /= Length;
    const auto F = [](double V) { return static_cast<float>(V); };
    return {{{F(1 - 2 * (Y * Y + Z * Z)), F(2 * (X * Y + Z * W)), F(2 * (X * Z - Y * W)), 0},
             {F(2 * (X * Y - Z * W)), F(1 - 2 * (X * X + Z * Z)), F(2 * (Y * Z + X * W)), 0},
             {F(2 * (X * Z + Y * W)), F(2 * (Y * Z - X * W)), F(1 - 2 * (X * X + Y * Y)), 0},
             {0, 0, 0, 1}}};
}

void RotationToODE(const TMatrix4f& M, dMatrix3 R) {
    for (int I = 0; I < 3; ++I) {
        for (int J = 0; J < 3; ++J)
            R[4 * I + J] = static_cast<dReal>(M[J][I]);
        R[4 * I + 3] = 0;
    }
}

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
