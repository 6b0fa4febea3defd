// SPDX-License-Identifier: MIT
// The vector and integer lists, and the owner lists of the mesh model.

#include "platform/Exceptions.h"
#include "platform/scene/MeshObjects.h"
#include "platform/scene/Skeleton.h"
#include "platform/scene/VectorLists.h"

#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

using namespace tumbler;

TEST(Lists, IndexOutsideTheListRaisesListError) {
    TAffineVectorList V;
    V.Add(1, 2, 3);
    TIntegerList I;
    I.Add(7);
    for (int64_t Bad : {int64_t{-1}, int64_t{1}, int64_t{1} << 40}) {
        EXPECT_THROW(V.Get(Bad), EListError) << Bad;
        EXPECT_THROW(V.Put(Bad, {0, 0, 0}), EListError) << Bad;
        EXPECT_THROW(V.TranslateItem(Bad, {1, 1, 1}), EListError) << Bad;
        EXPECT_THROW(I.Get(Bad), EListError) << Bad;
    }
    try {
        I.Get(5);
        ADD_FAILURE() << "index 5 of a one-entry list was read";
    } catch (const EListError& E) {
        EXPECT_EQ(E.Message(), "List index out of bounds (5)");
    }
    V.TranslateItem(0, {1, 1, 1});
    EXPECT_EQ(V[0], (TAffineVector{2, 3, 4}));
    V.Clear();
    EXPECT_TRUE(V.Empty());
    EXPECT_EQ(V.Items().capacity(), 0u);
}

TEST(Lists, FindOrAddComparesBitPatterns) {
    const float NaN = std::numeric_limits<float>::quiet_NaN();
    const float OtherNaN = std::bit_cast<float>(0x7FC00001u);
    TAffineVectorList V;
    EXPECT_EQ(V.FindOrAdd({0, 0, 0}), 0);
    EXPECT_EQ(V.FindOrAdd({-0.0f, 0, 0}), 1); // -0 is not +0 here
    EXPECT_EQ(V.FindOrAdd({NaN, 1, 1}), 2);
    EXPECT_EQ(V.FindOrAdd({NaN, 1, 1}), 2); // the same NaN is found again
    EXPECT_EQ(V.FindOrAdd({OtherNaN, 1, 1}), 3);
    EXPECT_EQ(V.FindOrAdd({0, 0, 0}), 0);
    EXPECT_EQ(V.Count(), 4);
}

TEST(OwnerLists, FaceGroupsCopyAsValuesAndMeshObjectsIndexSafely) {
    TMeshObjectList List;
    TMeshObject& M = TMeshObject::CreateOwned(List);
    TFGVertexNormalTexIndexList& G = M.FaceGroups.AddNew();
    G.MaterialName = "m";
    G.VertexIndices.Add(4);
    TFaceGroups Copy;
    Copy.Assign(M.FaceGroups);
    // A change goes through the list, which then holds a group of its own (a
    // reference taken before the copy would reach the shared group).
    M.FaceGroups.Items(0).VertexIndices.Put(0, 9);
    EXPECT_EQ(M.FaceGroups.Items(0).VertexIndices[0], 9);
    ASSERT_EQ(Copy.Count(), 1);
    EXPECT_EQ(Copy.Items(0).VertexIndices[0], 4);
    EXPECT_EQ(Copy.Items(0).MaterialName, "m");
    EXPECT_THROW(Copy.Items(1), EListError);
    EXPECT_THROW(List.Items(-1), EListError);
    EXPECT_THROW(List.Items(1), EListError);
    EXPECT_TRUE(M.Visible);
}

TEST(Lists, CopiesShareTheEntriesUntilEitherChanges) {
    TAffineVectorList Source;
    Source.Add(1, 2, 3);
    Source.Add(4, 5, 6);
    // Every way to change a list, on a copy: the lists it shared its entries
    // with, the one it was copied from and another copy, keep them.
    const std::vector<std::pair<const char*, std::function<void(TAffineVectorList&)>>> Changes = {
        {"Add", [](TAffineVectorList& L) { L.Add(7, 8, 9); }},
        {"Put",
         [](TAffineVectorList& L) {
             L.Put(0, {7, 8, 9});
         }},
        {"TranslateItem",
         [](TAffineVectorList& L) {
             L.TranslateItem(1, {1, 1, 1});
         }},
        {"Items", [](TAffineVectorList& L) { L.Items()[0][0] = 7; }},
        {"Grow",
         [](TAffineVectorList& L) {
             *L.Grow(1) = {7, 8, 9};
         }},
        {"Truncate", [](TAffineVectorList& L) { L.Truncate(1); }},
        {"Reserve", [](TAffineVectorList& L) { L.Reserve(100); }},
        {"Clear", [](TAffineVectorList& L) { L.Clear(); }},
    };
    for (const auto& [What, Change] : Changes) {
        TAffineVectorList Copy = Source;
        EXPECT_EQ(Copy.Data(), Source.Data()) << What; // shared, not copied
        Change(Copy);
        EXPECT_EQ(std::as_const(Source).Items(), (std::vector<TAffineVector>{{1, 2, 3}, {4, 5, 6}})) << What;

        TAffineVectorList Kept = Source;
        TAffineVectorList Changed = Source;
        Change(Changed);
        EXPECT_EQ(std::as_const(Kept).Items(), (std::vector<TAffineVector>{{1, 2, 3}, {4, 5, 6}})) << What;
        EXPECT_EQ(Kept == Source, true) << What;
    }
    // Equality is by entries, shared or not.
    TAffineVectorList Same;
    Same.Add(1, 2, 3);
    Same.Add(4, 5, 6);
    EXPECT_TRUE(Same == Source);
    EXPECT_FALSE(TAffineVectorList() == Source);
    EXPECT_TRUE(TAffineVectorList() == TAffineVectorList());
}

