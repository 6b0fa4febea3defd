// SPDX-License-Identifier: MIT
// Splitting a file into chunk spans: every chunk where its header says, the
// walk by size through the header's count, and the refusals of a file whose
// bytes do not hold what it counts.

#include "loader/ChunkSpans.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "tools/qrnwriter/QrnWriter.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

using namespace tumbler;
using namespace qrnwriter;

namespace {

// When DataSize is not set, the built header carries the data length as its size, as the first
// test checks; the tests set DataSize only to make the header disagree with the data.
TChunk Chunk(const std::string& Tag, int32_t Items, size_t Size, uint8_t Fill) {
    TChunk C;
    C.Tag = Tag;
    C.ItemCount = Items;
    C.Data.assign(Size, Fill);
    return C;
}

} // namespace

TEST(ChunkSpans, EveryChunkIsFoundWhereItsHeaderSaysWithTheFileHeaderAsStored) {
    TQrnFile File;
    File.Magic = "qUARN3d1"; // not checked: copied as stored
    File.Reserved = -7;
    File.Chunks = {Chunk("MSL1", 2, 5, 0xAA), Chunk("ZZZZ", -1, 0, 0), Chunk("PHS1", 1, 9, 0xBB)};
    File.Trailer = {1, 2, 3};
    const TByteVector Bytes = File.Build();
    TMemoryStream Stream(Bytes);
    const GLFileQRN::TFileSpans Spans = GLFileQRN::ChunkSpans(Stream);

    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Spans.Magic), 8), "qUARN3d1");
    EXPECT_EQ(std::string(Spans.Header.Version, 4), "QRN1");
    EXPECT_EQ(Spans.Header.Reserved, -7);
    ASSERT_EQ(Spans.Chunks.size(), 3u);
    // Trace: the file header is 20 bytes and each chunk header 12. Chunk 1 data therefore runs
    // 32..37. Chunk 2 has its header at 37 and empty data at 49. Chunk 3 has data 61..70, so the
    // stream stops at 70, before the trailer.
    int64_t At = 20;
    for (size_t I = 0; I < 3; ++I) {
        const GLFileQRN::TChunkSpan& S = Spans.Chunks[I];
        EXPECT_EQ(std::string(S.Header.Tag, 4), File.Chunks[I].Tag);
        EXPECT_EQ(S.Header.ItemCount, File.Chunks[I].ItemCount);
        EXPECT_EQ(S.DataStart, At + 12);
        EXPECT_EQ(S.Header.DataSize, static_cast<int32_t>(File.Chunks[I].Data.size()));
        // A zero-size chunk's DataStart already holds the next header or the end of the file, so
        // only chunks with data have a first byte to compare.
        if (S.Header.DataSize > 0) {
            EXPECT_EQ(Bytes[static_cast<size_t>(S.DataStart)], File.Chunks[I].Data[0]);
        }
        At = S.DataEnd();
    }
    EXPECT_EQ(Stream.GetPosition(), At) << "left after the last chunk, before the trailer";
}

TEST(ChunkSpans, FilesWhoseBytesDoNotHoldWhatTheyCountAreRefusedSayingWhichChunk) {
    struct TCase {
        const char* What;
        TQrnFile File;
        const char* Message; // a part of the error
    };
    TQrnFile Short;
    Short.ChunkCount = 3;
    Short.Chunks = {Chunk("INF1", 1, 4, 'x')};
    // Huge stores no chunk, so the walk fails at chunk 1 rather than building a span list of that
    // length.
    TQrnFile Huge; // a count no file of its size can hold: refused, not sized for
    Huge.ChunkCount = INT32_MAX;
    TQrnFile Negative;
    Negative.Chunks = {Chunk("MSL1", 1, 0, 0)};
    Negative.Chunks[0].DataSize = -12;
    TQrnFile Past;
    Past.Chunks = {Chunk("INF1", 1, 4, 'x'), Chunk("MAL1", 1, 4, 'y')};
    // The last chunk's header claims 5 bytes where 4 follow.
    Past.Chunks[1].DataSize = 5;
    TQrnFile Cut; // a header cut off part way
    Cut.ChunkCount = 2;
    Cut.Chunks = {Chunk("INF1", 1, 0, 0)};
    // The trailer gives only 5 of the second chunk's 12 header bytes.
    Cut.Trailer = {'P', 'H', 'S', '1', 0};
    const TCase Cases[] = {
        {"more chunks counted than stored", Short, "ends before chunk 2 of 3"},
        {"a huge chunk count", Huge, "ends before chunk 1 of 2147483647"},
        {"a negative size", Negative, "Negative size of chunk 1 of 1"},
        {"data past the end", Past, "data of chunk 2 of 2 runs past the end"},
        {"a header cut off", Cut, "ends before chunk 2 of 2"},
    };
    for (const TCase& C : Cases) {
        TMemoryStream Stream(C.File.Build());
        try {
            GLFileQRN::ChunkSpans(Stream);
            ADD_FAILURE() << C.What << ": accepted";
        } catch (const EReadError& E) {
            // Only a part of the message is matched. It names the 1-based chunk and the header's
            // count, e.g. "2 of 3".
            EXPECT_NE(E.Message().find(C.Message), std::string::npos) << C.What << ": " << E.Message();
        }
    }
    // Five bytes cannot hold even the 8-byte magic, so no chunk walk starts.
    TMemoryStream Tiny(TByteVector{'Q', 'u', 'a', 'r', 'n'});
    EXPECT_THROW(GLFileQRN::ChunkSpans(Tiny), EReadError) << "shorter than the file header";
}

TEST(ChunkSpans, ACountOfZeroOrLessHoldsNoChunk) {
    // A count of zero or less yields no spans, and the stored INF1 chunk is never looked at.
    for (const int32_t Count : {0, -1, INT32_MIN}) {
        TQrnFile File;
        File.ChunkCount = Count;
        File.Chunks = {Chunk("INF1", 1, 4, 'x')};
        TMemoryStream Stream(File.Build());
        EXPECT_TRUE(GLFileQRN::ChunkSpans(Stream).Chunks.empty()) << Count;
    }
}
