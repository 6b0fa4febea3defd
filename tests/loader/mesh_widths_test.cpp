// SPDX-License-Identifier: MIT
// Index widths of the mesh reader at their switch points: 8 bits up to 255
// elements, 16 bits from 256 to 65,535, signed 32 bits above; bone indices 8
// bits up to 254 bones, 16 bits from 255.

#include "MeshTestSupport.h"

#include <gtest/gtest.h>

#include <climits>

using namespace tumbler;
using namespace qrnwriter;
using namespace meshtest;

namespace {

enum class TList { Vertices, Normals, TexCoords };

struct TWidthCase {
    TList List;
    int32_t ElementCount;
    int Width; // bytes per stored index
    std::vector<int64_t> Stored;
    std::vector<int32_t> Expected;
};

// A plain mesh with ElementCount entries in the list under test and one
// entry in the others; its face group holds Indices for that list (none for
// the others unless asked), so no normal pass runs.
TMeshGroupRecord WithIndices(const TWidthCase& C, const std::vector<int64_t>& Indices) {
    TMeshGroupRecord R;
    R.Vertices.assign(C.List == TList::Vertices ? C.ElementCount : 1, {0, 0, 0});
    R.Normals.assign(C.List == TList::Normals ? C.ElementCount : 1, {0, 0, 1});
    R.TexCoords.assign(C.List == TList::TexCoords ? C.ElementCount : 1, {0, 0});
    TFaceGroupRecord G;
    (C.List == TList::Vertices  ? G.VertexIndices
     : C.List == TList::Normals ? G.NormalIndices
                                : G.TexCoordIndices) = Indices;
    if (C.List != TList::Normals) G.NormalIndices = {0}; // keeps the flat pass out of the way
    R.FaceGroups = {G};
    return R;
}

const TIntegerList& ListOf(const TFGVertexNormalTexIndexList& G, TList L) {
    return L == TList::Vertices ? G.VertexIndices : L == TList::Normals ? G.NormalIndices : G.TexCoordIndices;
}

class MeshIndexWidth : public testing::TestWithParam<TWidthCase> {};

std::string WidthCaseName(const testing::TestParamInfo<TWidthCase>& I) {
    static const char* const Names[] = {"Vertices", "Normals", "TexCoords"};
    return std::string(Names[static_cast<int>(I.param.List)]) + std::to_string(I.param.ElementCount);
}

} // namespace

TEST_P(MeshIndexWidth, StoredAtTheWidthTheCountAllows) {
    const TWidthCase& C = GetParam();
    const TByteVector Bytes = WithIndices(C, C.Stored).Bytes();
    // The writer's width is pinned here, apart from the reader it feeds.
    ASSERT_EQ(Bytes.size() - WithIndices(C, {}).Bytes().size(),
              C.Stored.size() * static_cast<size_t>(C.Width));

    TMeshRead Read;
    Read.Run(Bytes);
    EXPECT_EQ(ListOf(Read.Mesh().FaceGroups.Items(0), C.List).Items(), C.Expected);
    EXPECT_EQ(Read.BytesLeft, 0);
}

INSTANTIATE_TEST_SUITE_P(
    SwitchPoints, MeshIndexWidth,
    testing::Values(
        // 8-bit and 16-bit indices are unsigned, 32-bit ones signed.
        TWidthCase{TList::Vertices, 255, 1, {0, 254, 255}, {0, 254, 255}},
        TWidthCase{TList::Vertices, 256, 2, {0, 255, 256, 65535}, {0, 255, 256, 65535}},
        TWidthCase{TList::Vertices, 65535, 2, {65534, 65535}, {65534, 65535}},
        TWidthCase{TList::Vertices, 65536, 4, {65535, 65536, -1, INT32_MAX}, {65535, 65536, -1, INT32_MAX}},
        TWidthCase{TList::Normals, 255, 1, {255, 7}, {255, 7}},
        TWidthCase{TList::Normals, 256, 2, {256, 65535}, {256, 65535}},
        TWidthCase{TList::Normals, 65536, 4, {70000, -2}, {70000, -2}},
        TWidthCase{TList::TexCoords, 255, 1, {255}, {255}},
        TWidthCase{TList::TexCoords, 256, 2, {300}, {300}},
        TWidthCase{TList::TexCoords, 65536, 4, {INT32_MIN}, {INT32_MIN}}),
    WidthCaseName);

