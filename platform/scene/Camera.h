// SPDX-License-Identifier: MIT
#pragma once
// The camera of a scene viewer. With a TargetObject it looks at the target's
// absolute position, otherwise along its Direction; Up is the world's up
// axis for the view and for orbiting.
//
// Projection: FocalLength is read as the focal length, in millimetres, of a
// lens on 35 mm film whose 36 mm side spans the viewport's longer side, so
// the field of view across that side is 2 * atan(18 / FocalLength): 50 gives
// 39.6 degrees, close to what the eye takes as natural. DepthOfView is the
// distance of the far clipping plane.

#include "platform/scene/SceneObject.h"

namespace tumbler {

class TGLCamera : public TGLBaseSceneObject {
  public:
    const char* ClassName() const override { return "TGLCamera"; }

    // The object looked at and orbited; not owned, nullptr when none. Must
    // outlive its use by the camera.
    TGLBaseSceneObject* TargetObject = nullptr;
    float DepthOfView = 100;

    float FocalLength() const { return FFocalLength; }
    // A value of 0 or less is taken as 1.
    void SetFocalLength(float Value) { FFocalLength = Value > 0 ? Value : 1; }

    // Field of view, in degrees, across the longer side of the viewport.
    float FieldOfView() const;
    // Distance of the near clipping plane: a small fraction of DepthOfView.
    float NearPlane() const;

    // Orbits about the target: changes the angle between Up and the
    // target-to-camera direction by PitchDelta degrees (kept within
    // [0.025, pi - 0.025] rad), then turns the camera by TurnDelta degrees
    // about the Up axis through the target (counter-clockwise seen from the
    // Up side). Keeps the distance to the target and points Direction at it.
    // Does nothing without a target or when the camera sits on it.
    void MoveAroundTarget(float PitchDelta, float TurnDelta);
    // Moves the camera along the line through the target so that its
    // distance to the target is multiplied by Ratio (> 0).
    void AdjustDistanceToTarget(float Ratio);
    // Distance from the camera to its target (0 without one).
    float DistanceToTarget() const;

    // The point looked at, in absolute coordinates.
    TVector4f AbsoluteLookAt() const;
    // World to eye coordinates (row vectors; the eye looks along -Z, Y up).
    TMatrix4f ViewMatrix() const;
    // Eye to clip coordinates for a viewport of Width x Height pixels (row
    // vectors, OpenGL clip conventions).
    TMatrix4f ProjectionMatrix(int Width, int Height) const;

  private:
    // The target's position in the frame the camera's Position is given in.
    TAffineVector TargetInParentFrame() const;

    float FFocalLength = 50;
};

} // namespace tumbler
