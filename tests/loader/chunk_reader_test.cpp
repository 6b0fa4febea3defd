// SPDX-License-Identifier: MIT
// The byte reader every chunk reader goes through: little-endian decoding,
// and refusal of counts and lengths the stream cannot back.

#include "loader/ChunkReader.h"

#include "platform/Exceptions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using namespace UQuarnUtilsA1;
using tumbler::ERangeError;
using tumbler::EReadError;
using tumbler::TMemoryStream;

namespace {

// Wraps a byte list in a memory stream, so each reader in these tests starts at position 0 of
// exactly these bytes.
TMemoryStream Bytes(std::vector<uint8_t> B) {
    return TMemoryStream(std::move(B));
}

} // namespace

// The 21 bytes are 1+2+2+4+4+4+4, one field per read, so Left is 0 after the seventh. Worked case:
// 0xFE, 0xFF read low byte first give 0xFFFE, which as int16 is -2.
TEST(ChunkReader, DecodesLittleEndianFieldsInOrder) {
    // 0x80 | -2 as int16 | 0xBEEF | -123456789 | 0xDEADBEEF | 1.5f | -0.0f
    TMemoryStream S = Bytes({0x80, 0xFE, 0xFF, 0xEF, 0xBE, 0xEB, 0x32, 0xA4, 0xF8, 0xEF, 0xBE,
                             0xAD, 0xDE, 0x00, 0x00, 0xC0, 0x3F, 0x00, 0x00, 0x00, 0x80});
    TChunkReader R(S);
    EXPECT_EQ(R.U8(), 0x80);
    EXPECT_EQ(R.I16(), -2);
    EXPECT_EQ(R.U16(), 0xBEEF);
    EXPECT_EQ(R.I32(), -123456789);
    EXPECT_EQ(R.U32(), 0xDEADBEEFu);
    EXPECT_EQ(R.F32(), 1.5f);
    const float NegZero = R.F32();
    // -0.0f compares equal to 0.0f, so EXPECT_EQ could not tell them apart; signbit shows the
    // decoded sign bit survived.
    EXPECT_TRUE(NegZero == 0.0f && std::signbit(NegZero));
    EXPECT_EQ(R.Left(), 0);
}

// FieldAt reads a value at any byte offset of a raw record, with no alignment needed: the float
// spans bytes 1..4, the uint16 bytes 5..6 and the int32 bytes 7..10. Without an offset it reads at
// 0.
TEST(ChunkReader, FieldAtReadsUnalignedFieldsOfARecord) {
    const uint8_t Record[] = {0xAA, 0x00, 0x00, 0x80, 0x3F, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0x7F};
    EXPECT_EQ(FieldAt<float>(Record, 1), 1.0f);
    EXPECT_EQ(FieldAt<uint16_t>(Record, 5), 0x1234);
    EXPECT_EQ(FieldAt<int32_t>(Record, 7), INT32_MAX);
    EXPECT_EQ(FieldAt<uint8_t>(Record), 0xAA);
}

TEST(ChunkReader, StringTakesItsLengthAndTreatsNonPositiveAsEmpty) {
    struct TCase {
        const char* Name;
        std::vector<uint8_t> Data;
        std::string Expected;
        int64_t LeftAfter;
    };
    // Each case starts with a 4-byte little-endian length, and LeftAfter counts what stays after
    // String. 0xFB,0xFF,0xFF,0xFF is -5: no chars are read and the 'z' stays, so Left is 1. The
    // embedded-zero case shows the length, not a zero byte, ends the text.
    const TCase Cases[] = {
        {"three chars", {3, 0, 0, 0, 'a', 'b', 'c', 'z'}, "abc", 1},
        {"zero length", {0, 0, 0, 0, 'z'}, "", 1},
        {"negative length reads no chars", {0xFB, 0xFF, 0xFF, 0xFF, 'z'}, "", 1},
        {"INT32_MIN length", {0, 0, 0, 0x80}, "", 0},
        {"embedded zero kept", {2, 0, 0, 0, 'a', 0}, std::string("a\0", 2), 0},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TMemoryStream S = Bytes(C.Data);
        TChunkReader R(S);
        EXPECT_EQ(R.String(), C.Expected);
        EXPECT_EQ(R.Left(), C.LeftAfter);
    }
}

