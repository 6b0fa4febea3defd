// SPDX-License-Identifier: MIT
// The mesh reader's blocks land straight in the lists' storage, narrow entries
// (texture coordinates, 8- and 16-bit indices) spread out in place. Long blocks
// of arbitrary bit patterns must come out entry for entry, bit for bit, and a
// block the stream fails to deliver must leave no half-filled entries behind.

#include "MeshTestSupport.h"

#include "platform/Exceptions.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <random>

using namespace tumbler;
using namespace qrnwriter;
using namespace meshtest;

namespace {

// Floats of every kind: random bit patterns (NaNs and signed zeros included).
float AnyFloat(std::mt19937& Rng) {
    return std::bit_cast<float>(static_cast<uint32_t>(Rng()));
}

bool SameBitsAll(const TAffineVectorList& List, const std::vector<TAffineVector>& Expected) {
    return List.Items().size() == Expected.size() &&
           std::memcmp(List.Data(), Expected.data(), Expected.size() * sizeof(TAffineVector)) == 0;
}

struct TBlockCase {
    const char* Name;
    int32_t ElementCount; // of each vector list; picks the index width
    int64_t MaxIndex;     // stored index values are drawn from 0 .. MaxIndex
    bool Signed;          // 32-bit indices may be negative
};

class MeshBlocks : public testing::TestWithParam<TBlockCase> {};

} // namespace

TEST_P(MeshBlocks, LongBlocksArriveBitForBit) {
    const TBlockCase& C = GetParam();
    std::mt19937 Rng(C.ElementCount);
    TMeshGroupRecord R;
    std::vector<TAffineVector> Vertices, Normals, TexCoords;
    for (int32_t I = 0; I < C.ElementCount; ++I) {
        Vertices.push_back({AnyFloat(Rng), AnyFloat(Rng), AnyFloat(Rng)});
        Normals.push_back({AnyFloat(Rng), AnyFloat(Rng), AnyFloat(Rng)});
        TexCoords.push_back({AnyFloat(Rng), AnyFloat(Rng), 0.0f});
        R.TexCoords.push_back({TexCoords.back()[0], TexCoords.back()[1]});
    }
    R.Vertices = Vertices;
    R.Normals = Normals;
    // Two face groups, so that a second block appends behind the first.
    std::vector<std::vector<int32_t>> Expected;
    for (int G = 0; G < 2; ++G) {
        TFaceGroupRecord F;
        for (auto* L : {&F.VertexIndices, &F.NormalIndices, &F.TexCoordIndices}) {
            std::vector<int32_t> Values;
            for (int I = 0; I < 5003; ++I) {
                const int64_t V = C.Signed
                                      ? static_cast<int32_t>(Rng())
                                      : static_cast<int64_t>(Rng() % static_cast<uint64_t>(C.MaxIndex + 1));
                L->push_back(V);
                Values.push_back(static_cast<int32_t>(V));
            }
            Expected.push_back(Values);
        }
        R.FaceGroups.push_back(F);
    }

    TMeshRead Read;
    Read.Run(R);
    EXPECT_EQ(Read.BytesLeft, 0);
    TMeshObject& M = Read.Mesh();
    EXPECT_TRUE(SameBitsAll(M.Vertices, Vertices));
    EXPECT_TRUE(SameBitsAll(M.Normals, Normals));
    EXPECT_TRUE(SameBitsAll(M.TexCoords, TexCoords));
    ASSERT_EQ(M.FaceGroups.Count(), 2);
    for (int G = 0; G < 2; ++G) {
        const TFGVertexNormalTexIndexList& F = M.FaceGroups.Items(G);
        EXPECT_EQ(F.VertexIndices.Items(), Expected[3 * G]) << "group " << G;
        EXPECT_EQ(F.NormalIndices.Items(), Expected[3 * G + 1]) << "group " << G;
        EXPECT_EQ(F.TexCoordIndices.Items(), Expected[3 * G + 2]) << "group " << G;
    }
}

