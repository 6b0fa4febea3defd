// SPDX-License-Identifier: MIT
#pragma once
// The few vector operations the application and its tools share, on the
// scene layer's row-vector types, in float or (for ray maths) double.

#include "platform/scene/VectorTypes.h"

#include <array>

namespace Unit1 {

template <typename T> T Dot(const std::array<T, 3>& A, const std::array<T, 3>& B) {
    return A[0] * B[0] + A[1] * B[1] + A[2] * B[2];
}

template <typename T> std::array<T, 3> Cross(const std::array<T, 3>& A, const std::array<T, 3>& B) {
    return {A[1] * B[2] - A[2] * B[1], A[2] * B[0] - A[0] * B[2], A[0] * B[1] - A[1] * B[0]};
}

template <typename T> std::array<T, 3> Sub(const std::array<T, 3>& A, const std::array<T, 3>& B) {
    return {A[0] - B[0], A[1] - B[1], A[2] - B[2]};
}

// The translation of a scene matrix (row vectors: the fourth row): where a
// box's pose puts its centre, where a camera's absolute matrix puts its eye.
inline tumbler::TAffineVector TranslationOf(const tumbler::TMatrix4f& M) {
    return {M[3][0], M[3][1], M[3][2]};
}

} // namespace Unit1
