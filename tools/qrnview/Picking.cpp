// SPDX-License-Identifier: MIT
#include "tools/qrnview/Picking.h"

#include "app/VectorMaths.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace qrnview {

using namespace tumbler;

namespace {

using TV = std::array<double, 3>;
using Unit1::Dot;
using Unit1::Sub;

// Widens a scene vector to double so every sum below is worked in double precision; F narrows the
// result back only at the end.
TV D(const TAffineVector& V) {
    return {V[0], V[1], V[2]};
}

TAffineVector F(const TV& V) {
    return {static_cast<float>(V[0]), static_cast<float>(V[1]), static_cast<float>(V[2])};
}

// Reads row Row of a scene pose: rows 0 to 2 are the box's unit axes and row 3 its origin, which
// is why centres are read from row 3 throughout.
TV Axis(const TMatrix4f& M, size_t Row) {
    return {M[Row][0], M[Row][1], M[Row][2]};
}

// True only when all three components are finite, so a NaN or an infinity in any one of them
// fails.
bool Finite(const TV& V) {
    return std::isfinite(V[0]) && std::isfinite(V[1]) && std::isfinite(V[2]);
}

} // namespace

TRay PixelRay(const TGLCamera& Camera, int X, int Y, int Width, int Height) {
    const TMatrix4f View = Camera.ViewMatrix(), Projection = Camera.ProjectionMatrix(Width, Height);
    // Clamped to at least 1 so that a zero-sized view divides by 1 instead of 0.
    const double W = std::max(Width, 1), H = std::max(Height, 1);
    // Normalised device coordinates of the pixel's centre, y up.
    const double NX = 2 * (X + 0.5) / W - 1, NY = 1 - 2 * (Y + 0.5) / H;
    // In eye coordinates the eye looks along -Z; the view matrix's columns
    // 0 to 2 are the eye's right, up and backward axes in world coordinates.
    const double EX = NX / Projection[0][0], EY = NY / Projection[1][1];
    // The eye-space point (EX, EY, -1) turned into world axes; for example, pixel (49, 49) of a
    // 100 x 100 view gives NX = 2 * 49.5 / 100 - 1 = -0.01 and NY = 0.01, so Dir lies almost
    // exactly along the eye's forward axis.
    TV Dir{};
    for (size_t K = 0; K < 3; ++K)
        Dir[K] = EX * View[K][0] + EY * View[K][1] - View[K][2];
    // Dir is not yet of unit length, so it is normalised below.
    const double Length = std::sqrt(Dot(Dir, Dir));
    TRay Ray;
    // The origin is the camera's absolute position, taken from row 3 of its absolute matrix and
    // not from the view matrix.
    const TMatrix4f Eye = Camera.AbsoluteMatrix();
    Ray.Origin = {Eye[3][0], Eye[3][1], Eye[3][2]};
    // With zero length, or a NaN length, the ray keeps TRay's default direction (0, 0, -1).
    if (Length > 0) Ray.Direction = F({Dir[0] / Length, Dir[1] / Length, Dir[2] / Length});
    return Ray;
}

TAffineVector ViewDirection(const TGLCamera& Camera) {
    const TMatrix4f View = Camera.ViewMatrix();
    // The negated backward axis, which is column 2 of the view matrix, just as PixelRay uses it.
    return {-View[0][2], -View[1][2], -View[2][2]};
}

