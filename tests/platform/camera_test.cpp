// SPDX-License-Identifier: MIT
// The camera: orbit about its target, distance scaling, focal length rule,
// and the view and projection it hands the renderer.

#include "platform/scene/Camera.h"
#include "platform/scene/SceneObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace tumbler;

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

TAffineVector Xyz(const TVector4f& V) {
    return {V[0], V[1], V[2]};
}
float Dist(const TAffineVector& A, const TAffineVector& B) {
    return std::hypot(A[0] - B[0], A[1] - B[1], A[2] - B[2]);
}
// The angle between the up axis (0, 0, 1) and the target-to-camera direction.
float AngleToUp(const TAffineVector& Camera, const TAffineVector& Target) {
    return std::acos((Camera[2] - Target[2]) / Dist(Camera, Target));
}
TVector4f Transform(const TVector4f& P, const TMatrix4f& M) {
    TVector4f R{};
    for (int C = 0; C < 4; ++C)
        for (int K = 0; K < 4; ++K)
            R[C] += P[K] * M[K][C];
    return R;
}

// A camera under a moved parent, with its target elsewhere under the same
// root: the orbit must work in the right frames.
struct TRig {
    TGLBaseSceneObject Root;
    TGLDummyCube* Target;
    TGLBaseSceneObject* Holder;
    TGLCamera* Camera;

    TRig() {
        Target = &Root.AddNewChild<TGLDummyCube>();
        Target->SetPosition(1, 2, 3);
        Holder = &Root.AddNewChild<TGLBaseSceneObject>();
        Holder->SetPosition(-4, 0, 1);
        Camera = &Holder->AddNewChild<TGLCamera>();
        Camera->SetUp(0, 0, 1);
        Camera->TargetObject = Target;
        Camera->SetPosition(15, 2, 2); // absolute (11, 2, 3): level with the target, 10 away along +x
    }
    TAffineVector CameraAbs() const { return Xyz(Camera->AbsoluteMatrix()[3]); }
    TAffineVector TargetAbs() const { return Xyz(Target->AbsoluteMatrix()[3]); }
};

} // namespace

TEST(CameraTest, OrbitTurnsAboutTheUpAxisThroughTheTargetAndKeepsTheDistance) {
    TRig Rig;
    Rig.Camera->MoveAroundTarget(0, 90); // counter-clockwise seen from above: +x to +y
    const TAffineVector P = Rig.CameraAbs();
    EXPECT_NEAR(P[0], 1, 1e-4);
    EXPECT_NEAR(P[1], 12, 1e-4);
    EXPECT_NEAR(P[2], 3, 1e-4);
    EXPECT_NEAR(Rig.Camera->DistanceToTarget(), 10, 1e-4);
    // Direction follows the target.
    EXPECT_NEAR(Rig.Camera->Direction()[1], -1, 1e-5);
}

TEST(CameraTest, OrbitPitchChangesTheAngleToUpByTheDeltaWithinItsLimits) {
    struct TCase {
        float Pitch;
        float Expected; // angle to up afterwards, from pi/2
    } Cases[] = {
        {30, kPi / 2 + kPi / 6},  // positive pitch moves the camera down
        {-30, kPi / 2 - kPi / 6}, // negative up
        {1000, kPi - 0.025f},     // clamped short of straight below
        {-1000, 0.025f},          // and short of straight above
    };
    for (const TCase& C : Cases) {
        TRig Rig;
        Rig.Camera->MoveAroundTarget(C.Pitch, 0);
        EXPECT_NEAR(AngleToUp(Rig.CameraAbs(), Rig.TargetAbs()), C.Expected, 1e-4) << C.Pitch;
        EXPECT_NEAR(Rig.Camera->DistanceToTarget(), 10, 1e-3) << C.Pitch;
        // Pitching keeps the camera in its vertical plane through the target.
        EXPECT_NEAR(Rig.CameraAbs()[1], 2, 1e-4) << C.Pitch;
    }
}

TEST(CameraTest, OrbitFromTheClampedPoleStillTurns) {
    TRig Rig;
    Rig.Camera->MoveAroundTarget(-1000, 0);
    const TAffineVector Before = Rig.CameraAbs();
    Rig.Camera->MoveAroundTarget(-5, 180); // pressing further up changes nothing; the turn still applies
    const TAffineVector After = Rig.CameraAbs();
    EXPECT_NEAR(AngleToUp(After, Rig.TargetAbs()), 0.025f, 1e-4);
    EXPECT_NEAR(After[0] - 1, -(Before[0] - 1), 1e-4);
    EXPECT_NEAR(Rig.Camera->DistanceToTarget(), 10, 1e-3);
}