INSTANTIATE_TEST_SUITE_P(Widths, MeshBlocks,
                         testing::Values(TBlockCase{"Bytes", 255, 255, false},
                                         TBlockCase{"Words", 65535, 65535, false},
                                         TBlockCase{"Ints", 65536, 0, true}),
                         [](const testing::TestParamInfo<TBlockCase>& I) {
                             return std::string(I.param.Name);
                         });

namespace {

// A stream that claims more bytes than it delivers: reads stop at Cut, as
// with a file cut short after it was opened.
class TShortStream final : public TStream {
  public:
    TShortStream(TByteVector Bytes, int64_t Cut) : FSize(static_cast<int64_t>(Bytes.size())) {
        Bytes.resize(static_cast<size_t>(Cut));
        FInner = TMemoryStream(std::move(Bytes));
    }
    int64_t Read(void* Buffer, int64_t Count) override { return FInner.Read(Buffer, Count); }
    int64_t GetPosition() const override { return FInner.GetPosition(); }
    void SetPosition(int64_t Position) override { FInner.SetPosition(Position); }
    int64_t GetSize() const override { return FSize; }

  private:
    TMemoryStream FInner;
    int64_t FSize;
};

} // namespace

TEST(MeshBlocks, ABlockCutShortLeavesNoHalfFilledEntries) {
    // Vertices arrive; the normal block, then the texture-coordinate block,
    // then the first index block breaks off in its middle.
    TMeshGroupRecord R;
    R.MeshName = "m";
    R.Vertices = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    R.Normals = {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}};
    R.TexCoords = {{0.5f, 0.25f}, {1, 1}, {0, 0}};
    TFaceGroupRecord F;
    F.VertexIndices = {0, 1, 2};
    F.NormalIndices = {0, 1, 2};
    R.FaceGroups = {F};
    const TByteVector Bytes = R.Bytes();
    const size_t VerticesAt = 12 + 4 + 1 + 3 + 4;
    const size_t NormalsAt = VerticesAt + 36 + 4;
    const size_t TexCoordsAt = NormalsAt + 36 + 4;
    // Bone-index count, reserved int, group count; marker, mode, empty group
    // name, flag, empty material name, vertex-index count.
    const size_t IndicesAt = TexCoordsAt + 24 + 4 + 4 + 4 + 4 + 1 + 4 + 1 + 4 + 4;
    ASSERT_EQ(Bytes[IndicesAt + 1], 1); // the second of the 8-bit vertex indices
    struct TCut {
        size_t At;
        int Vertices, Normals, TexCoords, FaceGroups;
    };
    for (const TCut& Cut : {TCut{NormalsAt + 20, 3, 0, 0, 0}, TCut{TexCoordsAt + 12, 3, 3, 0, 0},
                            TCut{IndicesAt + 1, 3, 3, 3, 1}}) {
        TShortStream Stream(Bytes, static_cast<int64_t>(Cut.At));
        Stream.SetPosition(12);
        TMeshObjectList Meshes;
        UQuarnUtilsA1::TQRNGroupsExs Groups;
        EXPECT_THROW(UQuarnUtilsA1::ReadMeshGroup(Stream, Meshes, Groups, false, 0), EReadError);
        ASSERT_EQ(Meshes.Count(), 1);
        const TMeshObject& M = Meshes.Items(0);
        EXPECT_EQ(M.Vertices.Count(), Cut.Vertices) << Cut.At;
        EXPECT_EQ(M.Normals.Count(), Cut.Normals) << Cut.At;
        EXPECT_EQ(M.TexCoords.Count(), Cut.TexCoords) << Cut.At;
        ASSERT_EQ(M.FaceGroups.Count(), Cut.FaceGroups) << Cut.At;
        if (Cut.FaceGroups) {
            EXPECT_EQ(M.FaceGroups.Items(0).VertexIndices.Count(), 0);
        }
    }
}
