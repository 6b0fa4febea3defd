// SPDX-License-Identifier: MIT
// The "PHS1" reader and its conversion into the physics tables.

#include "loader/UQuarnUtilsA1.h"
#include "platform/Streams.h"
#include "tests/support/AllocationProbe.h"
#include "tools/qrnwriter/QrnWriter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cstring>

using namespace UQuarnUtilsA1;
using namespace qrnwriter;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using tumbler::TMemoryStream;

namespace {

// The three tables, pre-filled so that a test sees whether a read touched them.
struct TTables {
    // Output tables of ReadPhysicsChunk.
    TQRN1Bodys Bodys;
    TQRN1Geoms Geoms;
    TQRN1Joints Joints;

    // Distinct sizes (1, 2, 3) and two marker values let Untouched tell a read that changed
    // nothing from one that cleared, resized or wrote a table.
    TTables() {
        Bodys.resize(1);
        Bodys[0].Name = "old body";
        Geoms.resize(2);
        Geoms[1].MeshLinks = {42};
        Joints.resize(3);
    }
    bool Untouched() const {
        return Bodys.size() == 1 && Bodys[0].Name == "old body" && Geoms.size() == 2 &&
               Geoms[1].MeshLinks == std::vector<int32_t>{42} && Joints.size() == 3;
    }
};

struct TReadResult {
    bool Ok;
    // Stream position after the call, that is, how many bytes the reader took.
    int64_t Consumed;
};

TReadResult Read(const TByteVector& Payload, TTables& T) {
    TMemoryStream S(Payload);
    const bool Ok = ReadPhysicsChunk(S, T.Bodys, T.Geoms, T.Joints);
    return {Ok, S.GetPosition()};
}

uint32_t Bits(float F) {
    return std::bit_cast<uint32_t>(F);
}
float FromBits(uint32_t B) {
    return std::bit_cast<float>(B);
}

// A geometry whose mesh links are list entries First through First + Count - 1.
TGeomRecord LinkedGeom(int32_t First, int32_t Count) {
    TGeomRecord G;
    G.MeshLinkFirst = First;
    G.MeshLinkCount = Count;
    return G;
}

} // namespace

// InRange(Value, Low, High) holds when Low <= Value <= High, on signed values.
TEST(InRange, IsASignedInclusiveTest) {
    EXPECT_TRUE(InRange(0, 0, 0));
    EXPECT_TRUE(InRange(-5, -5, 3));
    EXPECT_TRUE(InRange(3, -5, 3));
    EXPECT_FALSE(InRange(4, -5, 3));
    EXPECT_FALSE(InRange(-6, -5, 3));
    EXPECT_FALSE(InRange(0, 0, -1)); // an empty list: Low > High takes nothing
    // With Low 1 above High 0, no value is inside, not even the lowest.
    EXPECT_FALSE(InRange(INT32_MIN, 1, 0));
    EXPECT_TRUE(InRange(INT32_MAX, INT32_MIN, INT32_MAX));
}

TEST(PhysicsChunk, AllCountsZeroEmptiesTheTablesAndConsumes25Bytes) {
    TTables T;
    TPhysicsChunk P;
    TByteVector Bytes = P.Payload();
    Bytes.push_back(0xEE); // the next chunk's first byte must stay unread
    const TReadResult R = Read(Bytes, T);
    EXPECT_TRUE(R.Ok);
    // A 25-byte header with all counts zero; a successful read replaces the pre-filled tables,
    // here with empty ones.
    EXPECT_EQ(R.Consumed, 25);
    EXPECT_THAT(T.Bodys, IsEmpty());
    EXPECT_THAT(T.Geoms, IsEmpty());
    EXPECT_THAT(T.Joints, IsEmpty());
}

