// SPDX-License-Identifier: MIT
#pragma once
// Small value types of the scene layer: single-precision vectors and the 4 x 4
// matrix that transforms row vectors (translation in row 3).

#include <array>

namespace tumbler {

using TAffineVector = std::array<float, 3>; // x, y, z
using TVector4f = std::array<float, 4>;     // x, y, z, w or red, green, blue, alpha
using TMatrix4f = std::array<TVector4f, 4>; // rows

constexpr TMatrix4f IdentityHmgMatrix() {
    return {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
}

} // namespace tumbler
