// SPDX-License-Identifier: MIT
#include "tools/qrnview/CameraFit.h"

#include <algorithm>
#include <cmath>

namespace qrnview {

using namespace tumbler;

// This is row-vector form, x·row0 + y·row1 + z·row2 + row3, so the translation is M[3]. An
// identity with M[3] = (1,2,3) moves (0,0,0) to (1,2,3).
TAffineVector Transform(const TAffineVector& P, const TMatrix4f& M) {
    TAffineVector R{};
    for (size_t K = 0; K < 3; ++K)
        R[K] = P[0] * M[0][K] + P[1] * M[1][K] + P[2] * M[2][K] + M[3][K];
    return R;
}

void TBounds::Add(const TAffineVector& P) {
    for (size_t K = 0; K < 3; ++K) {
        // The first point sets both Min and Max; later points only widen them.
        Min[K] = Empty ? P[K] : std::min(Min[K], P[K]);
        Max[K] = Empty ? P[K] : std::max(Max[K], P[K]);
    }
    Empty = false;
}

void TBounds::AddBox(const TAffineVector& Low, const TAffineVector& High, const TMatrix4f& Place) {
    // Bits 0, 1 and 2 of C choose High or Low in x, y and z: C = 5 gives (High x, Low y, High z).
    // Placing all eight corners keeps the bounds right for a turned box.
    for (int C = 0; C < 8; ++C)
        Add(Transform({C & 1 ? High[0] : Low[0], C & 2 ? High[1] : Low[1], C & 4 ? High[2] : Low[2]}, Place));
}

bool MeshBounds(const TMeshObject& Mesh, TAffineVector& Min, TAffineVector& Max) {
    TBounds B;
    for (int I = 0; I < Mesh.Vertices.Count(); ++I) {
        const TAffineVector& V = Mesh.Vertices[I];
        // Skipping non-finite vertices keeps one NaN from spoiling min and max. With none left,
        // Min and Max are B's zeros and the result is false.
        if (std::isfinite(V[0]) && std::isfinite(V[1]) && std::isfinite(V[2])) B.Add(V);
    }
    Min = B.Min;
    Max = B.Max;
    return !B.Empty;
}

TBounds WorldBounds(const UQuarnUtilsA1::TQRN1Bodys& Bodys) {
    TBounds Start;
    for (const UQuarnUtilsA1::TQRN1Body& B : Bodys) {
        // Reach is half the box's diagonal, the farthest a corner can be from the centre under any
        // turn; a unit cube gives about 0.87.
        const float Reach = 0.5f * std::hypot(B.Size[0], B.Size[1], B.Size[2]);
        if (!std::isfinite(Reach) || !std::isfinite(B.Position[0]) || !std::isfinite(B.Position[1]) ||
            !std::isfinite(B.Position[2]))
            continue;
        Start.Add({B.Position[0] - Reach, B.Position[1] - Reach, B.Position[2] - Reach});
        Start.Add({B.Position[0] + Reach, B.Position[1] + Reach, B.Position[2] + Reach});
    }
    if (Start.Empty) return Start;
    // Side is the largest span, at least 1. Bodies spanning 4 by 2 by 1 grow by 4 on every side,
    // to span 12 by 10 by 9.
    float Side = 1;
    for (size_t K = 0; K < 3; ++K)
        Side = std::max(Side, Start.Max[K] - Start.Min[K]);
    for (size_t K = 0; K < 3; ++K) {
        Start.Min[K] -= Side;
        Start.Max[K] += Side;
    }
    return Start;
}

namespace {

bool Inside(const TBounds& B, const TAffineVector& P) {
    for (size_t K = 0; K < 3; ++K)
        if (!(P[K] >= B.Min[K] && P[K] <= B.Max[K])) return false;
    return true;
}

} // namespace

TBounds SceneBounds(const TGLBaseMesh* Model, const TGLBaseSceneObject& Copies,
                    const std::vector<TAffineVector>& Points, const TBounds& World, int* LeftOut) {
    TBounds Bounds;
    int Left = 0;
    // A copy or point outside the world's bounds is passed over.
    const auto Away = [&](const TAffineVector& P) {
        // With an empty World nothing is left out or counted.
        const bool Out = !World.Empty && !Inside(World, P);
        Left += Out;
        return Out;
    };
    auto AddMesh = [&](const TMeshObject& Mesh, const TMatrix4f& Place) {
        TAffineVector Low{}, High{};
        if (MeshBounds(Mesh, Low, High)) Bounds.AddBox(Low, High, Place);
    };
    if (Model)
        for (int I = 0; I < Model->MeshObjects.Count(); ++I)
            if (Model->MeshObjects.Items(I).Visible) AddMesh(Model->MeshObjects.Items(I), Model->Matrix());
    for (int I = 0; I < Copies.Count(); ++I) {
        const auto* Copy = dynamic_cast<const TGLBaseMesh*>(&Copies.Children(I));
        if (!Copy) continue;
        const TMatrix4f& Place = Copy->Matrix();
        // Only the copy's position (matrix row 3) is tested, so a copy is taken or left whole.
        if (Away({Place[3][0], Place[3][1], Place[3][2]})) continue;
        for (int J = 0; J < Copy->MeshObjects.Count(); ++J)
            AddMesh(Copy->MeshObjects.Items(J), Place);
    }
    for (const TAffineVector& P : Points)
        if (!Away(P)) Bounds.Add(P);
    if (LeftOut) *LeftOut = Left;
    return Bounds;
}

std::optional<TCameraPlace> FitCamera(const TBounds& Bounds, const TAffineVector& Target,
                                      const TAffineVector& Eye, float FieldOfView) {
    if (Bounds.Empty) return std::nullopt;
    const TAffineVector& Min = Bounds.Min;
    const TAffineVector& Max = Bounds.Max;
    const TAffineVector Centre{(Min[0] + Max[0]) / 2, (Min[1] + Max[1]) / 2, (Min[2] + Max[2]) / 2};
    // The radius is half the diagonal, floored at 0.01 so bounds around a single point still give
    // a distance.
    const float Radius =
        std::max(0.5f * std::hypot(Max[0] - Min[0], Max[1] - Min[1], Max[2] - Min[2]), 0.01f);
    if (!std::isfinite(Radius) || Radius > 1e6f) return std::nullopt;
    TAffineVector Dir{Eye[0] - Target[0], Eye[1] - Target[1], Eye[2] - Target[2]};
    float Length = std::hypot(Dir[0], Dir[1], Dir[2]);
    // Dir points from the target to the eye. A zero or non-finite length falls back to a fixed
    // direction, normalised below.
    if (!(Length > 0) || !std::isfinite(Length)) {
        Dir = {0.75f, 0.1f, 0.65f};
        Length = std::hypot(Dir[0], Dir[1], Dir[2]);
    }
    // Half the angle in radians. The distance is where a sphere of Radius just fits that half
    // angle, plus 5%: Radius 10 at 60 degrees gives 10 / 0.5 * 1.05 = 21.
    const float HalfFov = FieldOfView * 3.14159265f / 360.0f;
    const float Distance = Radius / std::sin(HalfFov) * 1.05f;
    TCameraPlace Place;
    Place.Target = Centre;
    for (size_t K = 0; K < 3; ++K)
        Place.Eye[K] = Centre[K] + Dir[K] / Length * Distance;
    // The depth reaches past the far side of the sphere with room to spare, and is never below
    // 500.
    Place.DepthOfView = std::max(500.0f, Distance + 4 * Radius);
    return Place;
}

TAffineVector AxisViewEye(const TAffineVector& Target, const TAffineVector& Eye, int Axis, int Sign) {
    float Distance = std::hypot(Eye[0] - Target[0], Eye[1] - Target[1], Eye[2] - Target[2]);
    // The current distance is kept. Axis is clamped for indexing, so values outside 0 to 2 view
    // along x or z.
    if (!(Distance > 0)) Distance = 10;
    TAffineVector Dir{0, 0, 0};
    Dir[static_cast<size_t>(std::clamp(Axis, 0, 2))] = Sign < 0 ? -1.0f : 1.0f;
    if (Axis == 2) Dir[1] = -0.03f;
    const float L = std::hypot(Dir[0], Dir[1], Dir[2]);
    return {Target[0] + Dir[0] / L * Distance, Target[1] + Dir[1] / L * Distance,
            Target[2] + Dir[2] / L * Distance};
}

TAffineVector PanMove(const TAffineVector& Target, const TAffineVector& Eye, float DX, float DY,
                      int ViewHeight) {
    TAffineVector F{Target[0] - Eye[0], Target[1] - Eye[1], Target[2] - Eye[2]};
    const float Distance = std::hypot(F[0], F[1], F[2]);
    if (!(Distance > 0)) return {0, 0, 0};
    for (float& C : F)
        C /= Distance;
    // Right is the view direction crossed with up (z); true up completes the frame.
    TAffineVector Right{F[1], -F[0], 0};
    const float RL = std::hypot(Right[0], Right[1], Right[2]);
    // Right is zero when the view runs straight along z.
    if (!(RL > 0)) return {0, 0, 0};
    for (float& C : Right)
        C /= RL;
    const TAffineVector TrueUp{Right[1] * F[2] - Right[2] * F[1], Right[2] * F[0] - Right[0] * F[2],
                               Right[0] * F[1] - Right[1] * F[0]};
    // Scale is world units per pixel at the target's distance, times 1.2: distance 20 in a
    // 400-pixel view gives 0.06. DX is negated so the scene follows the pointer.
    const float Scale = Distance / static_cast<float>(std::max(ViewHeight, 1)) * 1.2f;
    TAffineVector Move{};
    for (size_t K = 0; K < 3; ++K)
        Move[K] = (-DX * Right[K] + DY * TrueUp[K]) * Scale;
    return Move;
}

TGridLines GridFor(const TBounds& Bounds) {
    float Extent = 10;
    // Only x and y matter, since the grid lies on the ground.
    if (!Bounds.Empty)
        Extent = std::max({std::abs(Bounds.Min[0]), std::abs(Bounds.Max[0]), std::abs(Bounds.Min[1]),
                           std::abs(Bounds.Max[1]), 1.0f});
    // A box of an exploded world can sit at infinity: the grid then keeps
    // its default size rather than computing with infinities.
    if (!std::isfinite(Extent)) Extent = 10;
    TGridLines G;
    // Spacing is the power of ten at or below Extent. Extent 37 gives spacing 10 and ceil(3.7) + 1
    // = 5 lines each side, reaching 50.
    G.Spacing = std::pow(10.0f, std::floor(std::log10(Extent)));
    G.HalfLines = static_cast<int>(std::ceil(Extent / G.Spacing)) + 1;
    return G;
}

} // namespace qrnview