TEST(PhysicsChunk, ConsumesExactlyItsDataAndCopiesEveryField) {
    TPhysicsChunk P;
    P.BodyNames = "first\r\nsecond";
    P.GeomNames = "g0\ng1";
    P.MeshLinks = {7, 8};
    TBodyRecord B0;
    B0.Reserved0 = 0xA5;
    B0.Position = {1.5f, -0.0f, FromBits(0x00000001)}; // -0 and the smallest denormal keep their bits
    B0.Size = {2, 3, 4};
    B0.Orientation = {0.25f, 0.5f, 0.75f, FromBits(0x7FA00001)}; // a signalling NaN pattern
    B0.Reserved1 = 0xDEADBEEF;
    B0.Reserved2 = 0x01020304;
    B0.Mass = 12.5f;
    B0.Reserved3 = 0xFFFFFFFF;
    TBodyRecord B1;
    B1.Position = {-7, 8, 9};
    B1.Mass = FromBits(0xFFC00000); // negative quiet NaN
    P.Bodies = {B0, B1};
    TGeomRecord G0 = LinkedGeom(0, 2);
    G0.GeomType = 7; // only boxes (1) are used, but every kind is stored
    G0.BodyIndex = -3;
    G0.ReservedVector = {0x11111111, 0x22222222, 0x33333333};
    G0.Size = {FromBits(0x7F800000), 0.5f, 6};
    for (int I = 0; I < 16; ++I)
        G0.ReservedBlock[static_cast<size_t>(I)] = static_cast<uint8_t>(0xF0 + I);
    G0.Reserved1 = 0xCAFEBABE;
    G0.Reserved2 = 0x0BADF00D;
    G0.Reserved3 = 0x12345678;
    G0.Reserved4 = 0x87654321;
    TGeomRecord G1 = LinkedGeom(1, 1);
    G1.BodyIndex = 1;
    G1.Size = {9, 8, 7};
    P.Geoms = {G0, G1};
    TJointRecord J0, J1;
    for (int I = 0; I < 101; ++I) {
        J0.Bytes[static_cast<size_t>(I)] = static_cast<uint8_t>(I);
        J1.Bytes[static_cast<size_t>(I)] = static_cast<uint8_t>(255 - I);
    }
    P.Joints = {J0, J1};

    TTables T;
    TByteVector Bytes = P.Payload();
    // Size is taken before "NEXT" is appended; the reader must stop just before it.
    const int64_t Size = static_cast<int64_t>(Bytes.size());
    Bytes.insert(Bytes.end(), {'N', 'E', 'X', 'T'});
    const TReadResult R = Read(Bytes, T);
    ASSERT_TRUE(R.Ok);
    EXPECT_EQ(R.Consumed, Size);
    // 25 header + 13 for "first\r\nsecond" + 5 for "g0\ng1" + two 4-byte links + two 57-byte
    // bodies + two 69-byte geometries + two 101-byte joints = 505 bytes.
    EXPECT_EQ(Size, 25 + 13 + 5 + 2 * 4 + 2 * 57 + 2 * 69 + 2 * 101);

    ASSERT_EQ(T.Bodys.size(), 2u);
    const TQRN1Body& Body = T.Bodys[0];
    EXPECT_EQ(Body.Reserved0, 0xA5);
    EXPECT_EQ(Body.Name, "first");
    EXPECT_EQ(Bits(Body.Position[0]), Bits(1.5f));
    // Checked by bits: -0 keeps its sign, and the denormal and NaN patterns keep their exact
    // values.
    EXPECT_EQ(Bits(Body.Position[1]), 0x80000000u);
    EXPECT_EQ(Bits(Body.Position[2]), 0x00000001u);
    EXPECT_EQ(Body.Size, (tumbler::TAffineVector{2, 3, 4}));
    EXPECT_EQ(Bits(Body.Orientation[0]), Bits(0.25f));
    EXPECT_EQ(Bits(Body.Orientation[2]), Bits(0.75f));
    EXPECT_EQ(Bits(Body.Orientation[3]), 0x7FA00001u);
    EXPECT_EQ(Body.Reserved1, 0xDEADBEEFu);
    EXPECT_EQ(Body.Reserved2, 0x01020304u);
    EXPECT_EQ(Body.Mass, 12.5f);
    EXPECT_EQ(Body.Reserved3, 0xFFFFFFFFu);
    EXPECT_EQ(T.Bodys[1].Name, "second");
    EXPECT_EQ(T.Bodys[1].Position, (tumbler::TAffineVector{-7, 8, 9}));
    EXPECT_EQ(Bits(T.Bodys[1].Mass), 0xFFC00000u);

    ASSERT_EQ(T.Geoms.size(), 2u);
    const TQRN1Geom& Geom = T.Geoms[0];
    EXPECT_EQ(Geom.GeomType, 7);
    EXPECT_EQ(Geom.Name, "g0");
    EXPECT_EQ(Geom.BodyIndex, -3);
    EXPECT_EQ(Geom.ReservedVector, (std::array<uint32_t, 3>{0x11111111, 0x22222222, 0x33333333}));
    EXPECT_EQ(Bits(Geom.Size[0]), 0x7F800000u);
    EXPECT_EQ(Geom.Size[2], 6.0f);
    EXPECT_EQ(Geom.ReservedBlock, G0.ReservedBlock);
    EXPECT_EQ(Geom.Reserved1, 0xCAFEBABEu);
    EXPECT_EQ(Geom.Reserved2, 0x0BADF00Du);
    EXPECT_EQ(Geom.Reserved3, 0x12345678u);
    EXPECT_EQ(Geom.Reserved4, 0x87654321u);
    // G0's range (0, 2) takes entries 0 and 1 of {7, 8}; G1's range (1, 1) takes entry 1.
    EXPECT_THAT(Geom.MeshLinks, ElementsAre(7, 8));
    EXPECT_EQ(T.Geoms[1].Name, "g1");
    EXPECT_EQ(T.Geoms[1].BodyIndex, 1);
    EXPECT_EQ(T.Geoms[1].Size, (tumbler::TAffineVector{9, 8, 7}));
    EXPECT_THAT(T.Geoms[1].MeshLinks, ElementsAre(8));

    ASSERT_EQ(T.Joints.size(), 2u);
    EXPECT_EQ(T.Joints[0].Bytes, J0.Bytes);
    EXPECT_EQ(T.Joints[1].Bytes, J1.Bytes);
}

