// SPDX-License-Identifier: MIT
// Hostile counts in a mesh group: each ends the read with the right error
// before any buffer is sized for it.

#include "MeshTestSupport.h"

#include "platform/Exceptions.h"
#include "tests/support/AllocationProbe.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <ostream>

using namespace tumbler;
using namespace qrnwriter;
using namespace meshtest;

namespace {

// A small valid group: every list and one face group with every index list.
TMeshGroupRecord Base() {
    TMeshGroupRecord R;
    R.MeshName = "m";
    R.Vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    R.Normals = {{0, 0, 1}};
    R.TexCoords = {{0, 0}};
    R.BoneIndices = {0, 0, 0};
    TFaceGroupRecord G;
    G.GroupName = "g";
    G.MaterialName = "mat";
    G.VertexIndices = {0, 1, 2};
    G.NormalIndices = {0, 0, 0};
    G.TexCoordIndices = {0, 0, 0};
    R.FaceGroups = {G};
    return R;
}

// Offsets of the three name lengths in Base()'s bytes (mesh header included).
constexpr size_t kMeshNameLength = 12;
// Each parenthesised pair is a count followed by its data: 36 bytes for three 12-byte vertices, 12
// for one normal, 8 for one coordinate pair, and 3 for the three bone indices. Three ints and one
// byte lead up to the group name's length.
constexpr size_t kGroupNameLength = 12 + 4 + 1 + 3 + (4 + 36) + (4 + 12) + (4 + 8) + (4 + 3) + 4 + 4 + 4 + 1;
// Past the group name's length come the one-byte name "g" and a one-byte flag, then the material
// name's length.
constexpr size_t kMaterialNameLength = kGroupNameLength + 4 + 1 + 1;

void PutInt32(TByteVector& Bytes, size_t Offset, int32_t Value) {
    // Copies the value in host byte order over the four bytes at Offset.
    std::memcpy(Bytes.data() + Offset, &Value, 4);
}

// The exception a case expects: ERangeError for the negative counts, EReadError for every other
// case.
enum class TFails { Range, Read };

struct THostileCase {
    const char* Name;
    std::function<void(TMeshGroupRecord&)> Edit;
    size_t LengthAt = 0; // when not 0: this name length is set to INT32_MAX instead
    // Passed to Run. The Skipped* cases pair it so that true skips the normal block and reads bone
    // indices, while false does the reverse.
    bool Skinned = false;
    TFails Fails = TFails::Read;
};

void PrintTo(const THostileCase& C, std::ostream* Os) {
    *Os << C.Name;
}

class MeshHostileCount : public testing::TestWithParam<THostileCase> {};

std::string CaseName(const testing::TestParamInfo<THostileCase>& I) {
    return I.param.Name;
}

} // namespace

TEST(MeshHostileCount, NamesSitWhereTheCasesPatchThem) {
    const TByteVector Bytes = Base().Bytes();
    int32_t Length = 0;
    std::memcpy(&Length, Bytes.data() + kMeshNameLength, 4);
    // Length 1 for the name "m" confirms the mesh-name offset before the cases rely on it.
    EXPECT_EQ(Length, 1);
    std::memcpy(&Length, Bytes.data() + kGroupNameLength, 4);
    EXPECT_EQ(Length, 1);
    EXPECT_EQ(Bytes[kGroupNameLength + 4], 'g');
    std::memcpy(&Length, Bytes.data() + kMaterialNameLength, 4);
    EXPECT_EQ(Length, 3);
    TMeshRead Read;
    Read.Run(Bytes); // and the base group itself is valid
    EXPECT_EQ(Read.BytesLeft, 0);
}

TEST_P(MeshHostileCount, FailsWithoutSizingABufferForIt) {
    const THostileCase& C = GetParam();
    TMeshGroupRecord R = Base();
    if (C.Edit) C.Edit(R);
    TByteVector Bytes = R.Bytes();
    // The length is patched after Bytes(), so a name length can lie while the bytes behind it stay
    // those of the valid base group.
    if (C.LengthAt) PutInt32(Bytes, C.LengthAt, INT32_MAX);

    TMeshRead Read;
    allocation_probe::Reset();
    if (C.Fails == TFails::Range)
        EXPECT_THROW(Read.Run(Bytes, C.Skinned, 3), ERangeError);
    else
        EXPECT_THROW(Read.Run(Bytes, C.Skinned, 3), EReadError);
    // 64 KiB is far below any buffer sized from a hostile count; for example, 1 << 24 vertices of
    // 12 bytes would need 192 MiB.
    EXPECT_LT(allocation_probe::LargestRequest(), size_t{64} * 1024);
    // Skipped blocks are checked too: the stream never ends up past its end.
    EXPECT_LE(Read.Position, static_cast<int64_t>(Bytes.size()));
}