TEST(CameraTest, OrbitWithoutTargetOrOnTheTargetDoesNothing) {
    TGLCamera Free;
    Free.SetPosition(1, 2, 3);
    Free.MoveAroundTarget(10, 10);
    EXPECT_EQ(Xyz(Free.Position()), (TAffineVector{1, 2, 3}));

    TRig Rig;
    Rig.Camera->SetPosition(5, 2, 2); // absolute (1, 2, 3): on the target
    Rig.Camera->MoveAroundTarget(10, 10);
    EXPECT_EQ(Rig.CameraAbs(), Rig.TargetAbs());
}

TEST(CameraTest, AdjustDistanceScalesAlongTheLineThroughTheTarget) {
    TRig Rig;
    Rig.Camera->MoveAroundTarget(-20, 33);
    const TAffineVector Before = Rig.CameraAbs();
    Rig.Camera->AdjustDistanceToTarget(1.5f);
    const TAffineVector After = Rig.CameraAbs();
    EXPECT_NEAR(Rig.Camera->DistanceToTarget(), 15, 1e-3);
    for (int K = 0; K < 3; ++K)
        EXPECT_NEAR(After[K] - Rig.TargetAbs()[K], 1.5f * (Before[K] - Rig.TargetAbs()[K]), 1e-3);
}

TEST(CameraTest, FocalLengthOfZeroOrLessIsTakenAsOne) {
    TGLCamera Camera;
    for (auto [Set, Got] : {std::pair{53.8f, 53.8f}, {0.0f, 1.0f}, {-7.0f, 1.0f}, {0.5f, 0.5f}}) {
        Camera.SetFocalLength(Set);
        EXPECT_FLOAT_EQ(Camera.FocalLength(), Got) << Set;
    }
    Camera.SetFocalLength(50);
    EXPECT_NEAR(Camera.FieldOfView(), 39.6f, 0.05f);
}

TEST(CameraTest, ViewLooksFromTheCameraAtTheTargetWithUpOnScreen) {
    TRig Rig;
    Rig.Camera->MoveAroundTarget(-25, 40);
    const TMatrix4f View = Rig.Camera->ViewMatrix();
    const TAffineVector T = Rig.TargetAbs(), E = Rig.CameraAbs();
    const TVector4f TargetEye = Transform({T[0], T[1], T[2], 1}, View);
    EXPECT_NEAR(TargetEye[0], 0, 1e-4);
    EXPECT_NEAR(TargetEye[1], 0, 1e-4);
    EXPECT_NEAR(TargetEye[2], -10, 1e-3);
    const TVector4f EyeEye = Transform({E[0], E[1], E[2], 1}, View);
    EXPECT_NEAR(std::hypot(EyeEye[0], EyeEye[1], EyeEye[2]), 0, 1e-4);
    // A point above the target shows above the centre.
    const TVector4f Above = Transform({T[0], T[1], T[2] + 1, 1}, View);
    EXPECT_GT(Above[1], 0.5f);
}

TEST(CameraTest, ProjectionSpansTheFieldOfViewAcrossTheLongerSideAndDepthOfView) {
    TGLCamera Camera;
    Camera.SetFocalLength(36); // 2 * atan(18 / 36): tan of the half angle is 0.5
    Camera.DepthOfView = 500;
    struct TCase {
        int W, H;
        TVector4f Eye; // a point on the edge of the view
        int Axis;      // 0: x reaches 1 in device coordinates, 1: y
    } Cases[] = {
        {800, 400, {5, 0, -10, 1}, 0}, {400, 800, {0, 5, -10, 1}, 1}, {800, 400, {0, 2.5f, -10, 1}, 1}};
    for (const TCase& C : Cases) {
        const TVector4f Clip = Transform(C.Eye, Camera.ProjectionMatrix(C.W, C.H));
        EXPECT_NEAR(Clip[static_cast<size_t>(C.Axis)] / Clip[3], 1, 1e-4) << C.W << "x" << C.H;
    }
    const TMatrix4f P = Camera.ProjectionMatrix(800, 400);
    const TVector4f Far = Transform({0, 0, -500, 1}, P), Near = Transform({0, 0, -Camera.NearPlane(), 1}, P);
    EXPECT_NEAR(Far[2] / Far[3], 1, 1e-3);
    EXPECT_NEAR(Near[2] / Near[3], -1, 1e-3);
}