TEST(PhysicsChunk, NamesTextSplitsIntoLines) {
    struct TCase {
        std::string Text;
        std::vector<std::string> Lines;
    };
    const TCase Cases[] = {
        {"A\r\n\rB", {"A", "", "B"}}, // CR LF is one break, a lone CR another
        {"A\n\nB", {"A", "", "B"}},
        {"A\rB\nC\r\nD", {"A", "B", "C", "D"}},
        {"A\r\n", {"A"}},     // a final break starts no line
        {"A\n\r", {"A", ""}}, // LF CR is two breaks
        {"\r\n", {""}},
        {"", {}},
        {std::string("A\nB\0C\nD", 7), {"A", "B"}}, // a zero byte ends the whole text
        {std::string("\0A", 2), {}},
        {"\xE9t\xE9", {"\xE9t\xE9"}}, // 8-bit characters are kept
    };
    for (const TCase& C : Cases)
        EXPECT_EQ(SplitNameLines(C.Text), C.Lines) << C.Text;
}

TEST(PhysicsChunk, NamesComeByLineAndMissingOnesAreEmpty) {
    TPhysicsChunk P;
    P.BodyNames = "A\r\n\rB"; // three names for four bodies
    P.Bodies.resize(4);
    P.GeomNames = "g0\ng1\ng2\n"; // three names for one geometry: extras are ignored
    P.Geoms.resize(1);
    TTables T;
    ASSERT_TRUE(Read(P.Payload(), T).Ok);
    ASSERT_EQ(T.Bodys.size(), 4u);
    EXPECT_EQ(T.Bodys[0].Name, "A");
    EXPECT_EQ(T.Bodys[1].Name, "");
    EXPECT_EQ(T.Bodys[2].Name, "B");
    // "A\r\n\rB" splits into "A", "" and "B"; the fourth body has no line and gets an empty name.
    EXPECT_EQ(T.Bodys[3].Name, "");
    ASSERT_EQ(T.Geoms.size(), 1u);
    EXPECT_EQ(T.Geoms[0].Name, "g0");
}

TEST(PhysicsChunk, TextLengthOfZeroOrLessReadsNoText) {
    TPhysicsChunk P;
    P.Bodies.resize(1);
    P.BodyNamesLength = -7; // absent: the body record follows the header at once
    P.GeomNamesLength = 0;
    TTables T;
    const TReadResult R = Read(P.Payload(), T);
    ASSERT_TRUE(R.Ok);
    // The 25-byte header and one 57-byte body, with no name bytes between.
    EXPECT_EQ(R.Consumed, 25 + 57);
    ASSERT_EQ(T.Bodys.size(), 1u);
    EXPECT_EQ(T.Bodys[0].Name, "");
}