// The mid-size counts, 1 << 24 vertices and 100,000,000 face groups, do not overflow a size
// calculation, yet the bytes present hold far fewer entries; they too must fail before anything is
// allocated for them.
INSTANTIATE_TEST_SUITE_P(
    Counts, MeshHostileCount,
    testing::Values(
        THostileCase{"MeshName", nullptr, kMeshNameLength},
        THostileCase{"GroupName", nullptr, kGroupNameLength},
        THostileCase{"MaterialName", nullptr, kMaterialNameLength},
        THostileCase{"VertexCount", [](TMeshGroupRecord& R) { R.VertexCount = INT32_MAX; }},
        THostileCase{"VertexCountMidsize", [](TMeshGroupRecord& R) { R.VertexCount = 1 << 24; }},
        THostileCase{"NormalCount", [](TMeshGroupRecord& R) { R.NormalCount = INT32_MAX; }},
        THostileCase{"SkippedNormalCount", [](TMeshGroupRecord& R) { R.NormalCount = INT32_MAX; }, 0, true},
        THostileCase{"TexCoordCount", [](TMeshGroupRecord& R) { R.TexCoordCount = INT32_MAX; }},
        THostileCase{"SkippedBoneIndexCount", [](TMeshGroupRecord& R) { R.BoneIndexCount = INT32_MAX; }},
        THostileCase{"BoneIndexCount", [](TMeshGroupRecord& R) { R.BoneIndexCount = INT32_MAX; }, 0, true},
        THostileCase{"FaceGroupCount", [](TMeshGroupRecord& R) { R.FaceGroupCount = INT32_MAX; }},
        THostileCase{"FaceGroupCountMidsize", [](TMeshGroupRecord& R) { R.FaceGroupCount = 100'000'000; }},
        THostileCase{"VertexIndexCount",
                     [](TMeshGroupRecord& R) { R.FaceGroups[0].VertexIndexCount = INT32_MAX; }},
        THostileCase{"NormalIndexCount",
                     [](TMeshGroupRecord& R) { R.FaceGroups[0].NormalIndexCount = INT32_MAX; }},
        THostileCase{"TexCoordIndexCount",
                     [](TMeshGroupRecord& R) { R.FaceGroups[0].TexCoordIndexCount = INT32_MAX; }},
        // The format gives negative counts no meaning: each ends the read.
        THostileCase{"NegativeVertexCount", [](TMeshGroupRecord& R) { R.VertexCount = -1; }, 0, false,
                     TFails::Range},
        THostileCase{"NegativeNormalCount", [](TMeshGroupRecord& R) { R.NormalCount = INT32_MIN; }, 0, true,
                     TFails::Range},
        THostileCase{"NegativeTexCoordCount", [](TMeshGroupRecord& R) { R.TexCoordCount = -1; }, 0, false,
                     TFails::Range},
        THostileCase{"NegativeBoneIndexCount", [](TMeshGroupRecord& R) { R.BoneIndexCount = -1; }, 0, false,
                     TFails::Range},
        THostileCase{"NegativeFaceGroupCount", [](TMeshGroupRecord& R) { R.FaceGroupCount = -1; }, 0, false,
                     TFails::Range},
        THostileCase{"NegativeVertexIndexCount",
                     [](TMeshGroupRecord& R) { R.FaceGroups[0].VertexIndexCount = -3; }, 0, false,
                     TFails::Range},
        THostileCase{"NegativeNormalIndexCount",
                     [](TMeshGroupRecord& R) { R.FaceGroups[0].NormalIndexCount = -1; }, 0, false,
                     TFails::Range},
        THostileCase{"NegativeTexCoordIndexCount",
                     [](TMeshGroupRecord& R) { R.FaceGroups[0].TexCoordIndexCount = -1; }, 0, false,
                     TFails::Range}),
    CaseName);
