// SPDX-License-Identifier: MIT
// Normals of the mesh reader: the face normal, the smooth pass of skinned
// meshes, the flat pass of plain meshes stored without normals, and the hash
// index that must answer exactly as the linear find-or-append would.

#include "MeshTestSupport.h"

#include "loader/MeshNormals.h"
#include "platform/Exceptions.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using namespace tumbler;
using namespace qrnwriter;
using namespace meshtest;
using UQuarnUtilsA1::FaceNormal;
using UQuarnUtilsA1::TNormalIndex;

namespace {

// Prints the three components as raw 32-bit hex, so comparisons tell 0 (00000000) from -0
// (80000000) and one NaN pattern from another, which float == cannot.
std::string Bits(const TAffineVector& V) {
    char Buf[64];
    std::snprintf(Buf, sizeof Buf, "%08x %08x %08x", std::bit_cast<uint32_t>(V[0]),
                  std::bit_cast<uint32_t>(V[1]), std::bit_cast<uint32_t>(V[2]));
    return Buf;
}

// Applies Bits to each entry in order, so whole normal lists compare bit for bit and a re-signed
// or reordered entry shows up.
std::vector<std::string> BitsOf(const TAffineVectorList& L) {
    std::vector<std::string> Out;
    for (const TAffineVector& V : L.Items())
        Out.push_back(Bits(V));
    return Out;
}

// CalcMissingNormals for the life of the guard.
class TCalcMissingNormals {
  public:
    // Saves the global option before overwriting it, and the destructor puts it back, so a change
    // made in one loop pass ends with that pass and never reaches later tests.
    explicit TCalcMissingNormals(bool Value) : FOld(UQuarnUtilsA1::CalcMissingNormals) {
        UQuarnUtilsA1::CalcMissingNormals = Value;
    }
    ~TCalcMissingNormals() { UQuarnUtilsA1::CalcMissingNormals = FOld; }

  private:
    bool FOld;
};

// Unit square in z = 0 plus the point (-1, 1, 0), whose triangle with
// vertices 0 and 1 has the cross product (0, -0, 1).
TMeshGroupRecord Square(std::vector<TFaceGroupRecord> Groups) {
    // The face groups index these five vertices as 0 to 4; vertex 4 only serves to give a triangle
    // whose normal differs from (0, 0, 1) in the sign bit of y alone.
    TMeshGroupRecord R;
    R.Vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {-1, 1, 0}};
    R.FaceGroups = std::move(Groups);
    return R;
}

// Nearest float to 1/sqrt(2): the edges (1, 0, 0) and (0, 1, 1) cross to (0, -1, 1), of length
// sqrt(2), so each nonzero component scales to this value.
const float kHalfRoot2 = 0.70710677f;
const float kNaN = std::numeric_limits<float>::quiet_NaN();

struct TFaceCase {
    const char* Name;
    TAffineVector P1, P2, P3;
    TAffineVector Expected; // compared bit for bit
};

} // namespace