TEST(PhysicsChunk, MeshLinksTakeTheValidPartOfEachRange) {
    struct TCase {
        int32_t First, Count;
        std::vector<int32_t> Links;
    };
    // {2, 3} asks for entries 2, 3 and 4, and 4 is past the four-entry list. {-1, 2} asks for -1
    // and 0 and keeps 10. {INT32_MIN, INT32_MAX} ends at -2, so no entry is valid. Zero or
    // negative counts take nothing.
    const TCase Cases[] = {
        {2, 3, {12, 13}}, // index 4 lies past the list
        {-1, 2, {10}},
        {0, 4, {10, 11, 12, 13}},
        {3, 1, {13}},
        {4, 1, {}},
        {0, 0, {}},
        {1, -5, {}},
        {-10, 5, {}},
        {1, INT32_MAX, {11, 12, 13}}, // last index is exactly INT32_MAX: no overflow
        {INT32_MIN, INT32_MAX, {}},
        {INT32_MIN, -1, {}},
    };
    for (const TCase& C : Cases) {
        TPhysicsChunk P;
        P.MeshLinks = {10, 11, 12, 13};
        P.Geoms = {LinkedGeom(C.First, C.Count)};
        TTables T;
        ASSERT_TRUE(Read(P.Payload(), T).Ok) << C.First << " " << C.Count;
        ASSERT_EQ(T.Geoms.size(), 1u);
        EXPECT_EQ(T.Geoms[0].MeshLinks, C.Links) << C.First << " " << C.Count;
    }
}

TEST(PhysicsChunk, MeshLinksKeepListOrderAndDuplicates) {
    TPhysicsChunk P;
    P.MeshLinks = {5, 5, -1, 9}; // entries are not checked: they index the mesh objects
    // Overlapping ranges each get their own copy, in list order.
    P.Geoms = {LinkedGeom(0, 4), LinkedGeom(1, 2), LinkedGeom(0, 2)};
    TTables T;
    ASSERT_TRUE(Read(P.Payload(), T).Ok);
    EXPECT_THAT(T.Geoms[0].MeshLinks, ElementsAre(5, 5, -1, 9));
    EXPECT_THAT(T.Geoms[1].MeshLinks, ElementsAre(5, -1));
    EXPECT_THAT(T.Geoms[2].MeshLinks, ElementsAre(5, 5));
}

TEST(PhysicsChunk, LinkIndexOverflowFailsAfterTheTablesWereResized) {
    TPhysicsChunk P;
    P.GeomNames = "a\nb\nc";
    P.MeshLinks = {10, 11, 12, 13};
    P.Bodies.resize(2);
    P.Bodies[1].Mass = 3;
    TGeomRecord Overflowing = LinkedGeom(2, INT32_MAX); // k reaches 2^31
    Overflowing.BodyIndex = 1;
    TGeomRecord Later = LinkedGeom(0, 1);
    Later.BodyIndex = 1;
    P.Geoms = {LinkedGeom(0, 1), Overflowing, Later};
    P.Joints.resize(2);
    P.Joints[0].Bytes.fill(0x77);
    TTables T;
    // This failure comes after the tables were resized; conversion stops at the overflowing
    // geometry, since 2 + INT32_MAX - 1 is 2^31.
    EXPECT_FALSE(Read(P.Payload(), T).Ok);
    // Bodies are converted before geometries, joints after them.
    ASSERT_EQ(T.Bodys.size(), 2u);
    EXPECT_EQ(T.Bodys[1].Mass, 3.0f);
    ASSERT_EQ(T.Geoms.size(), 3u);
    EXPECT_EQ(T.Geoms[0].Name, "a");
    EXPECT_THAT(T.Geoms[0].MeshLinks, ElementsAre(10));
    EXPECT_EQ(T.Geoms[1].Name, "b");
    EXPECT_EQ(T.Geoms[1].BodyIndex, 1);
    EXPECT_THAT(T.Geoms[1].MeshLinks, ElementsAre(12, 13)); // the valid entries come before the overflow
    // Geometry 2 is never converted: default name and body, no links, though "c" was stored for
    // it.
    EXPECT_EQ(T.Geoms[2].Name, "");
    EXPECT_EQ(T.Geoms[2].BodyIndex, 0);
    EXPECT_THAT(T.Geoms[2].MeshLinks, IsEmpty());
    ASSERT_EQ(T.Joints.size(), 2u);
    // Joints are resized but never filled, so the 0x77 bytes do not arrive.
    EXPECT_EQ(T.Joints[0].Bytes, TQRN1Joint{}.Bytes);
}

