// SPDX-License-Identifier: MIT
// Skeletal animation in the scene layer: bone matrices, the global matrices
// of a bone tree, skinning with one and with several weighted bones, and the
// actor's frames and animations.

#include "platform/scene/BaseMesh.h"
#include "platform/scene/BoneMatrices.h"
#include "platform/scene/SceneObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace tumbler;

namespace {

constexpr float kQuarter = std::numbers::pi_v<float> / 2;

void ExpectNear(const TAffineVector& Got, const TAffineVector& Want, const char* What = "") {
    for (int K = 0; K < 3; ++K)
        EXPECT_NEAR(Got[K], Want[K], 1e-5f) << What << " component " << K;
}

void ExpectNear(const TMatrix4f& Got, const TMatrix4f& Want) {
    for (int R = 0; R < 4; ++R)
        for (int C = 0; C < 4; ++C)
            EXPECT_NEAR(Got[R][C], Want[R][C], 1e-5f) << "row " << R << " column " << C;
}

TSkeletonFrame Frame(std::vector<TAffineVector> Positions, std::vector<TAffineVector> Rotations) {
    TSkeletonFrame F;
    F.Position.Items().assign(Positions.begin(), Positions.end());
    F.Rotation.Items().assign(Rotations.begin(), Rotations.end());
    return F;
}

} // namespace