TEST(OwnerLists, FaceGroupCopiesShareTheGroupsUntilEitherChanges) {
    TFaceGroups Source;
    Source.AddNew().VertexIndices.Add(1);
    Source.AddNew().MaterialName = "second";
    TFaceGroups Copy;
    Copy.Assign(Source);
    const TFaceGroups& ConstCopy = Copy;
    EXPECT_EQ(&ConstCopy.Items(1), &static_cast<const TFaceGroups&>(Source).Items(1)); // shared
    Copy.Items(0).VertexIndices.Put(0, 5); // the copy's own group 0 from now on
    Copy.AddNew();
    EXPECT_EQ(Source.Count(), 2);
    EXPECT_EQ(Source.Items(0).VertexIndices[0], 1);
    EXPECT_EQ(Copy.Items(0).VertexIndices[0], 5);
    EXPECT_EQ(Copy.Items(1).MaterialName, "second");
    Source.Clear();
    EXPECT_EQ(Copy.Count(), 3);
}

TEST(OwnerLists, BonesAreFoundByIdDepthFirst) {
    TSkeleton S;
    TSkeletonBone Root = S.RootBones.AddNew();
    Root.SetBoneID(0);
    TSkeletonBone Child = Root.AddNew();
    Child.SetBoneID(5);
    Child.SetName("child");
    TSkeletonBone Second = S.RootBones.AddNew();
    Second.SetBoneID(5);
    EXPECT_EQ(S.RootBones.BoneByID(5), Child); // pre-order: the child before the next root
    EXPECT_EQ(S.RootBones.BoneByID(6), std::nullopt);
    S.Frames.AddNew();
    S.Clear();
    EXPECT_EQ(S.RootBones.Count(), 0);
    EXPECT_EQ(S.Frames.Count(), 0);
}

TEST(OwnerLists, BoneHandlesStayValidAsTheTableGrows) {
    TSkeleton S;
    TSkeletonBone Root = S.RootBones.AddNew();
    Root.SetName("root");
    Root.SetBoneID(1);
    std::vector<TSkeletonBone> Children;
    for (int I = 0; I < 100; ++I) {
        Children.push_back(Root.AddNew());
        Children.back().SetBoneID(100 + I);
        Children.back().SetName("c" + std::to_string(I));
        S.RootBones.AddNew().SetName("r" + std::to_string(I)); // interleaved: chains, not blocks
    }
    EXPECT_EQ(S.BoneCount(), 201);
    EXPECT_EQ(Root.Name(), "root");
    EXPECT_EQ(S.Bones(1), Children[0]);
    EXPECT_THROW(S.Bones(201), EListError);
    EXPECT_THROW(Root.Items(100), EListError);
    EXPECT_THROW(Root.Items(-1), EListError);
    // In order, backwards, and jumping: the list remembers where it was, and
    // must answer right from anywhere.
    for (int I : {0, 1, 2, 99, 98, 50, 50, 3, 0, 99})
        EXPECT_EQ(Root.Items(I), Children[static_cast<size_t>(I)]) << I;
    for (int I = 0; I < 100; ++I)
        EXPECT_EQ(Root.Items(I).Name(), "c" + std::to_string(I));
    Children[3].SetName("renamed");
    Children[4].SetName("");
    EXPECT_EQ(Root.Items(3).Name(), "renamed");
    EXPECT_EQ(Root.Items(4).Name(), "");
    EXPECT_EQ(Root.Items(5).Name(), "c5");
    EXPECT_EQ(S.RootBones.Items(100).Name(), "r99");

    // Cleared and built again, RootBones does not answer from the old bones.
    S.Clear();
    S.RootBones.AddNew().SetName("a");
    S.RootBones.AddNew().SetName("b");
    EXPECT_EQ(S.RootBones.Count(), 2);
    EXPECT_EQ(S.RootBones.Items(1).Name(), "b");
    EXPECT_EQ(S.RootBones.Items(0).Name(), "a");
}

TEST(OwnerLists, BonesDeeperThanAnyRecursionAreWalked) {
    // The skeleton's own walks keep their place on the heap: a chain built by
    // hand far deeper than the loader allows is posed and searched.
    TSkeleton S;
    constexpr int kDepth = 200000;
    TSkeletonBone Bone = S.RootBones.AddNew();
    for (int I = 1; I < kDepth; ++I) {
        Bone = Bone.AddNew();
        Bone.SetBoneID(I);
    }
    TSkeletonFrame& Frame = S.Frames.AddNew();
    Frame.Position.Add(0, 0, 1);
    Frame.Rotation.Add(0, 0, 0);
    ASSERT_TRUE(S.ComputeGlobalMatrices());
    EXPECT_EQ(S.RootBones.BoneByID(kDepth - 1), Bone);
    EXPECT_EQ(Bone.GlobalMatrix()[3][2], 1.0f); // the root's lift, carried down the chain
}
