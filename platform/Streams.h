// SPDX-License-Identifier: MIT
#pragma once
// Byte streams: the abstract TStream, a read-only file stream and a memory
// stream. Positions and sizes are 64-bit; a position may stand past the end,
// where reads deliver nothing.

#include <cstdint>
#include <string>
#include <vector>

namespace tumbler {

class TStream {
  public:
    virtual ~TStream() = default;

    // Reads up to Count bytes into Buffer and advances the position by the
    // number delivered, which is less than Count only at the end of the data.
    // Count <= 0 reads nothing.
    virtual int64_t Read(void* Buffer, int64_t Count) = 0;

    virtual int64_t GetPosition() const = 0;
    // Sets the position. Past the end is allowed; a negative position raises
    // EReadError and leaves the position unchanged.
    virtual void SetPosition(int64_t Position) = 0;
    virtual int64_t GetSize() const = 0;

    // Reads exactly Count bytes or raises EReadError. On a short read the
    // position stands after the bytes that were delivered.
    void ReadBuffer(void* Buffer, int64_t Count);

    // Bytes between the position and the end; 0 when the position is past it.
    int64_t BytesLeft() const;

    // Moves the position by Delta (64-bit arithmetic; a result below 0 or an
    // overflow raises EReadError).
    void Skip(int64_t Delta);
};

// Read-only stream over a file opened by name. Other processes may read the
// file meanwhile. Reads are buffered, large ones go straight to the file.
class TFileStream final : public TStream {
  public:
    // Raises EFOpenError with "File not found: \"name\"" when the file does not
    // exist, or "Cannot open file \"name\". reason" when it cannot be opened.
    explicit TFileStream(const std::string& FileName);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    int64_t Read(void* Buffer, int64_t Count) override;
    int64_t GetPosition() const override { return FPosition; }
    void SetPosition(int64_t Position) override;
    int64_t GetSize() const override { return FSize; }

    // The file opened, whatever name reached it: its device and inode.
    struct TIdentity {
        uint64_t Device = 0;
        uint64_t Inode = 0;
        bool operator==(const TIdentity&) const = default;
    };
    TIdentity Identity() const { return FIdentity; }

  private:
    int FHandle = -1;
    TIdentity FIdentity;
    int64_t FSize = 0;
    int64_t FPosition = 0;
    std::vector<uint8_t> FBuffer; // a window of the file
    int64_t FBufferStart = 0;     // file offset of FBuffer[0]
};

// Stream over bytes in memory. The stream owns a copy of the bytes.
class TMemoryStream final : public TStream {
  public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::vector<uint8_t> Bytes) : FBytes(std::move(Bytes)) {}

    int64_t Read(void* Buffer, int64_t Count) override;
    int64_t GetPosition() const override { return FPosition; }
    void SetPosition(int64_t Position) override;
    int64_t GetSize() const override { return static_cast<int64_t>(FBytes.size()); }

    const std::vector<uint8_t>& Bytes() const { return FBytes; }
    // Hands the bytes over, leaving the stream empty.
    std::vector<uint8_t> TakeBytes() {
        FPosition = 0;
        return std::move(FBytes);
    }

  private:
    std::vector<uint8_t> FBytes;
    int64_t FPosition = 0;
};

} // namespace tumbler
