// SPDX-License-Identifier: MIT
// Mesh objects: creation through an owner list, the full copy the main window
// makes for its visual copies, and the skin binding of skeleton meshes.

#include "platform/Exceptions.h"
#include "platform/scene/MeshObjects.h"

#include <gtest/gtest.h>

using namespace tumbler;

namespace {

// A mesh object with every persisted field away from its default.
void Fill(TMeshObject& M) {
    // Mode 2 and Visible false differ from the defaults checked in
    // CreatedObjectsAreAppendedVisibleAndEmpty. The face group sets a mode, a material and one
    // entry in each index list.
    M.Name = "crate";
    M.Mode = 2;
    M.Visible = false;
    M.RenderingOptions = 5;
    M.Vertices.Add(1, 2, 3);
    M.Normals.Add(0, 0, 1);
    M.TexCoords.Add(0.25f, 0.75f, 0);
    M.Colors.Add({1, 0, 0, 1});
    TFGVertexNormalTexIndexList& G = M.FaceGroups.AddNew();
    G.Mode = 3;
    G.MaterialName = "wood";
    G.VertexIndices.Add(0);
    G.NormalIndices.Add(0);
    G.TexCoordIndices.Add(0);
}

void ExpectSameMesh(const TMeshObject& A, const TMeshObject& B) {
    EXPECT_EQ(A.Name, B.Name);
    EXPECT_EQ(A.Mode, B.Mode);
    EXPECT_EQ(A.Visible, B.Visible);
    EXPECT_EQ(A.RenderingOptions, B.RenderingOptions);
    EXPECT_EQ(A.Vertices, B.Vertices);
    EXPECT_EQ(A.Normals, B.Normals);
    EXPECT_EQ(A.TexCoords, B.TexCoords);
    EXPECT_EQ(A.Colors, B.Colors);
    // ASSERT stops the test on a count mismatch, so the loop never asks B for an index that would
    // throw EListError.
    ASSERT_EQ(A.FaceGroups.Count(), B.FaceGroups.Count());
    for (int I = 0; I < A.FaceGroups.Count(); ++I)
        EXPECT_EQ(A.FaceGroups.Items(I), B.FaceGroups.Items(I));
}

} // namespace

TEST(MeshObjects, CreatedObjectsAreAppendedVisibleAndEmpty) {
    TMeshObjectList List;
    // Each CreateOwned appends to List in call order and returns a reference to the stored object,
    // as the address checks below confirm.
    TMeshObject& Plain = TMeshObject::CreateOwned(List);
    TSkeletonMeshObject& Skinned = TSkeletonMeshObject::CreateOwned(List);
    ASSERT_EQ(List.Count(), 2);
    EXPECT_EQ(&List.Items(0), &Plain);
    EXPECT_EQ(&List.Items(1), &Skinned);
    for (const TMeshObject* M : {&Plain, static_cast<TMeshObject*>(&Skinned)}) {
        EXPECT_TRUE(M->Visible);
        EXPECT_EQ(M->Mode, 0);
        EXPECT_TRUE(M->Vertices.Empty());
        EXPECT_TRUE(M->Normals.Empty());
        EXPECT_EQ(M->FaceGroups.Count(), 0);
    }
    EXPECT_EQ(Skinned.BonesPerVertex(), 0);
}

TEST(MeshObjects, AssignMakesAnIndependentFullCopy) {
    TMeshObject Source;
    Fill(Source);
    TMeshObject Copy;
    // Assign replaces these existing entries instead of appending to them.
    Copy.Vertices.Add(9, 9, 9); // replaced, not appended to
    Copy.FaceGroups.AddNew();
    Copy.Assign(Source);
    ExpectSameMesh(Copy, Source);

    // Changes to Source after Assign, including inside a face group, do not reach Copy.
    Source.Vertices.Put(0, {7, 7, 7});
    Source.FaceGroups.Items(0).MaterialName = "stone";
    Source.FaceGroups.Items(0).VertexIndices.Put(0, 4);
    EXPECT_EQ(Copy.Vertices[0], (TAffineVector{1, 2, 3}));
    EXPECT_EQ(Copy.FaceGroups.Items(0).MaterialName, "wood");
    EXPECT_EQ(Copy.FaceGroups.Items(0).VertexIndices[0], 0);
}

TEST(MeshObjects, SkinnedSourceCannotBeAssignedToAPlainObject) {
    TSkeletonMeshObject Source;
    Fill(Source);
    TMeshObject Target;
    Target.Name = "kept";
    try {
        Target.Assign(Source);
        FAIL() << "a skinned mesh was assigned to a plain one";
    } catch (const EConvertError& E) {
        EXPECT_EQ(E.Message(), "Cannot assign a TSkeletonMeshObject to a TMeshObject");
    }
    // The throw leaves Target untouched: its name and empty vertex list survive the failed Assign.
    EXPECT_EQ(Target.Name, "kept");
    EXPECT_TRUE(Target.Vertices.Empty());
}

TEST(MeshObjects, SkinnedTargetTakesBindingsOnlyFromASkinnedSource) {
    TSkeletonMeshObject Skinned;
    Fill(Skinned);
    Skinned.AddWeightedBone(3, 1.0f);

    TSkeletonMeshObject FromSkinned;
    FromSkinned.Assign(Skinned);
    ExpectSameMesh(FromSkinned, Skinned);
    EXPECT_EQ(FromSkinned.BonesPerVertex(), 1);
    EXPECT_EQ(FromSkinned.VerticeBoneWeights, Skinned.VerticeBoneWeights);

    TMeshObject Plain;
    Fill(Plain);
    // A plain source clears the skinned target's binding: zero bones per vertex and no weight
    // rows.
    FromSkinned.Assign(Plain);
    ExpectSameMesh(FromSkinned, Plain);
    EXPECT_EQ(FromSkinned.BonesPerVertex(), 0);
    EXPECT_TRUE(FromSkinned.VerticeBoneWeights.empty());
}

TEST(MeshObjects, EachBindingAddsOneRowWithItsFirstSlotSet) {
    TSkeletonMeshObject M;
    M.AddWeightedBone(4, 1.0f);
    // Widening fills the new second slot of existing rows with bone 0, weight 0. Rows added
    // afterwards get the same filler in that slot.
    M.SetBonesPerVertex(2); // existing rows widen, keeping their slots
    M.AddWeightedBone(7, 0.5f);
    M.AddWeightedBone(1, 0.25f);
    EXPECT_EQ(M.BonesPerVertex(), 2);
    const std::vector<std::vector<TVertexBoneWeight>> Expected = {
        {{4, 1.0f}, {0, 0.0f}}, {{7, 0.5f}, {0, 0.0f}}, {{1, 0.25f}, {0, 0.0f}}};
    EXPECT_EQ(M.VerticeBoneWeights.Rows(), Expected);
    M.SetBonesPerVertex(1); // narrowing keeps each row's first slot
    EXPECT_EQ(M.VerticeBoneWeights.Rows(),
              (std::vector<std::vector<TVertexBoneWeight>>{{{4, 1.0f}}, {{7, 0.5f}}, {{1, 0.25f}}}));
}
