// SPDX-License-Identifier: MIT
// qrnview's overlays without a window: which boxes, axes and highlights each
// switch draws, where, and what is left out.

#include "tools/qrnview/Overlays.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tumbler;
using qrnview::TOverlay;
using qrnview::TOverlaySwitches;

namespace {

TMatrix4f At(float X, float Y, float Z) {
    TMatrix4f M = IdentityHmgMatrix();
    M[3] = {X, Y, Z, 1};
    return M;
}

class OverlaysTest : public testing::Test {
  protected:
    OverlaysTest() {
        Bodys.resize(4);
        Bodys[3].Position = {7, 8, 9};
        Bodys[3].Size = {1, 2, 3};
        Geoms.resize(3);
        Geoms[0].Size = {20, 20, 1};
        Geoms[1].Size = {1, 1, 1};
        Geoms[2].Size = {2, 4, 1};
        TMeshObject& Mesh = TMeshObject::CreateOwned(Model.MeshObjects);
        Mesh.Vertices.Add(0, 0, 0);
        Mesh.Vertices.Add(2, 2, 2);
    }

    TSceneOverlay Build(const TOverlaySwitches& On, const qrnview::THighlight& H = {},
                        bool World = true) const {
        return qrnview::BuildOverlay(On, H, Boxes, World ? Poses : std::vector<TMatrix4f>{}, Bodys, Geoms,
                                     &Model, Scene);
    }
    static TOverlaySwitches Only(TOverlay O) {
        TOverlaySwitches On{};
        On[static_cast<size_t>(O)] = true;
        return On;
    }

    // Body 0 the ground (mesh 0), body 1 a box without a copy, body 2 a
    // box showing mesh 1; body 3 has no box. The last box's geometry index
    // is outside the table.
    std::vector<Unit1::TAttachedBox> Boxes{{0, 0, 0}, {1, 1, -1}, {2, 2, 1}, {2, 9, 1}};
    std::vector<TMatrix4f> Poses{At(0, 0, -1), At(1, 0, 2), At(3, 0, 2), At(0, 0, 0)};
    UQuarnUtilsA1::TQRN1Bodys Bodys;
    UQuarnUtilsA1::TQRN1Geoms Geoms;
    TGLFreeForm Model;
    qrnview::TBounds Scene;
};

TEST_F(OverlaysTest, EachSwitchDrawsItsShapesAtTheEnginesPoses) {
    EXPECT_TRUE(Build({}).Empty());

    const TSceneOverlay Collision = Build(Only(TOverlay::Collision));
    ASSERT_EQ(Collision.WireBoxes.size(), 3u);
    EXPECT_EQ(Collision.WireBoxes[1].Matrix, At(1, 0, 2));
    EXPECT_EQ(Collision.WireBoxes[2].Size, (TAffineVector{2, 4, 1}));
    EXPECT_TRUE(Collision.SolidBoxes.empty());

    // Only the box without a copy is drawn solid.
    const TSceneOverlay Unlinked = Build(Only(TOverlay::Unlinked));
    ASSERT_EQ(Unlinked.SolidBoxes.size(), 1u);
    EXPECT_EQ(Unlinked.SolidBoxes[0].Matrix, At(1, 0, 2));

    // Axes reach three quarters of the box's largest side.
    const TSceneOverlay Axes = Build(Only(TOverlay::Axes));
    ASSERT_EQ(Axes.Axes.size(), 3u);
    EXPECT_FLOAT_EQ(Axes.Axes[2][1][1], 3.0f);
    EXPECT_FLOAT_EQ(Axes.Axes[2][3][0], 3.0f);

    const TSceneOverlay Grid = Build(Only(TOverlay::Grid));
    EXPECT_TRUE(Grid.Grid);
    EXPECT_EQ(Grid.GridSpacing, qrnview::GridFor(Scene).Spacing);

    // Without a world the boxes sit at the origin.
    const TSceneOverlay NoWorld = Build(Only(TOverlay::Collision), {}, false);
    ASSERT_EQ(NoWorld.WireBoxes.size(), 3u);
    EXPECT_EQ(NoWorld.WireBoxes[1].Matrix, IdentityHmgMatrix());
}

TEST_F(OverlaysTest, TheSelectedBodyOrMeshIsOutlinedWhereverItIs) {
    // A body with a box: around the box, at the engine's pose.
    const TSceneOverlay Body = Build({}, {-1, 2});
    ASSERT_EQ(Body.WireBoxes.size(), 1u);
    EXPECT_EQ(Body.WireBoxes[0].Matrix, At(3, 0, 2));
    // A body without a box: at its record's position, with its size.
    const TSceneOverlay Loose = Build({}, {-1, 3});
    ASSERT_EQ(Loose.WireBoxes.size(), 1u);
    EXPECT_EQ(Loose.WireBoxes[0].Matrix, At(7, 8, 9));
    EXPECT_EQ(Loose.WireBoxes[0].Size, (TAffineVector{1, 2, 3}));
    // A mesh drawn by the component: around its vertices, placed by it.
    const TSceneOverlay Mesh = Build({}, {0, -1});
    ASSERT_EQ(Mesh.WireBoxes.size(), 2u); // its box, and the mesh where the component draws it
    EXPECT_EQ(Mesh.WireBoxes[1].Matrix, At(1, 1, 1));
    EXPECT_EQ(Mesh.WireBoxes[1].Size, (TAffineVector{2, 2, 2}));
    // Indexes past the tables draw nothing.
    EXPECT_TRUE(Build({}, {5, 9}).Empty());
}

} // namespace

// The pull of a held box: a marker at the held point, a smaller one at the
// target, and the line between them as a wire box with no width whose x
// axis runs from the one to the other; no line when they coincide.
TEST(PullOverlay, MarksBothEndsAndJoinsThem) {
    TSceneOverlay O;
    qrnview::AddPullOverlay(O, {1, 2, 3}, {1, 2, 7}, 0.2f);
    ASSERT_EQ(O.WireBoxes.size(), 3u);
    EXPECT_EQ(O.WireBoxes[0].Matrix[3], (TVector4f{1, 2, 3, 1}));
    EXPECT_EQ(O.WireBoxes[0].Size, (TAffineVector{0.2f, 0.2f, 0.2f}));
    EXPECT_EQ(O.WireBoxes[1].Matrix[3], (TVector4f{1, 2, 7, 1}));
    EXPECT_LT(O.WireBoxes[1].Size[0], 0.2f);
    const TOverlayBox& Line = O.WireBoxes[2];
    EXPECT_EQ(Line.Size, (TAffineVector{4, 0, 0}));
    EXPECT_EQ(Line.Matrix[3], (TVector4f{1, 2, 5, 1}));
    EXPECT_NEAR(Line.Matrix[0][2], 1, 1e-6); // straight up
    for (size_t R = 0; R < 3; ++R) {
        const float L = std::hypot(Line.Matrix[R][0], Line.Matrix[R][1], Line.Matrix[R][2]);
        EXPECT_NEAR(L, 1, 1e-5) << "axis " << R;
    }

    TSceneOverlay Still;
    qrnview::AddPullOverlay(Still, {1, 2, 3}, {1, 2, 3}, 0.2f);
    EXPECT_EQ(Still.WireBoxes.size(), 2u);
}
