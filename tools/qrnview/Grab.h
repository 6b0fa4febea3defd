// SPDX-License-Identifier: MIT
#pragma once
// Grabbing a box with the mouse: the point of the box held, the target the
// cursor gives, and the pull that draws the one toward the other. The pull
// is a spring with critical damping, its force scaled by the body's mass so
// that a light box and a heavy one follow the cursor alike, and limited so
// that a target far off does not fling the box. It acts through the
// back-end's force at a point, added before every step the world takes
// while the box is held; a paused world is not pulled.

#include "app/BackEnd.h"
#include "platform/scene/VectorTypes.h"
#include "tools/qrnview/Picking.h"

namespace qrnview {

// The pull per unit of mass: an acceleration of Stiffness times the
// distance to the target, less Damping times the held point's velocity, at
// most MaxAcceleration (units/s^2). The defaults bring a box to its target
// in about half a second of simulated time without overshoot.
struct TPullSettings {
    double Stiffness = 150; // 1/s^2
    double Damping = 24.5;  // 1/s: 2 sqrt(Stiffness), critical
    double MaxAcceleration = 100;
};

// The force on a body of Mass whose held point lies at Point, moving at
// Velocity, toward Target.
tumbler::TAffineVector PullForce(const TPullSettings& Settings, double Mass,
                                 const tumbler::TAffineVector& Point, const tumbler::TAffineVector& Velocity,
                                 const tumbler::TAffineVector& Target);

class TGrab {
  public:
    // Takes hold of box Index of BackEnd's world at the world point Point,
    // which becomes the target too. False, holding nothing, when the
    // back-end cannot push or the box does not move (BoxMass 0: the World
    // body, a body of mass 0).
    bool Begin(const Unit1::TBackEnd& BackEnd, int Index, const tumbler::TAffineVector& Point);
    // Lets go.
    void End() { FBox = -1; }
    bool Active() const { return FBox >= 0; }
    int Box() const { return FBox; }

    void SetTarget(const tumbler::TAffineVector& Target) { FTarget = Target; }
    // The plane the cursor moves the target in: through Point with normal
    // Normal (the held point, facing the camera: the target keeps the depth
    // it was grabbed at). DragTo moves the target to where Ray meets it;
    // false, the target kept, when the ray runs parallel to it or meets it
    // behind its origin.
    void SetDragPlane(const tumbler::TAffineVector& Point, const tumbler::TAffineVector& Normal);
    bool DragTo(const TRay& Ray);
    const tumbler::TAffineVector& Target() const { return FTarget; }
    // The held point where the box is now; BackEnd's world must exist.
    tumbler::TAffineVector HeldPoint(const Unit1::TBackEnd& BackEnd) const;
    // The held point where the held box's pose Pose puts it.
    tumbler::TAffineVector HeldPointIn(const tumbler::TMatrix4f& Pose) const { return ToWorld(FLocal, Pose); }

    // Before a step of StepSeconds: adds the pull to the held box for that
    // step. The held point's velocity is what it moved since the last pull
    // (none at the first). Lets go when the world or the box is gone.
    void Pull(Unit1::TBackEnd& BackEnd, double StepSeconds);

    TPullSettings Settings;

  private:
    int FBox = -1;
    tumbler::TAffineVector FLocal{};  // the held point in the box's frame
    tumbler::TAffineVector FTarget{}; // world
    tumbler::TAffineVector FLast{};   // the held point at the last pull
    tumbler::TAffineVector FPlanePoint{}, FPlaneNormal{0, 0, 1};
    bool FHasLast = false;
};

} // namespace qrnview