TEST(PhysicsChunk, NegativeOrOverflowingCountsFailWithoutTouchingTheTables) {
    struct TCase {
        const char* What;
        // Points at one optional count or length of the writer, so each case changes exactly one
        // stored number.
        std::optional<int32_t> TPhysicsChunk::*Field;
        int32_t Value;
    };
    // 0x20000000 links times 4 is 2^31; INT32_MAX bodies times 57, 40,000,000 geometries times 69
    // (2.76e9) and 30,000,000 joints times 101 (3.03e9) all pass INT32_MAX. The last two cases
    // claim more bytes than the chunk holds.
    const TCase Cases[] = {
        {"links -1", &TPhysicsChunk::MeshLinkTotal, -1},
        {"bodies -1", &TPhysicsChunk::BodyCount, -1},
        {"geoms -1", &TPhysicsChunk::GeomCount, -1},
        {"joints -1", &TPhysicsChunk::JointCount, -1},
        {"bodies min", &TPhysicsChunk::BodyCount, INT32_MIN},
        {"links x 4 overflows", &TPhysicsChunk::MeshLinkTotal, 0x20000000},
        {"bodies x 57 overflows", &TPhysicsChunk::BodyCount, INT32_MAX},
        {"geoms x 69 overflows", &TPhysicsChunk::GeomCount, 40000000},
        {"joints x 101 overflows", &TPhysicsChunk::JointCount, 30000000},
        {"bodies past the end", &TPhysicsChunk::BodyCount, 3},
        {"names past the end", &TPhysicsChunk::BodyNamesLength, 1000},
    };
    for (const TCase& C : Cases) {
        TPhysicsChunk P;
        P.Bodies.resize(1);
        P.Geoms.resize(1);
        P.Joints.resize(1);
        P.MeshLinks = {0};
        P.*C.Field = C.Value;
        TTables T;
        EXPECT_FALSE(Read(P.Payload(), T).Ok) << C.What;
        // Each such failure is found before any table changes.
        EXPECT_TRUE(T.Untouched()) << C.What;
    }
}

TEST(PhysicsChunk, VersionOtherThanOneConsumesOneByte) {
    for (uint8_t Version : {0, 2, 255}) {
        TPhysicsChunk P;
        P.PhysicsVersion = Version;
        P.Bodies.resize(1);
        TTables T;
        const TReadResult R = Read(P.Payload(), T);
        EXPECT_FALSE(R.Ok);
        // Only the version byte is taken before the read fails.
        EXPECT_EQ(R.Consumed, 1);
        EXPECT_TRUE(T.Untouched());
    }
}

TEST(PhysicsChunk, EveryTruncationFailsWithoutTouchingTheTables) {
    TPhysicsChunk P;
    P.BodyNames = "b";
    P.GeomNames = "g";
    P.MeshLinks = {0};
    P.Bodies.resize(1);
    P.Geoms = {LinkedGeom(0, 1)};
    P.Joints.resize(1);
    const TByteVector Full = P.Payload();
    // Every proper prefix, from empty to one byte short, must fail.
    for (size_t N = 0; N < Full.size(); ++N) {
        TTables T;
        EXPECT_FALSE(Read(TByteVector(Full.begin(), Full.begin() + static_cast<ptrdiff_t>(N)), T).Ok) << N;
        EXPECT_TRUE(T.Untouched()) << N;
    }
}

