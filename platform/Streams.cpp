// SPDX-License-Identifier: MIT
#include "platform/Streams.h"

#include "platform/Exceptions.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tumbler {

void TStream::ReadBuffer(void* Buffer, int64_t Count) {
    // A Count of zero or less succeeds without calling Read, so it never throws.
    if (Count <= 0) return;
    if (Read(Buffer, Count) != Count) throw EReadError("Stream read error");
}

int64_t TStream::BytesLeft() const {
    // Clamped so that a position past the end gives 0 instead of a negative count.
    const int64_t Left = GetSize() - GetPosition();
    return Left > 0 ? Left : 0;
}

void TStream::Skip(int64_t Delta) {
    int64_t Target = 0;
    // The sum is checked here and the sign is checked by SetPosition: position 10 with Delta -20
    // gives -10, which SetPosition refuses with EReadError.
    if (__builtin_add_overflow(GetPosition(), Delta, &Target)) throw EReadError("Stream seek error");
    SetPosition(Target);
}

// ---------------------------------------------------------------- TFileStream

namespace {
constexpr int64_t kFileBufferSize = 64 * 1024;
}

namespace {
std::string NotRegularReason(const struct stat& St) {
    return S_ISDIR(St.st_mode) ? "Is a directory" : "Not a regular file";
}
} // namespace

// Only regular files are read. A name that is no regular file is refused
// before it is opened, so that opening a device has no effect; the open
// itself does not block, so a FIFO put in place between the test and the
// open cannot hang the process either, and the type is checked again on
// what was opened.
TFileStream::TFileStream(const std::string& FileName) {
    struct stat St {};
    // A stat failure other than ENOENT, such as a permission error, does not throw here; the open
    // below then fails and reports its own strerror text.
    if (::stat(FileName.c_str(), &St) != 0) {
        if (errno == ENOENT) throw EFOpenError("File not found: \"" + FileName + "\"");
    } else if (!S_ISREG(St.st_mode)) {
        throw EFOpenError("Cannot open file \"" + FileName + "\". " + NotRegularReason(St));
    }
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer, O_NOCTTY keeps a terminal
    // from becoming the controlling one, and O_CLOEXEC keeps the handle out of programs this
    // process executes.
    FHandle = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (FHandle < 0) throw EFOpenError("Cannot open file \"" + FileName + "\". " + std::strerror(errno));
    // fstat tests the object actually opened, which may differ from what the earlier stat saw if
    // the name was replaced in between.
    if (::fstat(FHandle, &St) != 0 || !S_ISREG(St.st_mode)) {
        // The reason is built before close, which may change errno and does not touch St.
        const std::string Reason = NotRegularReason(St);
        ::close(FHandle);
        FHandle = -1;
        throw EFOpenError("Cannot open file \"" + FileName + "\". " + Reason);
    }
    // The size is fixed here, so Read never delivers bytes a file gains after it was opened.
    FSize = St.st_size;
    FIdentity = {static_cast<uint64_t>(St.st_dev), static_cast<uint64_t>(St.st_ino)};
}

TFileStream::~TFileStream() {
    if (FHandle >= 0) ::close(FHandle);
}

void TFileStream::SetPosition(int64_t Position) {
    // Any non-negative position is stored, even past FSize; Read there returns 0.
    if (Position < 0) throw EReadError("Stream seek error");
    FPosition = Position;
}

int64_t TFileStream::Read(void* Buffer, int64_t Count) {
    if (Count <= 0 || FPosition >= FSize) return 0;
    // Clipping to the bytes left at open makes a short count mean end of data, or a file that
    // shrank.
    Count = std::min(Count, FSize - FPosition);
    auto* Out = static_cast<uint8_t*>(Buffer);
    int64_t Done = 0;
    while (Done < Count) {
        const int64_t BufferEnd = FBufferStart + static_cast<int64_t>(FBuffer.size());
        // The request is served from the window while the position lies inside it; the loop goes
        // round again until Count is met or a read delivers nothing.
        if (FPosition >= FBufferStart && FPosition < BufferEnd) {
            const int64_t N = std::min(Count - Done, BufferEnd - FPosition);
            std::memcpy(Out + Done, FBuffer.data() + (FPosition - FBufferStart), static_cast<size_t>(N));
            Done += N;
            FPosition += N;
            continue;
        }
        const int64_t Want = Count - Done;
        // Requests of 64 KiB or more bypass the window and leave it untouched for later small
        // reads.
        if (Want >= kFileBufferSize) {
            // Large blocks go straight into the caller's buffer.
            const ssize_t Got = ::pread(FHandle, Out + Done, static_cast<size_t>(Want), FPosition);
            if (Got < 0 && errno == EINTR) continue;
            // Zero means the file now ends earlier than at open; the loop stops and Read returns
            // the shorter count.
            if (Got <= 0) break;
            Done += Got;
            FPosition += Got;
            continue;
        }
        // Refills the window at the current position: at position 100000 with no window, up to
        // 65536 bytes are read from 100000, FBufferStart becomes 100000, and the next iteration
        // copies from it.
        FBuffer.resize(static_cast<size_t>(kFileBufferSize));
        const ssize_t Got = ::pread(FHandle, FBuffer.data(), FBuffer.size(), FPosition);
        if (Got < 0 && errno == EINTR) continue;
        if (Got <= 0) {
            FBuffer.clear();
            break;
        }
        // Shrunk to the bytes actually read, so BufferEnd never lies past what the file held.
        FBuffer.resize(static_cast<size_t>(Got));
        FBufferStart = FPosition;
    }
    return Done;
}

// -------------------------------------------------------------- TMemoryStream

void TMemoryStream::SetPosition(int64_t Position) {
    if (Position < 0) throw EReadError("Stream seek error");
    FPosition = Position;
}

int64_t TMemoryStream::Read(void* Buffer, int64_t Count) {
    const int64_t Size = GetSize();
    // A position past the end reads nothing, since Size - FPosition would be negative.
    if (Count <= 0 || FPosition >= Size) return 0;
    const int64_t N = std::min(Count, Size - FPosition);
    std::memcpy(Buffer, FBytes.data() + FPosition, static_cast<size_t>(N));
    FPosition += N;
    return N;
}

} // namespace tumbler
