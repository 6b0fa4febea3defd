// SPDX-License-Identifier: MIT
// The mesh reader's structure: what one mesh group builds, how the container
// walks an "MSL1" chunk, and what a failure leaves behind.

#include "MeshTestSupport.h"

#include "loader/GLFileQRN.h"
#include "platform/Exceptions.h"
#include "platform/scene/BaseMesh.h"

#include <gtest/gtest.h>

using namespace tumbler;
using namespace qrnwriter;
using namespace meshtest;

namespace {

// Gives every field of a mesh group a value other than its default, so each copy into the mesh
// object or the groups table can be checked.
TMeshGroupRecord TwoGroupBox() {
    TMeshGroupRecord R;
    R.MeshHeader = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    R.MeshName = "Box";
    R.ReservedByte = 7;
    R.MeshMode = 2;
    R.Visible = 0;
    R.Vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    R.Normals = {{0, 0, 1}, {0, 0, -1}};
    R.TexCoords = {{0.25f, 0.75f}, {1, 0}};
    R.BoneIndices = {1, 2, 3, 4}; // a plain mesh skips them
    R.ReservedInt = 99;
    TFaceGroupRecord A;
    A.GroupMode = 3;
    A.GroupName = "front";
    A.GroupFlag = 5;
    A.MaterialName = "Steel";
    A.VertexIndices = {0, 1, 2};
    A.NormalIndices = {0, 1, 1};
    A.TexCoordIndices = {1, 0, 1};
    TFaceGroupRecord B;
    B.GroupMode = 1;
    B.GroupFlag = 9;
    // Four indices, not a multiple of three; with stored normals no normal pass runs, so no beep
    // follows.
    B.VertexIndices = {0, 2, 3, 3};
    R.FaceGroups = {A, B};
    return R;
}

// A memory stream that counts the reads asked of it.
class TCountingStream final : public TStream {
  public:
    // Counts each Read call and passes reads, position and size through to the memory stream.
    explicit TCountingStream(TByteVector Bytes) : FInner(std::move(Bytes)) {}
    int64_t Read(void* Buffer, int64_t Count) override {
        ++Reads;
        return FInner.Read(Buffer, Count);
    }
    int64_t GetPosition() const override { return FInner.GetPosition(); }
    void SetPosition(int64_t Position) override { FInner.SetPosition(Position); }
    int64_t GetSize() const override { return FInner.GetSize(); }
    int Reads = 0;

  private:
    TMemoryStream FInner;
};

// A group of N vertices, normals and texture coordinates, and one face group
// indexing all three N times.
TMeshGroupRecord Sized(int N) {
    // Every block grows with N in the same shape, so a reader fetching per element would need more
    // reads for larger N.
    TMeshGroupRecord R;
    TFaceGroupRecord G;
    for (int I = 0; I < N; ++I) {
        R.Vertices.push_back({float(I), 0, 0});
        R.Normals.push_back({0, 0, 1});
        R.TexCoords.push_back({0, float(I)});
        G.VertexIndices.push_back(I);
        G.NormalIndices.push_back(I);
        G.TexCoordIndices.push_back(I);
    }
    R.FaceGroups = {G};
    return R;
}

// Stream and file object live only for this call; meshes land in Owner.MeshObjects, and an
// exception leaves here with whatever Owner already holds.
void LoadBytes(TGLBaseMesh& Owner, const TByteVector& Bytes) {
    TMemoryStream S(Bytes);
    GLFileQRN::TGLQRNVectorFile F(&Owner);
    F.LoadFromStream(S);
}

} // namespace