TEST(PhysicsChunk, HugeClaimsInASmallChunkAllocateNothingLarge) {
    // 40 bytes of chunk data whose counts claim gigabytes of records.
    struct TCase {
        const char* What;
        std::optional<int32_t> TPhysicsChunk::*Field;
        int32_t Value;
    };
    const TCase Cases[] = {
        {"2^31 - 1 bodies", &TPhysicsChunk::BodyCount, INT32_MAX},
        {"2^31 bodies (as int32)", &TPhysicsChunk::BodyCount, INT32_MIN},
        {"2^29 - 1 links", &TPhysicsChunk::MeshLinkTotal, 0x1FFFFFFF},
        {"2^24 geoms", &TPhysicsChunk::GeomCount, 1 << 24},
        {"2^24 joints", &TPhysicsChunk::JointCount, 1 << 24},
        {"2^31 - 1 name bytes", &TPhysicsChunk::BodyNamesLength, INT32_MAX},
    };
    for (const TCase& C : Cases) {
        TPhysicsChunk P;
        P.*C.Field = C.Value;
        TByteVector Bytes = P.Payload();
        // Pads or cuts the payload to 40 bytes, using 0x41 as filler.
        Bytes.resize(40, 0x41);
        TTables T;
        TMemoryStream S(Bytes);
        // Reset right before the read, so only the reader's requests count.
        allocation_probe::Reset();
        EXPECT_FALSE(ReadPhysicsChunk(S, T.Bodys, T.Geoms, T.Joints)) << C.What;
        // Under 4096 bytes requested means nothing sized by the claimed counts is allocated before
        // they are checked against the data present.
        EXPECT_LT(allocation_probe::TotalRequested(), 4096u) << C.What;
        EXPECT_TRUE(T.Untouched()) << C.What;
    }
}

TEST(PhysicsChunk, LinkRangesThatWouldMultiplyTheFileAreRefused) {
    // 4097 geometries that each name all 4097 links: 16.8 million entries
    // from a 300 KB chunk. The read fails before a table is changed.
    TPhysicsChunk P;
    P.MeshLinks.assign(4097, 1);
    // 4097 x 4097 = 16,785,409 link entries, from about 25 + 4097 x 4 + 4097 x 69, or roughly
    // 299,000, bytes.
    P.Geoms.assign(4097, LinkedGeom(0, 4097));
    const TByteVector Bytes = P.Payload();
    TTables T;
    TMemoryStream S(Bytes);
    allocation_probe::Reset();
    EXPECT_FALSE(ReadPhysicsChunk(S, T.Bodys, T.Geoms, T.Joints));
    // Requests must stay under four times the chunk's size.
    EXPECT_LT(allocation_probe::TotalRequested(), 4 * Bytes.size());
    EXPECT_TRUE(T.Untouched());

    // The same ranges over a short list are fine.
    P.MeshLinks.assign(3, 1);
    // Each range clips to the three entries: 4097 x 3 = 12,291 links.
    EXPECT_TRUE(Read(P.Payload(), T).Ok);
    EXPECT_EQ(T.Geoms.size(), 4097u);
    EXPECT_THAT(T.Geoms[4096].MeshLinks, ElementsAre(1, 1, 1));
}

TEST(PhysicsChunk, ConvertPhysicsRecordsCanBeCalledOnItsOwn) {
    // The raw records as the reader hands them over.
    TPhysicsChunk P;
    P.Bodies.resize(1);
    P.Bodies[0].Mass = 2;
    P.Geoms = {LinkedGeom(1, 1)};
    const TByteVector Payload = P.Payload();
    // With no names or links, body records start right after the 25-byte header: one 57-byte body,
    // then one 69-byte geometry.
    const size_t BodyAt = 25;
    const std::vector<uint8_t> RawBodies(Payload.begin() + BodyAt, Payload.begin() + BodyAt + 57);
    const std::vector<uint8_t> RawGeoms(Payload.begin() + BodyAt + 57, Payload.begin() + BodyAt + 57 + 69);
    TTables T;
    // The arguments are raw bodies, raw geometries, no joints, body names "body", no geometry
    // names and the link list {4, 5}; range (1, 1) takes entry 1, which is 5.
    ConvertPhysicsRecords(RawBodies, RawGeoms, {}, "body", "", {4, 5}, T.Bodys, T.Geoms, T.Joints);
    ASSERT_EQ(T.Bodys.size(), 1u);
    EXPECT_EQ(T.Bodys[0].Name, "body");
    EXPECT_EQ(T.Bodys[0].Mass, 2.0f);
    ASSERT_EQ(T.Geoms.size(), 1u);
    EXPECT_THAT(T.Geoms[0].MeshLinks, ElementsAre(5));
    EXPECT_THAT(T.Joints, IsEmpty());
}
