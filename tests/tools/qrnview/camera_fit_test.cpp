// SPDX-License-Identifier: MIT
// qrnview's camera maths without a window: the bounds of what is drawn, the
// fit that shows all of it, views along an axis, panning and the grid.

#include "tools/qrnview/CameraFit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tumbler;
using qrnview::TBounds;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

TMeshObject& AddMesh(TGLBaseMesh& Owner, const std::vector<TAffineVector>& Vertices) {
    TMeshObject& M = TMeshObject::CreateOwned(Owner.MeshObjects);
    for (const TAffineVector& V : Vertices)
        M.Vertices.Add(V);
    return M;
}

float Distance(const TAffineVector& A, const TAffineVector& B) {
    return std::hypot(A[0] - B[0], A[1] - B[1], A[2] - B[2]);
}

TEST(CameraFitTest, SceneBoundsTakeInWhatIsDrawnWhereItIsPlaced) {
    TGLFreeForm Model;
    Model.SetPosition(10, 0, 0);
    AddMesh(Model,
            {{0, 0, 0}, {1, 2, 3}, {NAN, 100, 100}, {kInf, 0, 0}}); // non-finite vertices are passed over
    AddMesh(Model, {{-50, -50, -50}}).Visible = false;              // hidden: drawn by a copy, not here
    AddMesh(Model, {});                                             // no vertex: nothing

    TGLDummyCube Copies;
    auto& Copy = Copies.AddNewChild<TGLFreeForm>();
    AddMesh(Copy, {{-1, -1, -1}, {1, 1, 1}});
    Copy.SetPosition(0, 0, 5);
    Copies.AddNewChild<TGLDummyCube>(); // not a mesh component

    const TBounds B = qrnview::SceneBounds(&Model, Copies, {{0, -7, 0}});
    ASSERT_FALSE(B.Empty);
    EXPECT_EQ(B.Min, (TAffineVector{-1, -7, 0}));
    EXPECT_EQ(B.Max, (TAffineVector{11, 2, 6}));

    EXPECT_TRUE(qrnview::SceneBounds(nullptr, TGLDummyCube(), {}).Empty);
    TAffineVector Min{}, Max{};
    EXPECT_FALSE(qrnview::MeshBounds(Model.MeshObjects.Items(2), Min, Max));
}

TEST(CameraFitTest, BoxesThatLeftTheWorldsBoundsAreLeftOutAndCounted) {
    // A 10 x 10 x 1 ground at the origin and a unit box above it: the world
    // spans their start, grown on every side by its largest side.
    UQuarnUtilsA1::TQRN1Bodys Bodys(3);
    Bodys[0].Size = {10, 10, 1};
    Bodys[1].Position = {0, 0, 4};
    Bodys[1].Size = {1, 1, 1};
    Bodys[2].Position = {NAN, 0, 0}; // a record that places nothing
    const TBounds World = qrnview::WorldBounds(Bodys);
    ASSERT_FALSE(World.Empty);
    const float Ground = 0.5f * std::hypot(10.0f, 10.0f, 1.0f), Box = 0.5f * std::sqrt(3.0f);
    const float Side = 2 * Ground; // x and y span the ground's reach: the largest side
    EXPECT_FLOAT_EQ(World.Min[0], -Ground - Side);
    EXPECT_FLOAT_EQ(World.Max[0], Ground + Side);
    EXPECT_FLOAT_EQ(World.Min[2], -Ground - Side);
    EXPECT_FLOAT_EQ(World.Max[2], std::max(Ground, 4 + Box) + Side);
    EXPECT_TRUE(qrnview::WorldBounds({}).Empty);

    TGLDummyCube Copies;
    const auto AddCopy = [&](float X, float Y, float Z) {
        auto& Copy = Copies.AddNewChild<TGLFreeForm>();
        AddMesh(Copy, {{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}});
        Copy.SetPosition(X, Y, Z);
    };
    AddCopy(0, 0, 1);     // on the ground
    AddCopy(3, 3, -20);   // fallen off, still within the world
    AddCopy(0, 0, -1000); // falling for ever
    AddCopy(5000, 0, 0);  // flown away
    int LeftOut = -1;
    const TBounds B = qrnview::SceneBounds(nullptr, Copies, {{0, 0, -500}, {1, 1, 1}}, World, &LeftOut);
    EXPECT_EQ(LeftOut, 3); // two copies and a point
    EXPECT_EQ(B.Min, (TAffineVector{-0.5f, -0.5f, -20.5f}));
    EXPECT_EQ(B.Max, (TAffineVector{3.5f, 3.5f, 1.5f}));
    // Without the world's bounds everything counts.
    EXPECT_EQ(qrnview::SceneBounds(nullptr, Copies, {}).Min[2], -1000.5f);
}

