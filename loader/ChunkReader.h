// SPDX-License-Identifier: MIT
#pragma once
// The one reader of untrusted `qrn` bytes: little-endian fields, strings and
// blocks taken from a stream, with every count and length checked against the
// bytes the stream still holds before anything is sized for it. Every chunk
// reader goes through it.

#include "platform/BlockAllocator.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

namespace UQuarnUtilsA1 {

// Decodes the little-endian T stored at Bytes + Offset (no alignment needed).
// T is an integer or float type of 1, 2, 4 or 8 bytes. The caller guarantees
// the bytes are there: use it on records already fetched whole.
template <typename T> T FieldAt(const uint8_t* Bytes, size_t Offset = 0) {
    static_assert(std::is_arithmetic_v<T> &&
                  (sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8));
    using TBits = std::conditional_t<
        sizeof(T) == 1, uint8_t,
        std::conditional_t<sizeof(T) == 2, uint16_t, std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>>;
    TBits Bits;
    std::memcpy(&Bits, Bytes + Offset, sizeof(T));
    if constexpr (std::endian::native == std::endian::big && sizeof(T) > 1) {
        if constexpr (sizeof(T) == 2) Bits = __builtin_bswap16(Bits);
        if constexpr (sizeof(T) == 4) Bits = __builtin_bswap32(Bits);
        if constexpr (sizeof(T) == 8) Bits = __builtin_bswap64(Bits);
    }
    return std::bit_cast<T>(Bits);
}

// A read the data cannot satisfy: "Data runs past the end of the file: N bytes
// needed, M left", with the offset At where the read began, so that a failed
// load can say where its data ended.
class EDataPastEnd : public tumbler::EReadError {
  public:
    EDataPastEnd(int64_t Needed, int64_t At, int64_t Left);
    int64_t At() const { return FAt; }

  private:
    int64_t FAt;
};

// Raises EDataPastEnd.
[[noreturn]] void RaisePastEnd(int64_t Needed, int64_t At, int64_t Left);

// Reads fields from a stream it does not own; the stream must outlive the
// reader. Failures raise and leave the stream after the bytes that were
// delivered:
// - a read the stream cannot satisfy raises tumbler::EReadError (RaisePastEnd);
// - CheckLeft, String, Block, SkipBlock and Skip raise tumbler::EReadError
//   before reading when the stream holds fewer bytes than they need;
// - Count raises tumbler::ERangeError for a negative count.
// A block fetched by Block lives in the reader's scratch buffer, which is
// reused by the next Block and released with the reader.
class TChunkReader {
  public:
    explicit TChunkReader(tumbler::TStream& Stream) : FStream(Stream) {}
    ~TChunkReader() { tumbler::FreeBlock(FScratch, FCapacity); }
    TChunkReader(const TChunkReader&) = delete;
    TChunkReader& operator=(const TChunkReader&) = delete;

    uint8_t U8() { return Field<uint8_t>(); }
    int16_t I16() { return Field<int16_t>(); }
    uint16_t U16() { return Field<uint16_t>(); }
    int32_t I32() { return Field<int32_t>(); }
    uint32_t U32() { return Field<uint32_t>(); }
    float F32() { return Field<float>(); }

    // An int32 length and that many characters; empty when the length is <= 0.
    std::string String();

    // An int32 element count; What names it in the error for a negative one.
    int32_t Count(const char* What);

    // Bytes between the position and the end of the stream (0 past the end).
    int64_t Left() const { return FStream.BytesLeft(); }

    // Raises unless at least Bytes bytes are left.
    void CheckLeft(int64_t Bytes) const;

    // Reads exactly N bytes into Dest.
    void Bytes(void* Dest, size_t N);

    // Moves past N bytes, which must lie within the stream (N >= 0).
    void Skip(int64_t N);

    // Count x Size bytes (Count, Size >= 0) fetched with one stream read into
    // the scratch buffer; valid until the next call of Block.
    const uint8_t* Block(int32_t Count, int32_t Size);

    // Count x Size bytes (Count, Size >= 0) fetched with one stream read
    // straight into storage of the caller's: Place(Bytes) is called with the
    // block's size only once the stream is known to hold it, and returns where
    // the bytes go (room for Bytes bytes). So no hostile count sizes anything.
    template <typename TPlace> void BlockInto(int32_t Count, int32_t Size, TPlace&& Place) {
        const int64_t N = CheckedBlockBytes(Count, Size);
        void* Dest = Place(static_cast<size_t>(N));
        FStream.ReadBuffer(Dest, N);
    }

    // Moves past Count x Size bytes (Count, Size >= 0) that must lie within
    // the stream.
    void SkipBlock(int32_t Count, int32_t Size);

    // The stream position, and setting it; past the end is allowed (reads
    // there fail), a negative position raises tumbler::EReadError.
    int64_t Position() const { return FStream.GetPosition(); }
    void SetPosition(int64_t Position) { FStream.SetPosition(Position); }

    // The stream read from, for handing a chunk's data to a reader of its own.
    tumbler::TStream& Stream() const { return FStream; }

  private:
    // Count x Size, raising unless the stream holds that many bytes.
    int64_t CheckedBlockBytes(int32_t Count, int32_t Size) const;

    template <typename T> T Field() {
        uint8_t B[sizeof(T)];
        ReadExactly(B, sizeof(T));
        return FieldAt<T>(B);
    }

    // Reads N bytes or raises RaisePastEnd's error for the bytes missing.
    void ReadExactly(void* Dest, int64_t N) {
        if (N <= 0) return;
        const int64_t Delivered = FStream.Read(Dest, N);
        if (Delivered != N) ShortRead(N, Delivered);
    }
    [[noreturn]] void ShortRead(int64_t Needed, int64_t Delivered) const;

    tumbler::TStream& FStream;
    // The scratch block, from the block allocator (huge pages when large);
    // owned, FCapacity bytes.
    uint8_t* FScratch = nullptr;
    size_t FCapacity = 0;
};

} // namespace UQuarnUtilsA1
