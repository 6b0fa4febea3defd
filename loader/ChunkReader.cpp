// SPDX-License-Identifier: MIT
#include "loader/ChunkReader.h"

#include "platform/Exceptions.h"

#include <cassert>

namespace UQuarnUtilsA1 {

using namespace tumbler;

namespace {

// Two non-negative int32 values multiply without overflowing 64 bits.
int64_t BlockBytes(int32_t Count, int32_t Size) {
    // The largest product, (2^31 - 1) squared, is about 4.6e18, under the int64 limit of about
    // 9.2e18.
    assert(Count >= 0 && Size >= 0);
    return static_cast<int64_t>(Count) * Size;
}

} // namespace

EDataPastEnd::EDataPastEnd(int64_t Needed, int64_t At, int64_t Left)
    : EReadError("Data runs past the end of the file: " + std::to_string(Needed) + " bytes needed, " +
                 std::to_string(Left < 0 ? 0 : Left) + " left"),
      FAt(At) {}

void RaisePastEnd(int64_t Needed, int64_t At, int64_t Left) {
    throw EDataPastEnd(Needed, At, Left);
}

std::string TChunkReader::String() {
    const int32_t Length = I32();
    // A length of zero or below consumes only the 4-byte length field.
    if (Length <= 0) return {};
    // Checked before the string is sized, so a hostile length cannot force a huge allocation.
    CheckLeft(Length);
    std::string S(static_cast<size_t>(Length), '\0');
    FStream.ReadBuffer(S.data(), Length);
    return S;
}

int32_t TChunkReader::Count(const char* What) {
    const int32_t N = I32();
    if (N < 0) throw ERangeError(std::string("Negative ") + What + " count");
    return N;
}

void TChunkReader::CheckLeft(int64_t Bytes) const {
    const int64_t Left = FStream.BytesLeft();
    // Nothing has been read yet, so the current position is where the read would have begun.
    if (Bytes > Left) RaisePastEnd(Bytes, FStream.GetPosition(), Left);
}

void TChunkReader::Bytes(void* Dest, size_t N) {
    ReadExactly(Dest, static_cast<int64_t>(N));
}

void TChunkReader::ShortRead(int64_t Needed, int64_t Delivered) const {
    // Subtracting the bytes delivered recovers the offset where the read began, and those
    // delivered bytes are reported as what was left.
    RaisePastEnd(Needed, FStream.GetPosition() - Delivered, Delivered);
}

void TChunkReader::Skip(int64_t N) {
    assert(N >= 0);
    CheckLeft(N);
    FStream.Skip(N);
}

int64_t TChunkReader::CheckedBlockBytes(int32_t Count, int32_t Size) const {
    const int64_t N = BlockBytes(Count, Size);
    CheckLeft(N);
    return N;
}

const uint8_t* TChunkReader::Block(int32_t Count, int32_t Size) {
    const int64_t N = CheckedBlockBytes(Count, Size);
    // The buffer only grows. For example, a 100-byte block followed by a 40-byte one reuses the
    // buffer, while a 200-byte block replaces it.
    if (!FScratch || static_cast<size_t>(N) > FCapacity) {
        // The old block goes before the larger one comes.
        tumbler::FreeBlock(FScratch, FCapacity);
        // Cleared before allocating, so that if AllocateBlock raises, the destructor does not free
        // the old block a second time.
        FScratch = nullptr;
        FCapacity = 0;
        FScratch = static_cast<uint8_t*>(tumbler::AllocateBlock(static_cast<size_t>(N)));
        FCapacity = static_cast<size_t>(N);
    }
    FStream.ReadBuffer(FScratch, N);
    return FScratch;
}

void TChunkReader::SkipBlock(int32_t Count, int32_t Size) {
    // Skip does the bounds check.
    Skip(BlockBytes(Count, Size));
}

} // namespace UQuarnUtilsA1
