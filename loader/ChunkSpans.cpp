// SPDX-License-Identifier: MIT
#include "loader/ChunkSpans.h"

#include "loader/ChunkReader.h"
#include "platform/Exceptions.h"

#include <string>

namespace GLFileQRN {

using namespace tumbler;
using UQuarnUtilsA1::TChunkReader;

TQRNChunkHeader ReadChunkHeader(TChunkReader& Reader) {
    TQRNChunkHeader H{};
    Reader.Bytes(H.Tag, 4);
    H.DataSize = Reader.I32();
    H.ItemCount = Reader.I32();
    return H;
}

TFileSpans ChunkSpans(TStream& Stream) {
    constexpr int64_t kChunkHeaderSize = 12;
    TChunkReader Reader(Stream);
    TFileSpans Spans;
    // The whole 20-byte file header (8 magic bytes plus version, reserved and count) is checked
    // before any field of it is read.
    Reader.CheckLeft(sizeof Spans.Magic + 12);
    Reader.Bytes(Spans.Magic, sizeof Spans.Magic);
    Reader.Bytes(Spans.Header.Version, 4);
    Spans.Header.Reserved = Reader.I32();
    Spans.Header.ChunkCount = Reader.I32();
    // Each pass either consumes at least 12 bytes or raises, so a huge ChunkCount on a small file
    // fails quickly.
    for (int32_t K = 0; K < Spans.Header.ChunkCount; ++K) {
        const auto Which = [&] {
            return "chunk " + std::to_string(K + 1) + " of " + std::to_string(Spans.Header.ChunkCount);
        };
        // Tested here, before ReadChunkHeader, so that the error can name the chunk.
        if (Reader.Left() < kChunkHeaderSize) throw EReadError("The file ends before " + Which());
        TChunkSpan Span;
        Span.Header = ReadChunkHeader(Reader);
        // This is the position right after the 12-byte header.
        Span.DataStart = Reader.Position();
        if (Span.Header.DataSize < 0) throw EReadError("Negative size of " + Which());
        // A DataSize of 100 with 40 bytes left raises here, naming the chunk, instead of inside
        // Skip.
        if (Span.Header.DataSize > Reader.Left())
            throw EReadError("The data of " + Which() + " runs past the end of the file");
        Reader.Skip(Span.Header.DataSize);
        Spans.Chunks.push_back(Span);
    }
    return Spans;
}

} // namespace GLFileQRN
