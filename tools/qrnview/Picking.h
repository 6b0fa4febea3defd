// SPDX-License-Identifier: MIT
#pragma once
// Pointing into the scene: the ray from the camera through a pixel of the
// view, where it meets a box or a plane, and the box it meets first. What
// grabbing a box and dropping one under the cursor are built on. Plain maths
// on the scene layer's vectors, worked in double precision.

#include "platform/scene/Camera.h"
#include "platform/scene/VectorTypes.h"

#include <optional>
#include <vector>

namespace qrnview {

// A half line: Origin + t * Direction for t >= 0, Direction of unit length.
struct TRay {
    tumbler::TAffineVector Origin{}, Direction{0, 0, -1};
};

// The ray from Camera's eye through the centre of pixel (X, Y) (from the
// top left) of a view Width x Height pixels, as Camera projects that view.
TRay PixelRay(const tumbler::TGLCamera& Camera, int X, int Y, int Width, int Height);

// The unit direction Camera looks along.
tumbler::TAffineVector ViewDirection(const tumbler::TGLCamera& Camera);

// How far along Ray it enters the box of full side lengths Size centred on
// the origin of Pose (scene form, rows 0 to 2 the box's unit axes); 0 when
// the ray starts inside it. None when the ray misses it or a value is not
// finite.
std::optional<double> RayHitsBox(const TRay& Ray, const tumbler::TMatrix4f& Pose,
                                 const tumbler::TAffineVector& Size);

// The box the ray meets first among boxes I with pose Poses[I] and size
// Sizes[I] (the shorter list bounds I), and where.
struct TPick {
    int Box = -1;
    double Distance = 0;
    tumbler::TAffineVector Point{};
};
std::optional<TPick> PickBox(const TRay& Ray, const std::vector<tumbler::TMatrix4f>& Poses,
                             const std::vector<tumbler::TAffineVector>& Sizes);

// Where Ray meets the plane through Point with normal Normal; none when the
// ray runs parallel to it or meets it behind its origin.
std::optional<tumbler::TAffineVector> RayMeetsPlane(const TRay& Ray, const tumbler::TAffineVector& Point,
                                                    const tumbler::TAffineVector& Normal);

// Point in the frame of Pose (its coordinates along the pose's axes from its
// origin), and back.
tumbler::TAffineVector ToLocal(const tumbler::TAffineVector& Point, const tumbler::TMatrix4f& Pose);
tumbler::TAffineVector ToWorld(const tumbler::TAffineVector& Local, const tumbler::TMatrix4f& Pose);

} // namespace qrnview
