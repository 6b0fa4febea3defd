// SPDX-License-Identifier: MIT
#pragma once
// Where qrnview's camera looks: the bounds of everything drawn, the camera
// place that fits them in view, the views along an axis and panning. Plain
// maths on the scene layer's vectors, with no camera object.

#include "loader/UQuarnUtilsA1.h"
#include "platform/scene/BaseMesh.h"
#include "platform/scene/SceneObject.h"
#include "platform/scene/VectorTypes.h"

#include <optional>
#include <vector>

namespace qrnview {

// P placed by M (scene form: rows 0 to 2 the axes, row 3 the position).
tumbler::TAffineVector Transform(const tumbler::TAffineVector& P, const tumbler::TMatrix4f& M);

// An axis-aligned box that grows to take in points; empty until the first.
struct TBounds {
    tumbler::TAffineVector Min{}, Max{};
    bool Empty = true;
    void Add(const tumbler::TAffineVector& P);
    // The eight corners of the box Low .. High placed by Place.
    void AddBox(const tumbler::TAffineVector& Low, const tumbler::TAffineVector& High,
                const tumbler::TMatrix4f& Place);
};

// Bounds of Mesh's finite vertices in its own frame; false when it has none
// (vertices with a NaN or infinite coordinate are passed over).
bool MeshBounds(const tumbler::TMeshObject& Mesh, tumbler::TAffineVector& Min, tumbler::TAffineVector& Max);

// The world's bounds: where the bodies of Bodys start, each record's box
// (its Position, with room for its Size turned any way), grown on every side
// by the largest side of what they span (at least 1). A body outside it has
// left the scene, most likely falling for ever off its ground. Empty when
// Bodys holds no finite record.
TBounds WorldBounds(const UQuarnUtilsA1::TQRN1Bodys& Bodys);

// Bounds of what is drawn: the visible mesh objects of Model (when given)
// placed by its matrix, every mesh object of the mesh components among
// Copies' children placed by theirs, and Points (boxes drawn without a copy).
// With a non-empty World (WorldBounds), copies and points whose place lies
// outside it are left out, and counted in LeftOut (when given).
TBounds SceneBounds(const tumbler::TGLBaseMesh* Model, const tumbler::TGLBaseSceneObject& Copies,
                    const std::vector<tumbler::TAffineVector>& Points, const TBounds& World = {},
                    int* LeftOut = nullptr);

struct TCameraPlace {
    tumbler::TAffineVector Target{}, Eye{};
    float DepthOfView = 500;
};

// The place that shows all of Bounds to a camera of FieldOfView degrees
// (vertical): the target at the centre, the eye on the line it looked along
// from Eye to Target (a default direction when they coincide), far enough
// for the bounding sphere to fit with a margin. None for empty bounds or a
// scene too large to fit (a radius over 1e6 or not finite).
std::optional<TCameraPlace> FitCamera(const TBounds& Bounds, const tumbler::TAffineVector& Target,
                                      const tumbler::TAffineVector& Eye, float FieldOfView);

// The eye that looks at Target along axis Axis (0 x, 1 y, 2 z) from its Sign
// side, at the distance Eye is now (10 when Eye is Target). Straight down
// the up axis the orbit would have no turn, so that view leans a little.
tumbler::TAffineVector AxisViewEye(const tumbler::TAffineVector& Target, const tumbler::TAffineVector& Eye,
                                   int Axis, int Sign);

// How far target and eye move for a drag of DX, DY pixels in a view
// ViewHeight pixels high, so that the scene follows the pointer in the plane
// through Target facing the eye (z is up). Zero when Eye is Target or looks
// straight along z.
tumbler::TAffineVector PanMove(const tumbler::TAffineVector& Target, const tumbler::TAffineVector& Eye,
                               float DX, float DY, int ViewHeight);

// The ground grid for a scene of Bounds: lines a power of ten apart, about
// ten each side, reaching past the scene's extent in x and y (10 units when
// empty or not finite, at least 1).
struct TGridLines {
    float Spacing = 1;
    int HalfLines = 10;
};
TGridLines GridFor(const TBounds& Bounds);

} // namespace qrnview
