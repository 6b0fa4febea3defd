// SPDX-License-Identifier: MIT
#pragma once
// A `qrn` file split into its chunks without reading any chunk's data: the
// magic and file header as stored, then per chunk its header and where its
// data lies. For tools that copy chunks as they are (a viewer's Save as)
// rather than load them. It reads through the loader's one checked reader,
// so a header count or a chunk size the bytes cannot back is refused before
// anything is sized for it.

#include "loader/ChunkReader.h"
#include "loader/GLFileQRN.h"
#include "platform/Streams.h"

#include <cstdint>
#include <vector>

namespace GLFileQRN {

struct TChunkSpan {
    TQRNChunkHeader Header{};
    int64_t DataStart = 0; // stream position of the first data byte
    int64_t DataEnd() const { return DataStart + Header.DataSize; }
};

struct TFileSpans {
    uint8_t Magic[8] = {};
    TQRNFileHeader Header{};
    std::vector<TChunkSpan> Chunks; // in file order, Header.ChunkCount of them
};

// Reads the 12-byte chunk header at the reader's position.
TQRNChunkHeader ReadChunkHeader(UQuarnUtilsA1::TChunkReader& Reader);

// Splits Stream, positioned on the magic, walking the chunks by their
// DataSize through the header's ChunkCount (0 or less: no chunk), and leaves
// the stream after the last chunk. Neither the magic nor the version is
// checked. Raises tumbler::EReadError, saying which chunk, when the stream
// ends inside a header or a chunk's data, or a DataSize is negative. Memory
// in proportion to the chunks the bytes hold, whatever the header counts.
TFileSpans ChunkSpans(tumbler::TStream& Stream);

} // namespace GLFileQRN
