// SPDX-License-Identifier: MIT
#pragma once
// The starting rotation of a body from its record's quaternion, the same
// rule for every engine: a table of quaternions (degenerate, unnormalised,
// tiny, large) and the rotation each must give, checked on any back-end.

#include "tests/app/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <array>

namespace enginetest {

// Rows 0 to 2 of a scene matrix's rotation part (row-vector form).
using TRows = std::array<std::array<float, 3>, 3>;
inline constexpr TRows kIdentity{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

inline void ExpectRotation(const tumbler::TMatrix4f& M, const TRows& Rows, float Tolerance) {
    for (int R = 0; R < 3; ++R)
        for (int C = 0; C < 3; ++C)
            EXPECT_NEAR(M[R][C], Rows[R][C], Tolerance) << "row " << R << " column " << C;
}

// Starts one body per case on a TScene (TStartedSceneOf<back-end>) and
// checks its box's rotation after the start-up step.
template <typename TScene> void ExpectStartingRotations() {
    const TRows QuarterTurnZ{{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}};
    const TRows HalfTurnX{{{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}};
    const struct {
        qrnwriter::TVec4 Q;
        TRows Rows;
    } Cases[] = {
        {{0, 0, 0, 0}, kIdentity},      {{0, 0, 0, 2}, kIdentity},    {{0, 0, 0, -1}, kIdentity},
        {{0, 0, 1, 1}, QuarterTurnZ},   {{0, 0, 2, 2}, QuarterTurnZ}, {{1e-31f, 0, 0, 0}, kIdentity},
        {{1e-25f, 0, 0, 0}, HalfTurnX}, {{3, 0, 0, 0}, HalfTurnX},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(testing::Message()
                     << "quaternion " << C.Q[0] << " " << C.Q[1] << " " << C.Q[2] << " " << C.Q[3]);
        TScene S;
        S.Start({{{"Turned", {0, 0, 5}, {1, 1, 1}, C.Q}}, {{0}}});
        ExpectRotation(S.BackEnd.BoxMatrix(0), C.Rows, 1e-6f);
    }
}

} // namespace enginetest