TEST(FaceNormal, FollowsTheFormulaBitForBit) {
    // Each expected normal is (P2 - P1) x (P3 - P1) at unit length; for "away from the origin",
    // the edges (2, 0, 0) and (0, 0, 3) cross to (0, -6, 0) and scale to (0, -1, 0). In the
    // underflow cases, 1e-25 squared is 1e-50 and 3e-12 to the fourth is about 8e-47, below the
    // smallest float; 1e30 times 1e30 exceeds the float range. Each of these must give the zero
    // vector.
    const TFaceCase Cases[] = {
        {"counter-clockwise", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {"clockwise", {0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
        {"zero products keep their sign", {0, 0, 0}, {1, 0, 0}, {-1, 1, 0}, {0, -0.0f, 1}},
        {"scaled by the reciprocal root", {0, 0, 0}, {1, 0, 0}, {0, 1, 1}, {0, -kHalfRoot2, kHalfRoot2}},
        {"away from the origin", {10, 20, 30}, {12, 20, 30}, {10, 20, 33}, {0, -1, 0}},
        // Degenerate triangles contribute the zero vector, never NaN.
        {"collinear", {0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {0, 0, 0}},
        {"one point", {3, 4, 5}, {3, 4, 5}, {3, 4, 5}, {0, 0, 0}},
        {"tiny product underflows", {0, 0, 0}, {1e-25f, 0, 0}, {0, 1e-25f, 0}, {0, 0, 0}},
        {"square underflows", {0, 0, 0}, {3e-12f, 0, 0}, {0, 3e-12f, 0}, {0, 0, 0}},
        {"square overflows", {0, 0, 0}, {1e30f, 0, 0}, {0, 1e30f, 0}, {0, 0, 0}},
        {"NaN corner", {0, 0, 0}, {kNaN, 0, 0}, {0, 1, 0}, {0, 0, 0}},
    };
    // Compared through Bits, so an expected -0 cannot pass as +0.
    for (const TFaceCase& C : Cases)
        EXPECT_EQ(Bits(FaceNormal(C.P1, C.P2, C.P3)), Bits(C.Expected)) << C.Name;
}

// ----------------------------------------------------------- smooth (skinned)

TEST(SmoothNormals, SharedVerticesSumTheFaceNormalsOfAllGroups) {
    // Triangles (0, 1, 2) and (0, 2, 3) both face (0, 0, 1).
    TFaceGroupRecord A = Triangles({0, 1, 2, 0, 2, 3});
    A.NormalIndices = {4, 4, 4};                        // dropped by the pass
    TFaceGroupRecord B = Triangles({0, 1, 4, 1, 1, 1}); // (0, -0, 1), then a degenerate one
    TMeshRead Read;
    // Skinned: each vertex sums the unnormalized face normals of every triangle that touches it,
    // across both groups.
    Read.Run(Square({A, B}), true, 2);

    const TMeshObject& M = Read.Mesh();
    // Vertex 0 is in both triangles of A and in (0, 1, 4): 1 + 1 + 1 = 3. Vertex 1 is in (0, 1, 2)
    // and (0, 1, 4), and the degenerate (1, 1, 1) adds zero: 2. Vertex 2 gets 2. Vertices 3 and 4
    // touch one triangle each. The sums stay unnormalized.
    const std::vector<TAffineVector> Expected = {{0, 0, 3}, {0, 0, 2}, {0, 0, 2}, {0, 0, 1}, {0, 0, 1}};
    EXPECT_EQ(M.Normals.Items(), Expected);
    // Normal indices become copies of the vertex indices, since each vertex owns its summed
    // normal.
    EXPECT_EQ(M.FaceGroups.Items(0).NormalIndices.Items(), (std::vector<int32_t>{0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(M.FaceGroups.Items(1).NormalIndices.Items(), (std::vector<int32_t>{0, 1, 4, 1, 1, 1}));
    EXPECT_EQ(Read.Beeps, 0u);
}

TEST(SmoothNormals, LeftOverIndexIsDroppedWithABeep) {
    TMeshRead Read;
    // Seven indices make two whole triangles; the seventh is dropped, leaving 6 normal indices and
    // one beep.
    Read.Run(Square({Triangles({0, 1, 2, 0, 2, 3, 1})}), true, 1);
    EXPECT_EQ(Read.Mesh().FaceGroups.Items(0).NormalIndices.Count(), 6);
    EXPECT_EQ(Read.Beeps, 1u);
}

// ------------------------------------------------------------- flat (plain)

TEST(FlatNormals, EqualNormalsAreSharedAcrossTheMesh) {
    TMeshRead Read;
    // A plain mesh with no stored normals gets one face normal per triangle, looked up in one
    // mesh-wide list and appended only when no entry has the same bits.
    Read.Run(Square({Triangles({0, 1, 2, 0, 1, 2}), Triangles({0, 2, 3, 0, 1, 4, 0, 2, 1})}));
    const TMeshObject& M = Read.Mesh();
    // (0, 1, 2) gives (0, 0, 1) at index 0, reused by (0, 2, 3) in the second group. (0, 1, 4)
    // gives (0, -0, 1), bitwise different, at index 1. (0, 2, 1) has edges (1, 1, 0) and (1, 0, 0)
    // and gives (0, 0, -1) at index 2.
    EXPECT_EQ(BitsOf(M.Normals),
              (std::vector<std::string>{Bits({0, 0, 1}), Bits({0, -0.0f, 1}), Bits({0, 0, -1})}));
    EXPECT_EQ(M.FaceGroups.Items(0).NormalIndices.Items(), (std::vector<int32_t>{0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(M.FaceGroups.Items(1).NormalIndices.Items(), (std::vector<int32_t>{0, 0, 0, 1, 1, 1, 2, 2, 2}));
    EXPECT_EQ(Read.Beeps, 0u);
}

TEST(FlatNormals, DegenerateTriangleGetsTheZeroNormal) {
    TMeshRead Read;
    Read.Run(Square({Triangles({0, 0, 1, 0, 1, 2})}));
    // The degenerate (0, 0, 1) is read first, so the zero vector takes index 0 and (0, 0, 1) index
    // 1.
    EXPECT_EQ(BitsOf(Read.Mesh().Normals), (std::vector<std::string>{Bits({0, 0, 0}), Bits({0, 0, 1})}));
    EXPECT_EQ(Read.Mesh().FaceGroups.Items(0).NormalIndices.Items(),
              (std::vector<int32_t>{0, 0, 0, 1, 1, 1}));
}

TEST(FlatNormals, SevenIndicesGiveSixNormalIndicesAndOneBeep) {
    TMeshRead Read;
    Read.Run(Square({Triangles({0, 1, 2, 0, 2, 3, 3})}));
    // Both whole triangles share (0, 0, 1) at index 0; the trailing 3 is dropped with the beep.
    EXPECT_EQ(Read.Mesh().FaceGroups.Items(0).NormalIndices.Items(),
              (std::vector<int32_t>{0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Read.Beeps, 1u);
}

TEST(FlatNormals, RunOnlyWhenNothingStoredAndAsked) {
    TFaceGroupRecord WithIndices = Triangles({0, 1, 2});
    WithIndices.NormalIndices = {7};
    struct TCase {
        const char* Name;
        TMeshGroupRecord Record;
        bool Calc;
        std::vector<int32_t> NormalIndices;
    } Cases[] = {
        {"option off", Square({Triangles({0, 1, 2})}), false, {}},
        {"normal indices stored", Square({WithIndices}), true, {7}},
    };
    for (const TCase& C : Cases) {
        TCalcMissingNormals Option(C.Calc);
        TMeshRead Read;
        Read.Run(C.Record);
        // Neither case may add normals: with the option off, missing normals stay missing; stored
        // normal indices are kept as read.
        EXPECT_TRUE(Read.Mesh().Normals.Empty()) << C.Name;
        EXPECT_EQ(Read.Mesh().FaceGroups.Items(0).NormalIndices.Items(), C.NormalIndices) << C.Name;
        EXPECT_EQ(Read.Beeps, 0u) << C.Name;
    }
}

// ----------------------------------------------------- failures inside a pass

TEST(NormalPass, VertexOutsideTheListEndsTheReadKeepingWhatWasBuilt) {
    for (const bool Skinned : {false, true}) {
        // Vertex 5 is past the five-vertex list, so the second triangle of group 1 fails after
        // group 0 and the first triangle of group 1 are finished.
        TMeshGroupRecord R = Square({Triangles({0, 1, 2}), Triangles({0, 1, 2, 0, 2, 5})});
        // These texture indices must not appear afterwards: the failure comes before group 1's
        // texture indices reach the object.
        R.FaceGroups[1].TexCoordIndices = {0};
        TMeshRead Read;
        EXPECT_THROW(Read.Run(R, Skinned, 1), EListError) << Skinned;
        ASSERT_EQ(Read.Meshes.Count(), 1);
        const TMeshObject& M = Read.Mesh();
        ASSERT_EQ(M.FaceGroups.Count(), 2);
        const std::vector<int32_t> Done =
            Skinned ? std::vector<int32_t>{0, 1, 2} : std::vector<int32_t>{0, 0, 0};
        EXPECT_EQ(M.FaceGroups.Items(1).NormalIndices.Items(), Done) << Skinned;
        EXPECT_TRUE(M.FaceGroups.Items(1).TexCoordIndices.Empty());
        if (Skinned)
            EXPECT_EQ(M.Normals.Items()[0], (TAffineVector{0, 0, 2}));
        else
            EXPECT_EQ(M.Normals.Count(), 1);
    }
}

TEST(NormalPass, FlatPassFinishesEveryTriangleBeforeTheBadOne) {
    // Triangles before Bad alternate between (0, 1, 4) for even T, with normal (0, -0, 1), and (0,
    // 1, 2) for odd T, with normal (0, 0, 1).
    for (const int Bad : {0, 5, 15, 16, 17, 40}) {
        std::vector<int64_t> Corners;
        for (int T = 0; T < 50; ++T) {
            const std::vector<int64_t> Triangle =
                T == Bad ? std::vector<int64_t>{0, 1, -1}
                         : (T % 2 ? std::vector<int64_t>{0, 1, 2} : std::vector<int64_t>{0, 1, 4});
            Corners.insert(Corners.end(), Triangle.begin(), Triangle.end());
        }
        TMeshGroupRecord R = Square({Triangles(Corners)});
        R.Vertices.resize(256, {0, 0, 0}); // 16-bit indices, so -1 is stored as 65535
        TMeshRead Read;
        EXPECT_THROW(Read.Run(R), EListError) << Bad;
        const TMeshObject& M = Read.Mesh();
        // Every triangle before the bad one is finished with 3 normal indices; both normals exist
        // once two triangles are done, so Bad 0 gives 0 normals and Bad 5 or more gives 2.
        EXPECT_EQ(M.FaceGroups.Items(0).NormalIndices.Count(), 3 * Bad) << Bad;
        EXPECT_EQ(M.Normals.Count(), std::min(Bad, 2)) << Bad;
    }
}

// -------------------------------------------------------------- hash index

TEST(NormalIndex, AnswersExactlyAsTheLinearSearch) {
    // A pool with signed zeros and two NaN patterns, drawn from at random
    // onto a list that already holds duplicates; both lists must stay
    // byte-identical and every answer equal, through several table growths.
    std::vector<TAffineVector> Pool;
    // Five values per axis give 125 vectors covering every mix of signed zeros and two NaN
    // patterns, where bitwise and float equality disagree.
    const float Specials[] = {0.0f, -0.0f, 1.0f, std::bit_cast<float>(0x7fc00000u),
                              std::bit_cast<float>(0x7fc00001u)};
    for (float X : Specials)
        for (float Y : Specials)
            for (float Z : Specials)
                Pool.push_back({X, Y, Z});
    // A fixed seed makes a failing step repeat.
    std::mt19937 Rng(12345);
    std::uniform_real_distribution<float> Coord(-1.0f, 1.0f);
    while (Pool.size() < 1500)
        Pool.push_back({Coord(Rng), Coord(Rng), Coord(Rng)});

    TAffineVectorList Hashed, Linear;
    // The first 20 pool entries go into both lists twice, so the index starts over a list that
    // already holds duplicates.
    for (int I = 0; I < 40; ++I) {
        Hashed.Add(Pool[static_cast<size_t>(I % 20)]);
        Linear.Add(Pool[static_cast<size_t>(I % 20)]);
    }
    // The index works over Hashed and appends to it on a miss, as the count and byte checks below
    // require.
    TNormalIndex Index(Hashed);
    std::uniform_int_distribution<size_t> Pick(0, Pool.size() - 1);
    for (int Step = 0; Step < 8000; ++Step) {
        if (Step == 3000) Index.Reserve(4000); // a rebuild midway changes nothing
        const TAffineVector& V = Pool[Pick(Rng)];
        ASSERT_EQ(Index.FindOrAdd(V), Linear.FindOrAdd(V)) << "step " << Step << ": " << Bits(V);
    }
    ASSERT_EQ(Hashed.Count(), Linear.Count());
    // More than 1000 entries means the table went through its growths.
    EXPECT_GT(Hashed.Count(), 1000);
    // Bytes catch what == hides: a -0 stored for +0, or another NaN pattern.
    EXPECT_EQ(std::memcmp(Hashed.Data(), Linear.Data(),
                          sizeof(TAffineVector) * static_cast<size_t>(Hashed.Count())),
              0);
}