TEST(MeshGroup, PlainMeshTakesEveryFieldAndEndsOnTheLastByte) {
    TMeshRead Read;
    Read.Run(TwoGroupBox());

    ASSERT_EQ(Read.Meshes.Count(), 1);
    const TMeshObject& M = Read.Mesh();
    // A plain mesh builds the base class, not a skeleton object.
    EXPECT_STREQ(M.ClassName(), "TMeshObject");
    EXPECT_EQ(M.Name, "Box");
    EXPECT_EQ(M.Mode, 2);
    EXPECT_FALSE(M.Visible);
    EXPECT_EQ(M.Vertices.Items(), (std::vector<TAffineVector>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}));
    EXPECT_EQ(M.Normals.Items(), (std::vector<TAffineVector>{{0, 0, 1}, {0, 0, -1}}));
    // Texture coordinates are stored with two components and gain z = 0.
    EXPECT_EQ(M.TexCoords.Items(), (std::vector<TAffineVector>{{0.25f, 0.75f, 0}, {1, 0, 0}}));

    ASSERT_EQ(M.FaceGroups.Count(), 2);
    const TFGVertexNormalTexIndexList& A = M.FaceGroups.Items(0);
    EXPECT_EQ(A.Mode, 3);
    EXPECT_EQ(A.MaterialName, "Steel");
    EXPECT_EQ(A.VertexIndices.Items(), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(A.NormalIndices.Items(), (std::vector<int32_t>{0, 1, 1}));
    EXPECT_EQ(A.TexCoordIndices.Items(), (std::vector<int32_t>{1, 0, 1}));
    const TFGVertexNormalTexIndexList& B = M.FaceGroups.Items(1);
    EXPECT_EQ(B.Mode, 1);
    EXPECT_EQ(B.MaterialName, "");
    EXPECT_EQ(B.VertexIndices.Items(), (std::vector<int32_t>{0, 2, 3, 3}));
    // Stored normals and no normal indices: no pass, so nothing to warn about.
    EXPECT_TRUE(B.NormalIndices.Empty());
    EXPECT_TRUE(B.TexCoordIndices.Empty());
    EXPECT_EQ(Read.Beeps, 0u);

    // Group names and flags go to the reader's groups table, not to the mesh object.
    ASSERT_EQ(Read.Groups.size(), 2u);
    EXPECT_EQ(Read.Groups[0].GroupName, "front");
    EXPECT_EQ(Read.Groups[0].GroupFlag, 5);
    EXPECT_EQ(Read.Groups[1].GroupName, "");
    EXPECT_EQ(Read.Groups[1].GroupFlag, 9);
    // Reserved fields and the skipped bone indices are consumed too, so the read ends on the
    // record's last byte.
    EXPECT_EQ(Read.BytesLeft, 0);
}

TEST(MeshGroup, EmptyGroupGivesAnEmptyVisibleObject) {
    TMeshGroupRecord R;
    R.MeshMode = 0;
    TMeshRead Read;
    // These entries must disappear: a group with no face groups resizes the table to zero.
    Read.Groups = {{"old", 1}, {"older", 2}};
    Read.Run(R);
    const TMeshObject& M = Read.Mesh();
    EXPECT_EQ(M.Name, "");
    EXPECT_TRUE(M.Visible);
    EXPECT_TRUE(M.Vertices.Empty());
    EXPECT_TRUE(M.Normals.Empty());
    EXPECT_EQ(M.FaceGroups.Count(), 0);
    EXPECT_TRUE(Read.Groups.empty());
    EXPECT_EQ(Read.BytesLeft, 0);
}

TEST(MeshGroup, GroupsTableIsResizedNotRefilled) {
    // The table is resized to each group's count and an entry takes a name
    // only when one is stored, so an unnamed group keeps an earlier name.
    TMeshRead Read;
    Read.Run(TwoGroupBox());
    TMeshGroupRecord Second;
    Second.Normals = {{0, 0, 1}};
    TFaceGroupRecord Unnamed;
    Unnamed.GroupFlag = 3;
    Second.FaceGroups = {Unnamed};
    Read.Run(Second);
    ASSERT_EQ(Read.Meshes.Count(), 2);
    ASSERT_EQ(Read.Groups.size(), 1u);
    // Entry 0 keeps "front" from the first run, because the unnamed group stores no name; only its
    // flag is replaced.
    EXPECT_EQ(Read.Groups[0].GroupName, "front");
    EXPECT_EQ(Read.Groups[0].GroupFlag, 3);
}

TEST(MeshGroup, WrongGroupMarkerBeepsOnceAndTheGroupIsStillBuilt) {
    TMeshGroupRecord R = TwoGroupBox();
    R.FaceGroups[1].GroupMarker = 2;
    TMeshRead Read;
    Read.Run(R);
    // The wrong marker costs one beep; the group is still read in full, and the reader stays in
    // step.
    EXPECT_EQ(Read.Beeps, 1u);
    ASSERT_EQ(Read.Mesh().FaceGroups.Count(), 2);
    EXPECT_EQ(Read.Mesh().FaceGroups.Items(1).VertexIndices.Items(), (std::vector<int32_t>{0, 2, 3, 3}));
    EXPECT_EQ(Read.BytesLeft, 0);
}

