// SPDX-License-Identifier: MIT
#include "tools/qrnview/Overlays.h"

#include <algorithm>
#include <cmath>

namespace qrnview {

using namespace tumbler;

namespace {

// RGBA colours, fully opaque.
constexpr TVector4f kCollisionColor{0.1f, 0.9f, 0.2f, 1};
constexpr TVector4f kHighlightColor{1.0f, 0.85f, 0.0f, 1};
constexpr TVector4f kUnlinkedColor{0.55f, 0.55f, 0.55f, 1};
constexpr TVector4f kPullColor{1.0f, 0.2f, 0.9f, 1};

bool IsOn(const TOverlaySwitches& On, TOverlay Which) {
    // The switches are indexed by the enum's order: Collision 0, Axes 1, Grid 2, Unlinked 3.
    return On[static_cast<size_t>(Which)];
}

// Identity with the translation in the fourth row, the layout these matrices use for position.
TMatrix4f Translation(const TAffineVector& P) {
    TMatrix4f M = IdentityHmgMatrix();
    M[3] = {P[0], P[1], P[2], 1};
    return M;
}

// The box Min .. Max of a mesh object's own frame, placed by Place.
TOverlayBox MeshBox(const TAffineVector& Min, const TAffineVector& Max, const TMatrix4f& Place,
                    const TVector4f& Color) {
    // The centre is computed in the mesh's own frame and then moved by Place, so the box keeps
    // Place's rotation but sits on the mesh's real centre.
    const TAffineVector Centre{(Min[0] + Max[0]) / 2, (Min[1] + Max[1]) / 2, (Min[2] + Max[2]) / 2};
    TMatrix4f M = Place;
    const TAffineVector C = Transform(Centre, Place);
    M[3] = {C[0], C[1], C[2], 1};
    return {M, {Max[0] - Min[0], Max[1] - Min[1], Max[2] - Min[2]}, Color};
}

} // namespace

TSceneOverlay BuildOverlay(const TOverlaySwitches& On, const THighlight& Highlight,
                           const std::vector<Unit1::TAttachedBox>& Boxes, const std::vector<TMatrix4f>& Poses,
                           const UQuarnUtilsA1::TQRN1Bodys& Bodys, const UQuarnUtilsA1::TQRN1Geoms& Geoms,
                           const TGLBaseMesh* Model, const TBounds& Scene) {
    TSceneOverlay O;
    for (size_t I = 0; I < Boxes.size(); ++I) {
        const Unit1::TAttachedBox& Box = Boxes[I];
        if (Box.Geom < 0 || static_cast<size_t>(Box.Geom) >= Geoms.size()) continue;
        const TAffineVector Size = Geoms[static_cast<size_t>(Box.Geom)].Size;
        // A box with no pose, as when there is no world, sits at the origin.
        const TMatrix4f M = I < Poses.size() ? Poses[I] : IdentityHmgMatrix();
        if (IsOn(On, TOverlay::Collision)) O.WireBoxes.push_back({M, Size, kCollisionColor});
        // A box that no mesh object shows (Mesh < 0) is filled grey.
        if (IsOn(On, TOverlay::Unlinked) && Box.Mesh < 0) O.SolidBoxes.push_back({M, Size, kUnlinkedColor});
        if (IsOn(On, TOverlay::Axes)) {
            // Each body's axes reach three quarters of its box's largest side.
            TMatrix4f A = M;
            // The 1e-3 floor keeps the axes visible on a box of zero size. For example, Size {2,
            // 1, 0.5} gives L = 0.75 * 2 = 1.5.
            const float L = 0.75f * std::max({Size[0], Size[1], Size[2], 1e-3f});
            for (size_t R = 0; R < 3; ++R)
                for (size_t K = 0; K < 3; ++K)
                    A[R][K] *= L;
            O.Axes.push_back(A);
        }
        // The highlight is drawn whatever the switches say, on top of any collision wire.
        if (Box.Body == Highlight.Body || (Highlight.Mesh >= 0 && Box.Mesh == Highlight.Mesh))
            O.WireBoxes.push_back({M, Size, kHighlightColor});
    }
    // A body without a box is highlighted at its record's position.
    if (Highlight.Body >= 0 && static_cast<size_t>(Highlight.Body) < Bodys.size() &&
        std::none_of(Boxes.begin(), Boxes.end(),
                     [&](const Unit1::TAttachedBox& B) { return B.Body == Highlight.Body; })) {
        const auto& B = Bodys[static_cast<size_t>(Highlight.Body)];
        // Placed by position only, without rotation, at the size the body record gives.
        O.WireBoxes.push_back({Translation(B.Position), B.Size, kHighlightColor});
    }
    // A highlighted mesh object also gets a box around its own vertices, but only while it is
    // visible and MeshBounds can measure it.
    if (Model && Highlight.Mesh >= 0 && Highlight.Mesh < Model->MeshObjects.Count()) {
        const TMeshObject& Mesh = Model->MeshObjects.Items(Highlight.Mesh);
        TAffineVector Min{}, Max{};
        if (Mesh.Visible && MeshBounds(Mesh, Min, Max))
            O.WireBoxes.push_back(MeshBox(Min, Max, Model->Matrix(), kHighlightColor));
    }
    if (IsOn(On, TOverlay::Grid)) {
        // Spacing and line count come from GridFor over the bounds of the whole scene.
        const TGridLines G = GridFor(Scene);
        O.Grid = true;
        O.GridSpacing = G.Spacing;
        O.GridHalfLines = G.HalfLines;
    }
    return O;
}

void AddPullOverlay(TSceneOverlay& O, const TAffineVector& Held, const TAffineVector& Target, float Marker) {
    // A cube of side Marker at the held point, and one of half that side at the target.
    O.WireBoxes.push_back({Translation(Held), {Marker, Marker, Marker}, kPullColor});
    const float Small = Marker / 2;
    O.WireBoxes.push_back({Translation(Target), {Small, Small, Small}, kPullColor});
    // The line is a wire box with no width or height, along its x axis.
    TAffineVector X{Target[0] - Held[0], Target[1] - Held[1], Target[2] - Held[2]};
    const float Length = std::sqrt(X[0] * X[0] + X[1] * X[1] + X[2] * X[2]);
    // A zero or non-finite distance leaves just the two markers, with no line.
    if (!(Length > 0) || !std::isfinite(Length)) return;
    for (float& V : X)
        V /= Length;
    // Any two axes square to it will do.
    const TAffineVector Helper = std::fabs(X[2]) < 0.9f ? TAffineVector{0, 0, 1} : TAffineVector{1, 0, 0};
    // Y = Helper x X, at right angles to X.
    TAffineVector Y{Helper[1] * X[2] - Helper[2] * X[1], Helper[2] * X[0] - Helper[0] * X[2],
                    Helper[0] * X[1] - Helper[1] * X[0]};
    const float YLength = std::sqrt(Y[0] * Y[0] + Y[1] * Y[1] + Y[2] * Y[2]);
    for (float& V : Y)
        V /= YLength;
    // Z = X x Y completes an orthonormal right-handed frame.
    const TAffineVector Z{X[1] * Y[2] - X[2] * Y[1], X[2] * Y[0] - X[0] * Y[2], X[0] * Y[1] - X[1] * Y[0]};
    TMatrix4f M = IdentityHmgMatrix();
    M[0] = {X[0], X[1], X[2], 0};
    M[1] = {Y[0], Y[1], Y[2], 0};
    M[2] = {Z[0], Z[1], Z[2], 0};
    // Centred at the midpoint, the box's length along x spans exactly from Held to Target.
    M[3] = {(Held[0] + Target[0]) / 2, (Held[1] + Target[1]) / 2, (Held[2] + Target[2]) / 2, 1};
    O.WireBoxes.push_back({M, {Length, 0, 0}, kPullColor});
}

} // namespace qrnview