TEST(ChunkReader, RefusesWhatTheStreamCannotBack) {
    // Each call needs more bytes than the stream holds. Lengths and blocks are
    // refused before reading, so the position does not move past the field
    // that announced them.
    struct TCase {
        const char* Name;
        std::vector<uint8_t> Data;
        std::function<void(TChunkReader&)> Call;
        int64_t PositionAfter;
    };
    // Fixed-width reads that fall short still leave the position at the end of the stream, as
    // "short I32" ending at 3 shows. String cases stop at 4, just past the length. Skip,
    // CheckLeft, Block and SkipBlock refuse before moving, so they stay at 0.
    const TCase Cases[] = {
        {"short U8", {}, [](TChunkReader& R) { R.U8(); }, 0},
        {"short I16", {1}, [](TChunkReader& R) { R.I16(); }, 1},
        {"short I32", {1, 2, 3}, [](TChunkReader& R) { R.I32(); }, 3},
        {"short F32", {1, 2}, [](TChunkReader& R) { R.F32(); }, 2},
        {"string longer than the rest", {4, 0, 0, 0, 'a', 'b', 'c'}, [](TChunkReader& R) { R.String(); }, 4},
        {"huge string length", {0xFF, 0xFF, 0xFF, 0x7F}, [](TChunkReader& R) { R.String(); }, 4},
        {"short bytes",
         {1, 2},
         [](TChunkReader& R) {
             uint8_t B[3];
             R.Bytes(B, 3);
         },
         2},
        {"skip past the end", {1, 2}, [](TChunkReader& R) { R.Skip(3); }, 0},
        {"check left", {1, 2}, [](TChunkReader& R) { R.CheckLeft(3); }, 0},
        {"huge block", {1, 2, 3, 4}, [](TChunkReader& R) { R.Block(INT32_MAX, INT32_MAX); }, 0},
        {"block one byte short", {1, 2, 3, 4, 5}, [](TChunkReader& R) { R.Block(2, 3); }, 0},
        {"skip block one byte short", {1, 2, 3, 4, 5}, [](TChunkReader& R) { R.SkipBlock(3, 2); }, 0},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TMemoryStream S = Bytes(C.Data);
        TChunkReader R(S);
        EXPECT_THROW(C.Call(R), EReadError);
        EXPECT_EQ(R.Position(), C.PositionAfter);
    }
}

// 0xFF,0xFF,0xFF,0xFF is -1 as an I32. Count folds the name it is given into the ERangeError
// message.
TEST(ChunkReader, CountRefusesNegativeCountsWithTheirName) {
    TMemoryStream S = Bytes({7, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF});
    TChunkReader R(S);
    EXPECT_EQ(R.Count("vertex"), 7);
    try {
        R.Count("vertex");
        FAIL() << "a negative count was accepted";
    } catch (const ERangeError& E) {
        EXPECT_EQ(E.Message(), "Negative vertex count");
    }
}

// Block(2,2) takes bytes 1..4 and leaves the position at 4. SkipBlock(1,3) then moves it to 7,
// three bytes short of the end without error.
TEST(ChunkReader, BlocksAndSkipsEndExactlyAtTheEnd) {
    TMemoryStream S = Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    TChunkReader R(S);
    const uint8_t* P = R.Block(2, 2);
    EXPECT_EQ(std::vector<uint8_t>(P, P + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
    R.SkipBlock(1, 3);
    // A larger block after a smaller one gets a buffer of its own size.
    R.SetPosition(0);
    P = R.Block(1, 10);
    EXPECT_EQ(std::vector<uint8_t>(P, P + 10), S.Bytes());
    EXPECT_EQ(R.Left(), 0);
    // Empty blocks and skips are fine at the very end.
    R.Skip(0);
    // A block with a count of 0 needs 0 bytes whatever its size, so it passes at position 10 and
    // leaves the position there.
    R.Block(0, 12);
    R.SkipBlock(0, 12);
    EXPECT_EQ(R.Position(), 10);
}