TEST(MeshGroup, SkinnedMeshSkipsStoredNormalsAndBindsBones) {
    TMeshGroupRecord R;
    R.BoneCount = 3;
    R.Vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    R.Normals.assign(10, {9, 9, 9}); // 120 bytes, skipped
    R.BoneIndices = {2, 3, 0};       // 3 names no bone: bone 0
    TMeshRead Read;
    Read.Run(R, true, 3);

    const auto* S = dynamic_cast<const TSkeletonMeshObject*>(&Read.Mesh());
    ASSERT_NE(S, nullptr);
    // Stored normals are skipped; each vertex gets a zero normal, and no face group adds to it.
    EXPECT_EQ(S->Normals.Items(), std::vector<TAffineVector>(4, TAffineVector{0, 0, 0}));
    EXPECT_EQ(S->BonesPerVertex(), 1);
    // Each vertex binds one bone with weight 1; stored index 3 equals the bone count of 3, so that
    // vertex falls back to bone 0.
    const std::vector<std::vector<TVertexBoneWeight>> Expected = {{{2, 1.0f}}, {{0, 1.0f}}, {{0, 1.0f}}};
    EXPECT_EQ(S->VerticeBoneWeights.Rows(), Expected);
    EXPECT_EQ(Read.BytesLeft, 0);
}

TEST(MeshGroup, EveryBlockIsFetchedWithOneRead) {
    std::vector<int> Reads;
    for (int N : {3, 3000}) {
        TCountingStream Stream(Sized(N).Bytes());
        Stream.SetPosition(12);
        TMeshObjectList Meshes;
        UQuarnUtilsA1::TQRNGroupsExs Groups;
        UQuarnUtilsA1::ReadMeshGroup(Stream, Meshes, Groups, false, 0);
        ASSERT_EQ(Meshes.Items(0).FaceGroups.Items(0).TexCoordIndices.Count(), N);
        Reads.push_back(Stream.Reads);
    }
    // The counts match for 3 and 3000 elements, so reads do not grow with the element count.
    EXPECT_EQ(Reads[0], Reads[1]);
}

TEST(MeshChunk, ContainerReadsEveryGroupAndStaysInStep) {
    TMeshGroupRecord A = TwoGroupBox(), B = TwoGroupBox(), C;
    B.MeshName = "Second";
    C.MeshName = "Third";
    TQrnFile File;
    // The info text arrives only if the mesh walk ends exactly after the third, empty group.
    File.Chunks = {MeshChunk({A, B, C}), InfoChunk("after the meshes")};
    TGLFreeForm Owner;
    LoadBytes(Owner, File.Build());
    ASSERT_EQ(Owner.MeshObjects.Count(), 3);
    EXPECT_EQ(Owner.MeshObjects.Items(0).Name, "Box");
    EXPECT_EQ(Owner.MeshObjects.Items(1).Name, "Second");
    EXPECT_EQ(Owner.MeshObjects.Items(2).Name, "Third");
    EXPECT_EQ(GLFileQRN::InfoText, "after the meshes");
}

TEST(MeshChunk, FailureInsideAGroupKeepsWhatWasBuilt) {
    // The second mesh group ends inside the vertex indices of its second face
    // group: the first mesh object, the second one and both of its face
    // groups stay; the caller sees the one load failure.
    TMeshGroupRecord A = TwoGroupBox(), B = TwoGroupBox();
    B.MeshName = "Cut";
    TQrnFile File;
    File.Chunks = {MeshChunk({A, B})};
    TByteVector Bytes = File.Build();
    // Drop the two trailing counts and two of the four 8-bit vertex indices.
    Bytes.resize(Bytes.size() - 4 - 4 - 2);
    TGLFreeForm Owner;
    try {
        LoadBytes(Owner, Bytes);
        FAIL() << "the load succeeded";
    } catch (const EAssertionFailed& E) {
        EXPECT_EQ(E.Message(), "Something wrong in GLFileQRN . (GLFileQRN, line 171)");
    }
    // The complete first object and the cut second one both stay.
    ASSERT_EQ(Owner.MeshObjects.Count(), 2);
    const TMeshObject& Cut = Owner.MeshObjects.Items(1);
    EXPECT_EQ(Cut.Name, "Cut");
    ASSERT_EQ(Cut.FaceGroups.Count(), 2);
    EXPECT_EQ(Cut.FaceGroups.Items(0).TexCoordIndices.Items(), (std::vector<int32_t>{1, 0, 1}));
    // The second face group exists, but its partly read vertex indices are not kept.
    EXPECT_TRUE(Cut.FaceGroups.Items(1).VertexIndices.Empty());
}

TEST(MeshChunk, NegativeMeshGroupCountFailsTheLoad) {
    TQrnFile File;
    File.Chunks = {MeshChunk({TwoGroupBox()}, -1)};
    TGLFreeForm Owner;
    EXPECT_THROW(LoadBytes(Owner, File.Build()), EAssertionFailed);
    // The count is refused before any mesh object is built.
    EXPECT_EQ(Owner.MeshObjects.Count(), 0);
}
