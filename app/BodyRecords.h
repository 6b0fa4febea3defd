// SPDX-License-Identifier: MIT
#pragma once
// What every engine back-end reads the same way from the physics tables: the
// World body, a body's starting pose in scene form, and the refusal, with a
// message naming the record, of records an engine cannot take.

#include "loader/UQuarnUtilsA1.h"
#include "platform/scene/VectorTypes.h"

#include <string>

namespace Unit1 {

// True for the World body: Name equals "World" without regard to ASCII case
// (exact length, no trimming).
bool IsWorldBody(const std::string& Name);

// Quaternions whose length is at most this count as no rotation.
inline constexpr double kDegenerateQuaternionLength = 1e-30;

// Scene matrix (row vectors, rows 0 to 2 the body's axes) of the rotation of
// quaternion Q = (x, y, z, w), w the real part, after normalising it; the
// identity when Q's length is at most kDegenerateQuaternionLength. The length
// and the rows are worked out in double precision and rounded once to
// float32, so a very small or very large quaternion still counts by its true
// length. Q must be finite (CheckBodyPose).
tumbler::TMatrix4f QuaternionToSceneMatrix(const tumbler::TVector4f& Q);
// The unit quaternion (x, y, z, w) of the rotation in rows 0 to 2 of M (an
// orthonormal scene matrix), w >= 0: QuaternionToSceneMatrix of it gives
// those rows back within rounding.
tumbler::TVector4f SceneMatrixToQuaternion(const tumbler::TMatrix4f& M);

// QuaternionToSceneMatrix(B.Orientation) with row 3 := (B.Position, 1), the
// position copied unchanged.
tumbler::TMatrix4f BodyPoseMatrix(const UQuarnUtilsA1::TQRN1Body& B);

// The records both engines simulate soundly, the same for both programs:
// outside them a body is flung away, loses its gravity or throws its
// neighbours off (float32 arithmetic and the engines' own limits). A body's
// Mass (of a body that is not the World body) is 0 or lies in kSmallestMass
// .. kLargestMass; every side of a body's Size and of a box geometry's Size
// is 0 or lies in kSmallestBoxSide .. kLargestBoxSide. (ODE, which takes
// Mass as a density, also needs Mass times the volume to be positive.)
inline constexpr float kSmallestMass = 1e-6f;
inline constexpr float kLargestMass = 1e12f;
inline constexpr float kSmallestBoxSide = 1e-6f;
inline constexpr float kLargestBoxSide = 1e5f;

// Each of these raises tumbler::Exception with a message that names the
// record ("Body 3 \"Crate\" cannot be simulated: ...") and does nothing else.

// Refuses body record BodyIndex of Bodys when its position or orientation is
// not finite.
void CheckBodyPose(int BodyIndex);
// Refuses box geometry GeomIndex of Geoms when a side is negative or not
// finite, or lies outside the box sides above.
void CheckBoxSize(int GeomIndex);
// Refuses body record BodyIndex when its Mass or a side of its Size lies
// outside the limits above. For a body that is not the World body, after
// the engine's own checks of the values it cannot take at all.
void CheckBodyLimits(int BodyIndex);
// Refuses body record BodyIndex for its mass: the message shows Mass and
// Size, followed by Outcome ("gives no positive finite mass").
[[noreturn]] void RaiseBodyMass(int BodyIndex, const std::string& Outcome);

} // namespace Unit1
