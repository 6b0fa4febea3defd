// SPDX-License-Identifier: MIT
// A body's rotation from its scene matrix and back: what Save as writes for a
// box where the world has turned it must load back to the same rotation,
// through every branch of the conversion (w, x, y or z largest).

#include "app/BodyRecords.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(SceneMatrixToQuaternion, GivesBackTheRotationOfEveryKindOfTurn) {
    const tumbler::TVector4f Turns[] = {
        {0, 0, 0, 1}, // none: w largest
        {1, 0, 0, 0}, // half turns: x, y, z largest
        {0, 1, 0, 0},
        {0, 0, 1, 0},
        {0.1f, -0.7f, 0.2f, 0.3f},        // y largest, w small
        {-0.5f, 0.5f, -0.5f, 0.5f},       // a third of a turn about a diagonal
        {0.9f, 0.1f, -0.3f, -0.2f},       // w negative: the same turn as its negation
        {0.001f, 0.002f, -0.999f, 0.04f}, // nearly a half turn about z
    };
    for (const tumbler::TVector4f& Q : Turns) {
        const tumbler::TMatrix4f M = Unit1::QuaternionToSceneMatrix(Q);
        const tumbler::TVector4f Back = Unit1::SceneMatrixToQuaternion(M);
        EXPECT_GE(Back[3], 0) << "w is kept non-negative";
        EXPECT_NEAR(std::hypot(std::hypot(Back[0], Back[1]), std::hypot(Back[2], Back[3])), 1, 1e-6);
        const tumbler::TMatrix4f Again = Unit1::QuaternionToSceneMatrix(Back);
        for (size_t Row = 0; Row < 3; ++Row)
            for (size_t Col = 0; Col < 3; ++Col)
                EXPECT_NEAR(Again[Row][Col], M[Row][Col], 1e-6)
                    << "turn (" << Q[0] << ", " << Q[1] << ", " << Q[2] << ", " << Q[3] << ") at " << Row
                    << Col;
    }
}
