// SPDX-License-Identifier: MIT
#include "tools/qrnview/Grab.h"

#include "tools/qrnview/Picking.h"

#include <cmath>

namespace qrnview {

using namespace tumbler;

// The acceleration is worked out per axis in double and limited by its length. With the defaults
// and a target 1 unit off at rest, the acceleration is 150; it is scaled by 100/150 down to 100,
// then multiplied by Mass.
TAffineVector PullForce(const TPullSettings& S, double Mass, const TAffineVector& Point,
                        const TAffineVector& Velocity, const TAffineVector& Target) {
    double A[3];
    double Length2 = 0;
    for (size_t K = 0; K < 3; ++K) {
        A[K] = S.Stiffness * (static_cast<double>(Target[K]) - Point[K]) - S.Damping * Velocity[K];
        Length2 += A[K] * A[K];
    }
    const double Length = std::sqrt(Length2);
    const double Scale = Length > S.MaxAcceleration ? S.MaxAcceleration / Length : 1;
    // A non-finite length, or a mass that is not above zero (NaN included), gives no force.
    if (!std::isfinite(Length) || !(Mass > 0)) return {0, 0, 0};
    return {static_cast<float>(A[0] * Scale * Mass), static_cast<float>(A[1] * Scale * Mass),
            static_cast<float>(A[2] * Scale * Mass)};
}

bool TGrab::Begin(const Unit1::TBackEnd& BackEnd, int Index, const TAffineVector& Point) {
    // Letting go first means a refused Begin leaves nothing held.
    End();
    if (!BackEnd.CanPush() || !BackEnd.WorldExists() || Index < 0 || Index >= BackEnd.BoxCount() ||
        !(BackEnd.BoxMass(Index) > 0))
        return false;
    FBox = Index;
    // The point is stored in the box's frame so that it moves with the box; HeldPoint maps it back
    // through the box's current matrix.
    FLocal = ToLocal(Point, BackEnd.BoxMatrix(Index));
    FTarget = Point;
    // Without a last point, the first pull sees zero velocity instead of a jump from an earlier
    // grab.
    FHasLast = false;
    return true;
}

void TGrab::SetDragPlane(const TAffineVector& Point, const TAffineVector& Normal) {
    FPlanePoint = Point;
    FPlaneNormal = Normal;
}

bool TGrab::DragTo(const TRay& Ray) {
    const std::optional<TAffineVector> Point = RayMeetsPlane(Ray, FPlanePoint, FPlaneNormal);
    if (!Point) return false;
    FTarget = *Point;
    return true;
}

TAffineVector TGrab::HeldPoint(const Unit1::TBackEnd& BackEnd) const {
    return ToWorld(FLocal, BackEnd.BoxMatrix(FBox));
}

void TGrab::Pull(Unit1::TBackEnd& BackEnd, double StepSeconds) {
    if (!Active()) return;
    // The index was checked at Begin, but the box count can fall while the box is held.
    if (!BackEnd.WorldExists() || FBox >= BackEnd.BoxCount()) {
        End();
        return;
    }
    const TAffineVector Point = HeldPoint(BackEnd);
    TAffineVector Velocity{0, 0, 0};
    // The velocity is the held point's movement since the last pull divided by the step: 0.01
    // units in a 0.01 s step gives 1 unit/s.
    if (FHasLast && StepSeconds > 0)
        for (size_t K = 0; K < 3; ++K)
            Velocity[K] = static_cast<float>((static_cast<double>(Point[K]) - FLast[K]) / StepSeconds);
    FLast = Point;
    FHasLast = true;
    // The force acts at the held point itself, so a grab off the centre turns the box as well.
    BackEnd.AddForceAtPoint(FBox, PullForce(Settings, BackEnd.BoxMass(FBox), Point, Velocity, FTarget),
                            Point);
}

} // namespace qrnview