std::optional<double> RayHitsBox(const TRay& Ray, const TMatrix4f& Pose, const TAffineVector& Size) {
    // The slab test in the box's own frame.
    const TV Centre{Pose[3][0], Pose[3][1], Pose[3][2]};
    // O is the ray's start relative to the box centre; projecting O and Dir onto each box axis
    // gives the start and the speed in the box's own frame.
    const TV O = Sub(D(Ray.Origin), Centre), Dir = D(Ray.Direction);
    // Near starts at 0, so a hit behind the ray's origin is never returned and a ray starting
    // inside the box yields 0.
    double Near = 0, Far = std::numeric_limits<double>::infinity();
    for (size_t K = 0; K < 3; ++K) {
        const TV A = Axis(Pose, K);
        const double Start = Dot(O, A), Speed = Dot(Dir, A), Half = 0.5 * Size[K];
        if (!std::isfinite(Start) || !std::isfinite(Speed) || !std::isfinite(Half)) return std::nullopt;
        // A ray parallel to this pair of faces can hit only if it already lies between them.
        if (Speed == 0) {
            if (Start < -Half || Start > Half) return std::nullopt;
            continue;
        }
        // Entry and exit parameters for this slab; for example, Start = -3, Speed = 1 and Half = 1
        // give T1 = 2 and T2 = 4.
        double T1 = (-Half - Start) / Speed, T2 = (Half - Start) / Speed;
        if (T1 > T2) std::swap(T1, T2);
        Near = std::max(Near, T1);
        Far = std::min(Far, T2);
        // The slab intervals have no common part, so the ray misses; a box lying wholly behind the
        // origin also ends here, because Near is never below 0.
        if (Near > Far) return std::nullopt;
    }
    return Near;
}

std::optional<TPick> PickBox(const TRay& Ray, const std::vector<TMatrix4f>& Poses,
                             const std::vector<TAffineVector>& Sizes) {
    std::optional<TPick> Best;
    // Only indices present in both lists are tested.
    const size_t N = std::min(Poses.size(), Sizes.size());
    for (size_t I = 0; I < N; ++I) {
        const std::optional<double> T = RayHitsBox(Ray, Poses[I], Sizes[I]);
        // A strict less-than keeps the lowest index among boxes at equal distance.
        if (T && (!Best || *T < Best->Distance)) Best = TPick{static_cast<int>(I), *T, {}};
    }
    // The hit point is computed once, for the winning box only.
    if (Best) {
        const TV O = D(Ray.Origin), Dir = D(Ray.Direction);
        Best->Point = F(
            {O[0] + Best->Distance * Dir[0], O[1] + Best->Distance * Dir[1], O[2] + Best->Distance * Dir[2]});
    }
    return Best;
}

std::optional<TAffineVector> RayMeetsPlane(const TRay& Ray, const TAffineVector& Point,
                                           const TAffineVector& Normal) {
    const TV N = D(Normal), Dir = D(Ray.Direction), O = D(Ray.Origin);
    const double Speed = Dot(Dir, N);
    // A speed of 0 means the ray runs parallel to the plane.
    if (Speed == 0 || !std::isfinite(Speed)) return std::nullopt;
    const double T = Dot(Sub(D(Point), O), N) / Speed;
    // Written as !(T >= 0) so that a NaN value of T is rejected as well.
    if (!(T >= 0) || !std::isfinite(T)) return std::nullopt;
    const TV P{O[0] + T * Dir[0], O[1] + T * Dir[1], O[2] + T * Dir[2]};
    if (!Finite(P)) return std::nullopt;
    return F(P);
}

TAffineVector ToLocal(const TAffineVector& Point, const TMatrix4f& Pose) {
    const TV R = Sub(D(Point), {Pose[3][0], Pose[3][1], Pose[3][2]});
    // Projects onto each unit axis; this undoes ToWorld only when rows 0 to 2 of the pose are
    // orthonormal.
    return F({Dot(R, Axis(Pose, 0)), Dot(R, Axis(Pose, 1)), Dot(R, Axis(Pose, 2))});
}

TAffineVector ToWorld(const TAffineVector& Local, const TMatrix4f& Pose) {
    TV P{Pose[3][0], Pose[3][1], Pose[3][2]};
    // Adds Local[R] times axis row R to the pose's origin.
    for (size_t R = 0; R < 3; ++R)
        for (size_t K = 0; K < 3; ++K)
            P[K] += static_cast<double>(Local[R]) * Pose[R][K];
    return F(P);
}

} // namespace qrnview