TEST(BoneMatrices, RotationsAreRightHandedAndAppliedXThenYThenZ) {
    struct TCase {
        const char* What;
        TAffineVector Rotation, Point, Want;
    };
    const TCase Cases[] = {
        {"x turns y to z", {kQuarter, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {"y turns z to x", {0, kQuarter, 0}, {0, 0, 1}, {1, 0, 0}},
        {"z turns x to y", {0, 0, kQuarter}, {1, 0, 0}, {0, 1, 0}},
        // x first: y goes to z, then y turns z to x, then z turns x to y.
        {"x, then y, then z", {kQuarter, kQuarter, kQuarter}, {0, 1, 0}, {0, 1, 0}},
        // Reversed order would end elsewhere: check with a point that tells.
        {"order shows", {kQuarter, 0, kQuarter}, {0, 1, 0}, {0, 0, 1}},
        {"z then translation", {0, 0, kQuarter}, {1, 0, 0}, {0, 1, 0}},
    };
    for (const TCase& C : Cases) {
        ExpectNear(TransformPoint(C.Point, BoneLocalMatrix({0, 0, 0}, C.Rotation)), C.Want, C.What);
        // The position is the translation row, applied after the rotation.
        ExpectNear(TransformPoint(C.Point, BoneLocalMatrix({10, 20, 30}, C.Rotation)),
                   {C.Want[0] + 10, C.Want[1] + 20, C.Want[2] + 30}, C.What);
        ExpectNear(TransformDirection(C.Point, BoneLocalMatrix({10, 20, 30}, C.Rotation)), C.Want, C.What);
    }
}

TEST(BoneMatrices, InverseUndoesAMatrixAndSingularGivesIdentity) {
    const TMatrix4f M = BoneLocalMatrix({1, -2, 3}, {0.3f, -1.1f, 2.5f});
    ExpectNear(MatrixMultiply(M, InvertMatrix(M)), IdentityHmgMatrix());
    TMatrix4f Scaled = M;
    Scaled[0] = {2, 0, 0, 0};
    ExpectNear(MatrixMultiply(InvertMatrix(Scaled), Scaled), IdentityHmgMatrix());
    TMatrix4f Flat = M;
    Flat[2] = {0, 0, 0, 0};
    ExpectNear(InvertMatrix(Flat), IdentityHmgMatrix());
}

TEST(Skeleton, GlobalMatricesChainFromTheFirstFrame) {
    TSkeleton S;
    EXPECT_FALSE(S.ComputeGlobalMatrices()); // no frame, no pose
    TSkeletonBone Root = S.RootBones.AddNew();
    Root.SetBoneID(0);
    TSkeletonBone Arm = Root.AddNew();
    Arm.SetBoneID(2); // keys are looked up by ID, not by list position
    TSkeletonBone Stray = Root.AddNew();
    Stray.SetBoneID(7); // no key: identity local matrix
    S.Frames.AddNew() = Frame({{0, 0, 1}, {9, 9, 9}, {1, 0, 0}}, {{0, 0, kQuarter}, {0, 0, 0}, {0, 0, 0}});
    S.Frames.AddNew() = Frame({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}});

    ASSERT_TRUE(S.ComputeGlobalMatrices());
    ASSERT_NE(S.CurrentFrame(), nullptr);
    // The root turns a quarter about z and rises by 1; the arm sits one unit
    // along the root's x axis, which now points along y.
    ExpectNear(TransformPoint({0, 0, 0}, Arm.GlobalMatrix()), {0, 1, 1});
    ExpectNear(TransformPoint({1, 0, 0}, Arm.GlobalMatrix()), {0, 2, 1});
    ExpectNear(Stray.GlobalMatrix(), Root.GlobalMatrix());

    S.SetCurrentFrame(S.Frames.Items(1));
    ExpectNear(Arm.GlobalMatrix(), IdentityHmgMatrix());
    // The current frame is a copy: changing the list does not move the pose.
    S.Frames.Items(1).Position.Put(2, {5, 5, 5});
    S.ComputeGlobalMatrices();
    ExpectNear(Arm.GlobalMatrix(), IdentityHmgMatrix());
}

TEST(Skinning, WeightedSlotsBlendTheirBonesAndUnboundVerticesStay) {
    TSkeleton S;
    TSkeletonBone A = S.RootBones.AddNew();
    A.SetBoneID(0);
    TSkeletonBone B = S.RootBones.AddNew();
    B.SetBoneID(1);
    S.Frames.AddNew() = Frame({{0, 0, 0}, {0, 0, 0}}, {{0, 0, 0}, {0, 0, 0}});
    S.ComputeGlobalMatrices();

    TSkeletonMeshObject M;
    M.Vertices.Items().assign(5, {1, 0, 0});
    M.Normals.Items().assign(5, {1, 0, 0});
    M.AddWeightedBone(0, 1);
    M.AddWeightedBone(0, 0.5f);
    M.AddWeightedBone(3, 1);
    M.SetBonesPerVertex(2); // the second slots are (0, 0): weight 0, left out
    M.AddWeightedBone(1, 0.5f);
    ASSERT_EQ(M.VerticeBoneWeights.size(), 4u); // vertex 4 has no row
    M.PrepareBoneMatrixInvertedMeshes(S);

    // Bone 0 moves up by 2; bone 1 turns a quarter about z.
    S.SetCurrentFrame(Frame({{0, 0, 2}, {0, 0, 0}}, {{0, 0, 0}, {0, 0, kQuarter}}));
    const uint64_t Before = M.DeformVersion();
    M.ApplyCurrentSkeletonFrame(S);
    EXPECT_EQ(M.DeformVersion(), Before + 1);
    ExpectNear(M.Vertices.Items()[0], {1, 0, 2}, "one bone");
    ExpectNear(M.Vertices.Items()[1], {0.5f, 0, 1}, "bone 0 at half weight, empty second slot");
    ExpectNear(M.Vertices.Items()[2], {1, 0, 0}, "missing bone");
    ExpectNear(M.Vertices.Items()[3], {0, 0.5f, 0}, "bone 1 at half weight");
    ExpectNear(M.Vertices.Items()[4], {1, 0, 0}, "no binding row");
    ExpectNear(M.Normals.Items()[0], {1, 0, 0}, "normals ignore translation");
    ExpectNear(M.Normals.Items()[3], {0, 0.5f, 0}, "normals turn");
}

TEST(Skinning, NothingMovesBeforePreparationAndCopiesArePreparedAnew) {
    TSkeleton S;
    S.RootBones.AddNew().SetBoneID(0);
    S.Frames.AddNew() = Frame({{0, 0, 5}}, {{0, 0, 0}});
    S.ComputeGlobalMatrices();
    TSkeletonMeshObject M;
    M.Vertices.Add(1, 2, 3);
    M.AddWeightedBone(0, 1);
    M.ApplyCurrentSkeletonFrame(S);
    EXPECT_EQ(M.Vertices.Items()[0], (TAffineVector{1, 2, 3}));
    EXPECT_EQ(M.DeformVersion(), 0u);

    M.PrepareBoneMatrixInvertedMeshes(S); // stored at z + 5: bone space is the point minus 5
    TSkeletonMeshObject Copy;
    Copy.Assign(M);
    EXPECT_FALSE(Copy.Prepared());
    S.SetCurrentFrame(Frame({{0, 0, 0}}, {{0, 0, 0}}));
    M.ApplyCurrentSkeletonFrame(S);
    ExpectNear(M.Vertices.Items()[0], {1, 2, -2});
}

TEST(Actor, AnimationFramesAreClampedToTheFrameList) {
    TGLActor Actor;
    TActorAnimation& Empty = Actor.Animations.Add();
    Empty.SetStartFrame(3); // no frame at all: 0
    Empty.SetEndFrame(-2);
    EXPECT_EQ(Empty.StartFrame(), 0);
    EXPECT_EQ(Empty.EndFrame(), 0);
    for (int I = 0; I < 5; ++I)
        Actor.Skeleton.Frames.AddNew();
    struct TCase {
        int Start, End, WantStart, WantEnd;
    };
    const TCase Cases[] = {
        {1, 3, 1, 3}, {-4, 2, 0, 2}, {2, 99, 2, 4}, {4, 1, 1, 1}, // End below Start pulls Start down
        {9, 9, 4, 4}, {3, 3, 3, 3},
    };
    for (const TCase& C : Cases) {
        TActorAnimation& A = Actor.Animations.Add();
        A.SetStartFrame(C.Start);
        A.SetEndFrame(C.End);
        EXPECT_EQ(A.StartFrame(), C.WantStart) << C.Start << ".." << C.End;
        EXPECT_EQ(A.EndFrame(), C.WantEnd) << C.Start << ".." << C.End;
    }
    TActorAnimation& Up = Actor.Animations.Add();
    Up.SetEndFrame(1);
    Up.SetStartFrame(3); // Start past End pushes End up
    EXPECT_EQ(Up.EndFrame(), 3);
}

TEST(Actor, PlaysAnAnimationRangeInALoop) {
    TGLActor Actor;
    TSkeletonBone Bone = Actor.Skeleton.RootBones.AddNew();
    Bone.SetBoneID(0);
    for (int I = 0; I < 6; ++I) {
        TSkeletonFrame& F = Actor.Skeleton.Frames.AddNew();
        F.Position.Add(static_cast<float>(I), 0, 0);
        F.Rotation.Add(0, 0, 0);
    }
    TActorAnimation& Walk = Actor.Animations.Add();
    Walk.Name = "walk";
    Walk.SetStartFrame(2);
    Walk.SetEndFrame(4);

    Actor.SetCurrentFrame(17);
    EXPECT_EQ(Actor.CurrentFrame(), 5);
    EXPECT_FALSE(Actor.SwitchToAnimation("none"));
    ASSERT_TRUE(Actor.SwitchToAnimation("walk"));
    EXPECT_EQ(Actor.CurrentFrame(), 2);
    Actor.FrameRate = 4; // a quarter second a frame
    const double Steps[] = {0.1, 0.2, 0.25, 0.25, 0.5, 2.0};
    // Play time 0.1, 0.3, 0.55, then 0.8 = 0.05 into the second loop of
    // 0.75 s, 0.55 into it, and 0.3 into the fifth.
    const int Want[] = {2, 3, 4, 2, 4, 3};
    for (size_t I = 0; I < std::size(Steps); ++I) {
        Actor.AdvanceTime(Steps[I]);
        EXPECT_EQ(Actor.CurrentFrame(), Want[I]) << "step " << I;
    }
    // The bone follows the frame.
    ExpectNear(TransformPoint({0, 0, 0}, Bone.GlobalMatrix()), {3, 0, 0});
}