TEST(CameraFitTest, TheFitShowsAllOfTheBoundsAlongTheSameLine) {
    TBounds B;
    B.Add({-2, -1, 0});
    B.Add({4, 3, 2});
    const TAffineVector Target{0, 0, 0}, Eye{0, -10, 0};
    const auto Place = qrnview::FitCamera(B, Target, Eye, 60);
    ASSERT_TRUE(Place.has_value());
    EXPECT_EQ(Place->Target, (TAffineVector{1, 1, 1}));
    // Looks along the same line, far enough for the bounding sphere.
    EXPECT_NEAR(Place->Eye[0], 1, 1e-5);
    EXPECT_NEAR(Place->Eye[2], 1, 1e-5);
    EXPECT_LT(Place->Eye[1], 1);
    const float Radius = 0.5f * std::hypot(6.0f, 4.0f, 2.0f);
    EXPECT_GE(Distance(Place->Eye, Place->Target) * std::sin(30 * 3.14159265f / 180), Radius);
    EXPECT_GE(Place->DepthOfView, Distance(Place->Eye, Place->Target) + Radius);

    // An eye on the target still gets a direction; a point gets a small sphere.
    TBounds Point;
    Point.Add({5, 5, 5});
    const auto AtPoint = qrnview::FitCamera(Point, {5, 5, 5}, {5, 5, 5}, 60);
    ASSERT_TRUE(AtPoint.has_value());
    EXPECT_GT(Distance(AtPoint->Eye, AtPoint->Target), 0);
    EXPECT_TRUE(std::isfinite(AtPoint->Eye[0]));

    // Nothing to fit, or too large to fit: the camera stays.
    EXPECT_FALSE(qrnview::FitCamera(TBounds{}, Target, Eye, 60).has_value());
    TBounds Huge;
    Huge.Add({-1e30f, 0, 0});
    Huge.Add({1e30f, 0, 0});
    EXPECT_FALSE(qrnview::FitCamera(Huge, Target, Eye, 60).has_value());
}

TEST(CameraFitTest, AxisViewsKeepTheDistanceAndPanningMovesAcrossTheView) {
    const TAffineVector Target{1, 2, 3}, Eye{1, 2, 8};
    const struct {
        int Axis, Sign;
        TAffineVector Direction;
    } Cases[] = {{0, 1, {1, 0, 0}}, {0, -1, {-1, 0, 0}}, {1, 1, {0, 1, 0}}, {1, -1, {0, -1, 0}}};
    for (const auto& C : Cases) {
        const TAffineVector E = qrnview::AxisViewEye(Target, Eye, C.Axis, C.Sign);
        for (size_t K = 0; K < 3; ++K)
            EXPECT_NEAR(E[K], Target[K] + 5 * C.Direction[K], 1e-5) << C.Axis << " " << C.Sign;
    }
    // From above the view leans a little, so the orbit keeps a turn.
    const TAffineVector Above = qrnview::AxisViewEye(Target, Eye, 2, 1);
    EXPECT_NEAR(Distance(Above, Target), 5, 1e-5);
    EXPECT_GT(Above[2], Target[2] + 4.9f);
    EXPECT_LT(Above[1], Target[1]);
    EXPECT_NEAR(Distance(qrnview::AxisViewEye(Target, Target, 0, 1), Target), 10, 1e-5);

    // Looking along -y, the view's right is -x. A drag right moves the scene
    // right, so the camera left (+x); a drag down moves it down, so the
    // camera up (+z); the move grows with the distance.
    const TAffineVector Front{0, 10, 0};
    const TAffineVector Right = qrnview::PanMove({0, 0, 0}, Front, 100, 0, 500);
    EXPECT_GT(Right[0], 0);
    EXPECT_NEAR(Right[1], 0, 1e-6);
    EXPECT_NEAR(Right[2], 0, 1e-6);
    const TAffineVector Down = qrnview::PanMove({0, 0, 0}, Front, 0, 100, 500);
    EXPECT_GT(Down[2], 0);
    EXPECT_NEAR(std::abs(Down[2]), std::abs(Right[0]), 1e-5);
    EXPECT_NEAR(qrnview::PanMove({0, 0, 0}, {0, 20, 0}, 100, 0, 500)[0], 2 * Right[0], 1e-5);
    // No frame to pan in: nothing moves.
    EXPECT_EQ(qrnview::PanMove({0, 0, 0}, {0, 0, 0}, 100, 100, 500), (TAffineVector{0, 0, 0}));
    EXPECT_EQ(qrnview::PanMove({0, 0, 0}, {0, 0, 9}, 100, 100, 500), (TAffineVector{0, 0, 0}));
    EXPECT_TRUE(std::isfinite(qrnview::PanMove({0, 0, 0}, Front, 1, 1, 0)[0]));
}

TEST(CameraFitTest, TheGridReachesPastTheSceneAtAPowerOfTen) {
    const struct {
        float Extent;
        float Spacing;
        int HalfLines;
    } Cases[] = {{0.2f, 1, 2}, {1, 1, 2},       {7, 1, 8},    {10, 10, 2},
                 {35, 10, 5},  {2500, 1000, 4}, {kInf, 10, 2}};
    for (const auto& C : Cases) {
        TBounds B;
        B.Add({-C.Extent / 2, 0, 0});
        B.Add({0, C.Extent, 100000});
        const qrnview::TGridLines G = qrnview::GridFor(B);
        EXPECT_FLOAT_EQ(G.Spacing, C.Spacing) << C.Extent;
        EXPECT_EQ(G.HalfLines, C.HalfLines) << C.Extent;
    }
    const qrnview::TGridLines Empty = qrnview::GridFor(TBounds{});
    EXPECT_EQ(Empty.Spacing, 10);
    EXPECT_EQ(Empty.HalfLines, 2);
}

} // namespace
