#pragma once
// The reader of untrusted `qrn` bytes: little-endian fields, strings and
// blocks taken from a stream, with every count and length checked against the
// bytes the stream still holds before anything is sized for it.

#include "platform/Exceptions.h"
#include "platform/Streams.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace UQuarnUtilsA1 {

// Reads fields from a stream it does not own; the stream must outlive the
// reader. A read the stream cannot satisfy raises tumbler::EReadError (as
// TStream::ReadBuffer does); CheckLeft, String, Bytes and Skip raise it
// before reading when too few bytes are left; Count raises
// tumbler::ERangeError for a negative count.
class TChunkReader {
  public:
    explicit TChunkReader(tumbler::TStream& Stream) : FStream(Stream) {}
    TChunkReader(const TChunkReader&) = delete;
    TChunkReader& operator=(const TChunkReader&) = delete;

    uint8_t U8() { return Field<uint8_t, uint8_t>(); }
    int16_t I16() { return static_cast<int16_t>(Field<uint16_t, uint16_t>()); }
    uint16_t U16() { return Field<uint16_t, uint16_t>(); }
    int32_t I32() { return static_cast<int32_t>(Field<uint32_t, uint32_t>()); }
    float F32() { return std::bit_cast<float>(Field<uint32_t, uint32_t>()); }

    // An int32 length and that many characters; empty when the length is <= 0.
    std::string String() {
        const int32_t Length = I32();
        if (Length <= 0) return {};
        CheckLeft(Length);
        std::string S(static_cast<size_t>(Length), '\0');
        FStream.ReadBuffer(S.data(), Length);
        return S;
    }

    // An int32 element count; What names it in the error for a negative one.
    int32_t Count(const char* What) {
        const int32_t N = I32();
        if (N < 0) throw tumbler::ERangeError(std::string("Negative ") + What + " count");
        return N;
    }

    // Bytes between the position and the end of the stream.
    int64_t Left() const { return FStream.BytesLeft(); }

    // Raises unless at least Bytes bytes are left.
    void CheckLeft(int64_t Bytes) const {
        if (Bytes < 0 || Bytes > FStream.BytesLeft())
            throw tumbler::EReadError("Data runs past the end of the file");
    }

    // Reads exactly N bytes into Dest.
    void Bytes(void* Dest, size_t N) {
        CheckLeft(static_cast<int64_t>(N));
        FStream.ReadBuffer(Dest, static_cast<int64_t>(N));
    }

    // Moves past N bytes, which must lie within the stream.
    void Skip(int64_t N) {
        CheckLeft(N);
        FStream.Skip(N);
    }

  private:
    template <typename T, typename TBits> T Field() {
        static_assert(std::endian::native == std::endian::little, "fields are stored little-endian");
        TBits Bits{};
        FStream.ReadBuffer(&Bits, sizeof(Bits));
        return static_cast<T>(Bits);
    }

    tumbler::TStream& FStream;
};

} // namespace UQuarnUtilsA1
