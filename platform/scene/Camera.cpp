// SPDX-License-Identifier: MIT
#include "platform/scene/Camera.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numbers>

namespace tumbler {

namespace {
using V3 = TAffineVector;

V3 Sub(const V3& A, const V3& B) {
    return {A[0] - B[0], A[1] - B[1], A[2] - B[2]};
}
V3 Add(const V3& A, const V3& B) {
    return {A[0] + B[0], A[1] + B[1], A[2] + B[2]};
}
V3 Mul(const V3& A, float S) {
    return {A[0] * S, A[1] * S, A[2] * S};
}
float Dot(const V3& A, const V3& B) {
    return A[0] * B[0] + A[1] * B[1] + A[2] * B[2];
}
V3 Cross(const V3& A, const V3& B) {
    return {A[1] * B[2] - A[2] * B[1], A[2] * B[0] - A[0] * B[2], A[0] * B[1] - A[1] * B[0]};
}
float Length(const V3& A) {
    return std::sqrt(Dot(A, A));
}
V3 Normalized(const V3& A) {
    const float L = Length(A);
    // A zero vector stays zero instead of being divided by zero; callers test the length and pick
    // a fallback.
    return L > 0 ? Mul(A, 1 / L) : V3{0, 0, 0};
}
V3 Xyz(const TVector4f& V) {
    return {V[0], V[1], V[2]};
}

// Any unit vector perpendicular to the unit vector U.
V3 Perpendicular(const V3& U) {
    // Crossing with an axis far from U keeps the product from collapsing: x is used unless U's x
    // component is 0.9 or more in size, and then y is used.
    const V3 Axis = std::fabs(U[0]) < 0.9f ? V3{1, 0, 0} : V3{0, 1, 0};
    return Normalized(Cross(U, Axis));
}

// P transformed by the inverse of the affine row-vector matrix M.
V3 InverseTransformPoint(const TMatrix4f& M, const V3& P) {
    const V3 R0 = Xyz(M[0]), R1 = Xyz(M[1]), R2 = Xyz(M[2]);
    const float Det = Dot(R0, Cross(R1, R2));
    // A singular matrix leaves P unchanged.
    if (Det == 0) return P;
    const V3 Q = Sub(P, Xyz(M[3]));
    // Solve Q = x R0 + y R1 + z R2 by Cramer's rule.
    return {Dot(Q, Cross(R1, R2)) / Det, Dot(R0, Cross(Q, R2)) / Det, Dot(R0, Cross(R1, Q)) / Det};
}

// The direction D (w = 0) transformed by the row-vector matrix M.
V3 TransformVector(const TMatrix4f& M, const V3& D) {
    V3 R{};
    for (int K = 0; K < 3; ++K)
        R[K] = D[0] * M[0][K] + D[1] * M[1][K] + D[2] * M[2][K];
    return R;
}

constexpr float kMinPitch = 0.025f;
constexpr float kDegToRad = std::numbers::pi_v<float> / 180;
} // namespace

float TGLCamera::FieldOfView() const {
    return 2 * std::atan(18.0f / FFocalLength) / kDegToRad;
}

float TGLCamera::NearPlane() const {
    // DepthOfView 100 gives a near plane at 0.01. The 1e-3 floor keeps the near plane positive
    // (1e-7) when DepthOfView is 0 or negative.
    return std::max(DepthOfView, 1e-3f) * 1e-4f;
}

TAffineVector TGLCamera::TargetInParentFrame() const {
    assert(TargetObject);
    const TMatrix4f T = TargetObject->AbsoluteMatrix();
    const V3 Abs = Xyz(T[3]);
    // Position is given in the parent's frame, so the target's absolute position is mapped back
    // through the parent's inverse. Without a parent it is already in that frame.
    return Parent() ? InverseTransformPoint(Parent()->AbsoluteMatrix(), Abs) : Abs;
}

void TGLCamera::MoveAroundTarget(float PitchDelta, float TurnDelta) {
    if (!TargetObject) return;
    const V3 Target = TargetInParentFrame();
    const V3 Offset = Sub(Xyz(Position()), Target);
    const float Distance = Length(Offset);
    if (Distance == 0) return;
    const V3 U = Xyz(Up());
    const V3 Dir = Mul(Offset, 1 / Distance);

    // Along is the cosine of the angle between Up and the target-to-camera direction. Clamping
    // keeps acos defined when rounding pushes it past ±1.
    const float Along = std::clamp(Dot(Dir, U), -1.0f, 1.0f);
    V3 Across = Normalized(Sub(Dir, Mul(U, Along)));
    // When the camera sits straight along Up from the target, Dir has no part across Up, so any
    // perpendicular serves as the heading.
    if (Length(Across) == 0) Across = Perpendicular(U);
    // A level camera has pitch pi/2; a PitchDelta of 10 makes it 100 degrees, one step further
    // from Up. The clamp keeps NewDir off the Up axis.
    const float Pitch = std::clamp(std::acos(Along) + PitchDelta * kDegToRad, kMinPitch,
                                   std::numbers::pi_v<float> - kMinPitch);
    const float Turn = TurnDelta * kDegToRad;
    // Turns Across about U within the plane perpendicular to U; Cross(U, Across) is Across turned
    // by 90 degrees.
    const V3 Turned = Add(Mul(Across, std::cos(Turn)), Mul(Cross(U, Across), std::sin(Turn)));
    const V3 NewDir = Add(Mul(U, std::cos(Pitch)), Mul(Turned, std::sin(Pitch)));
    const V3 NewPos = Add(Target, Mul(NewDir, Distance));
    SetPosition(NewPos[0], NewPos[1], NewPos[2]);
    // The direction points from the new position back at the target.
    SetDirection(-NewDir[0], -NewDir[1], -NewDir[2]);
}

void TGLCamera::AdjustDistanceToTarget(float Ratio) {
    assert(Ratio > 0);
    if (!TargetObject) return;
    const V3 Target = TargetInParentFrame();
    // A Ratio of 0.5 halves the target-to-camera offset; a Ratio of 2 doubles it.
    const V3 NewPos = Add(Target, Mul(Sub(Xyz(Position()), Target), Ratio));
    SetPosition(NewPos[0], NewPos[1], NewPos[2]);
}

float TGLCamera::DistanceToTarget() const {
    if (!TargetObject) return 0;
    return Length(Sub(Xyz(Position()), TargetInParentFrame()));
}

TVector4f TGLCamera::AbsoluteLookAt() const {
    if (TargetObject) return TargetObject->AbsoluteMatrix()[3];
    const V3 Eye = Xyz(AbsoluteMatrix()[3]);
    const V3 Dir =
        Parent() ? TransformVector(Parent()->AbsoluteMatrix(), Xyz(Direction())) : Xyz(Direction());
    return {Eye[0] + Dir[0], Eye[1] + Dir[1], Eye[2] + Dir[2], 1};
}

TMatrix4f TGLCamera::ViewMatrix() const {
    const V3 Eye = Xyz(AbsoluteMatrix()[3]);
    V3 F = Normalized(Sub(Xyz(AbsoluteLookAt()), Eye));
    // A look-at point on the eye gives no direction, so the view falls back to -Z.
    if (Length(F) == 0) F = {0, 0, -1};
    V3 UpAxis = Normalized(Xyz(Up()));
    if (Length(UpAxis) == 0) UpAxis = {0, 1, 0};
    V3 S = Normalized(Cross(F, UpAxis));
    // Up is parallel to the view direction, so any side axis perpendicular to F is taken.
    if (Length(S) == 0) S = Perpendicular(F);
    const V3 U = Cross(S, F);
    TMatrix4f R{};
    for (int I = 0; I < 3; ++I) {
        R[I][0] = S[I];
        R[I][1] = U[I];
        R[I][2] = -F[I];
        R[I][3] = 0;
    }
    // The translation row takes the eye to the origin. Its z entry has the opposite sign because
    // the third column holds -F.
    R[3] = {-Dot(S, Eye), -Dot(U, Eye), Dot(F, Eye), 1};
    return R;
}

TMatrix4f TGLCamera::ProjectionMatrix(int Width, int Height) const {
    // Sizes below 1 count as 1, which keeps the aspect ratios below from dividing by zero.
    const float W = static_cast<float>(std::max(Width, 1));
    const float H = static_cast<float>(std::max(Height, 1));
    const float Near = NearPlane();
    // Keeping Far at no less than twice Near keeps Far - Near positive in the matrix terms.
    const float Far = std::max(DepthOfView, Near * 2);
    // Near * tan(fov / 2), because tan(fov / 2) = 18 / FocalLength; this is the half-extent of the
    // near plane across the longer side.
    const float HalfLong = Near * 18.0f / FFocalLength;
    const float Right = W >= H ? HalfLong : HalfLong * W / H;
    // For an 800 x 600 viewport, Right = HalfLong and Top = 0.75 * HalfLong.
    const float Top = W >= H ? HalfLong * H / W : HalfLong;
    // The transpose of glFrustum(-Right, Right, -Top, Top, Near, Far).
    TMatrix4f P{};
    P[0][0] = Near / Right;
    P[1][1] = Near / Top;
    P[2][2] = -(Far + Near) / (Far - Near);
    P[2][3] = -1;
    P[3][2] = -2 * Far * Near / (Far - Near);
    return P;
}

} // namespace tumbler