TEST(MeshIndexWidth, SkinnedNormalIndicesFollowTheStoredNormalCount) {
    // The stored normals of a skinned mesh are skipped, but their count still
    // sets the width of the normal indices that are read (and then dropped).
    TMeshGroupRecord R;
    R.Vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    R.Normals.assign(256, {0, 0, 1});
    TFaceGroupRecord G = Triangles({0, 1, 2});
    G.NormalIndices = {300, 301, 302};
    R.FaceGroups = {G};
    TMeshRead Read;
    Read.Run(R, true, 1);
    EXPECT_EQ(Read.Mesh().FaceGroups.Items(0).NormalIndices.Items(), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(Read.Mesh().Normals.Count(), 3);
    EXPECT_EQ(Read.BytesLeft, 0);
}

namespace {

struct TBoneCase {
    int32_t BoneCount;
    int Width;
    std::vector<int64_t> Stored;
    std::vector<int32_t> Bones; // bound, each with weight 1
};

class MeshBoneIndexWidth : public testing::TestWithParam<TBoneCase> {};

std::string BoneCaseName(const testing::TestParamInfo<TBoneCase>& I) {
    return I.param.BoneCount < 0 ? "NegativeBoneCount" : "Bones" + std::to_string(I.param.BoneCount);
}

TMeshGroupRecord WithBones(const TBoneCase& C, size_t Count) {
    TMeshGroupRecord R;
    R.BoneCount = C.BoneCount;
    R.BoneIndices.assign(C.Stored.begin(), C.Stored.begin() + static_cast<std::ptrdiff_t>(Count));
    R.Vertices.assign(Count, {0, 0, 0});
    return R;
}

} // namespace

TEST_P(MeshBoneIndexWidth, SkinnedMeshBindsEachVertexToItsBoneOrBoneZero) {
    const TBoneCase& C = GetParam();
    const TByteVector Bytes = WithBones(C, C.Stored.size()).Bytes();
    ASSERT_EQ(Bytes.size() - WithBones(C, 0).Bytes().size() - 12 * C.Stored.size(),
              C.Stored.size() * static_cast<size_t>(C.Width));

    TMeshRead Read;
    Read.Run(Bytes, true, C.BoneCount);
    const auto& S = dynamic_cast<const TSkeletonMeshObject&>(Read.Mesh());
    ASSERT_EQ(S.VerticeBoneWeights.size(), C.Bones.size());
    for (size_t I = 0; I < C.Bones.size(); ++I)
        EXPECT_EQ(S.VerticeBoneWeights.Rows()[I], (std::vector<TVertexBoneWeight>{{C.Bones[I], 1.0f}}))
            << "vertex " << I;
    EXPECT_EQ(Read.BytesLeft, 0);
}

TEST_P(MeshBoneIndexWidth, PlainMeshSkipsTheBoneIndices) {
    const TBoneCase& C = GetParam();
    TMeshRead Read;
    Read.Run(WithBones(C, C.Stored.size()), false, C.BoneCount);
    EXPECT_STREQ(Read.Mesh().ClassName(), "TMeshObject");
    EXPECT_EQ(Read.BytesLeft, 0);
}

INSTANTIATE_TEST_SUITE_P(SwitchPoints, MeshBoneIndexWidth,
                         testing::Values(TBoneCase{254, 1, {0, 253, 254, 255}, {0, 253, 0, 0}},
                                         TBoneCase{255, 2, {254, 255, 256, 65535}, {254, 0, 0, 0}},
                                         TBoneCase{0, 1, {0, 5}, {0, 0}}, TBoneCase{-5, 1, {0, 200}, {0, 0}}),
                         BoneCaseName);
