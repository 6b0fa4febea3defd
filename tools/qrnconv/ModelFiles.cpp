// SPDX-License-Identifier: MIT
#include "tools/qrnconv/ModelFiles.h"

#include <assimp/IOStream.hpp>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qrnconv {

namespace fs = std::filesystem;

// The type test is made with fstat on the open descriptor, so the file found regular is the same
// file that is later read, whatever happens to the path meanwhile.
int OpenRegularFile(const fs::path& Path, uint64_t& Size) {
    // O_NONBLOCK: opening a pipe for reading returns at once instead of
    // waiting for a writer; the file is refused right after.
    const int Fd = ::open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (Fd < 0) return -1;
    struct stat S {};
    if (::fstat(Fd, &S) != 0 || !S_ISREG(S.st_mode)) {
        ::close(Fd);
        // errno is set after close so that close cannot overwrite it; callers see EINVAL for a
        // pipe, a device or a folder.
        errno = EINVAL;
        return -1;
    }
    // This size comes from the same fstat and becomes the end TReadStream never reads past.
    Size = static_cast<uint64_t>(S.st_size);
    return Fd;
}

namespace {

// The canonical path of an open descriptor, as the kernel knows it.
fs::path PathOf(int Fd) {
    // "/proc/self/fd/" plus the decimal digits of any int fits well inside 64 bytes.
    char Link[64];
    std::snprintf(Link, sizeof Link, "/proc/self/fd/%d", Fd);
    char Target[PATH_MAX];
    // readlink does not terminate the text, so the string is built from the N bytes it reports.
    const ssize_t N = ::readlink(Link, Target, sizeof Target - 1);
    // An empty path counts as outside every folder in Inside, so a descriptor whose path cannot be
    // read is refused.
    if (N <= 0) return {};
    return fs::path(std::string(Target, static_cast<size_t>(N)));
}

// A string prefix test that also needs a '/' right after the folder: "/m/ab" is not inside "/m/a",
// and the folder itself is not inside itself; the root folder holds every absolute path.
bool Inside(const fs::path& Path, const fs::path& Folder) {
    const std::string P = Path.string(), F = Folder.string();
    if (F == "/") return !P.empty() && P[0] == '/';
    return P.size() > F.size() && P.compare(0, F.size(), F) == 0 && P[F.size()] == '/';
}

// A file read in place by offset, never beyond the size it had when opened
// (a file that grows meanwhile is not read on and on).
class TReadStream : public Assimp::IOStream {
  public:
    TReadStream(int Fd, uint64_t Size) : FFd(Fd), FSize(Size) {}
    ~TReadStream() override { ::close(FFd); }

    // Only whole items are read: with FSize 10, FAt 4, Size 4 and Count 3, Left is 6, Items 1 and
    // Want 4. EINTR is retried; a read of 0 bytes (a file that shrank) ends the loop, and FAt
    // still advances by the bytes actually read.
    size_t Read(void* Buffer, size_t Size, size_t Count) override {
        if (Size == 0 || Count == 0) return 0;
        const uint64_t Left = FSize - FAt;
        const size_t Items = static_cast<size_t>(std::min<uint64_t>(Count, Left / Size));
        size_t Want = Items * Size, Done = 0;
        auto* Out = static_cast<char*>(Buffer);
        while (Done < Want) {
            const ssize_t N = ::pread(FFd, Out + Done, Want - Done, static_cast<off_t>(FAt + Done));
            if (N < 0 && errno == EINTR) continue;
            if (N <= 0) break;
            Done += static_cast<size_t>(N);
        }
        FAt += Done;
        return Done / Size;
    }
    size_t Write(const void*, size_t, size_t) override { return 0; }
    // Every origin is checked against the opening size; a position past FSize fails and leaves FAt
    // unchanged.
    aiReturn Seek(size_t Offset, aiOrigin Origin) override {
        uint64_t To = 0;
        switch (Origin) {
        case aiOrigin_SET:
            To = Offset;
            break;
        case aiOrigin_CUR:
            To = FAt + Offset;
            break;
        case aiOrigin_END:
            if (Offset > FSize) return aiReturn_FAILURE;
            To = FSize - Offset;
            break;
        default:
            return aiReturn_FAILURE;
        }
        if (To > FSize) return aiReturn_FAILURE;
        FAt = To;
        return aiReturn_SUCCESS;
    }
    size_t Tell() const override { return static_cast<size_t>(FAt); }
    size_t FileSize() const override { return static_cast<size_t>(FSize); }
    void Flush() override {}

  private:
    int FFd;
    uint64_t FSize;
    uint64_t FAt = 0;
};

// A file written through its descriptor at a position of its own, every
// write and the close checked; failures go to the system. The library is
// told all went well, and positions and sizes go on as if the bytes were
// written (an exporter that reads back its position asserts on less).
class TWriteStream : public Assimp::IOStream {
  public:
    TWriteStream(int Fd, TCheckedWriteSystem& System) : FFd(Fd), FSystem(System) {}
    // A destructor cannot return an error, so fsync and close failures go to the system, where
    // Failure() reports them.
    ~TWriteStream() override {
        if (::fsync(FFd) != 0) Fail(errno);
        if (::close(FFd) != 0) Fail(errno);
    }

    size_t Read(void*, size_t, size_t) override { return 0; }
    size_t Write(const void* Buffer, size_t Size, size_t Count) override {
        if (Size == 0 || Count == 0) return 0;
        // Size * Count would wrap, so the write is failed, yet Count is returned as for every
        // write, as the library expects.
        if (Count > SIZE_MAX / Size) {
            Fail(EOVERFLOW);
            return Count;
        }
        const auto* P = static_cast<const char*>(Buffer);
        const size_t Want = Size * Count;
        size_t Done = 0;
        // After the first failure on this stream no more bytes are written; a pwrite that writes
        // nothing is reported as a full disk.
        while (!FFailed && Done < Want) {
            const ssize_t N = ::pwrite(FFd, P + Done, Want - Done, static_cast<off_t>(FAt + Done));
            if (N < 0 && errno == EINTR) continue;
            if (N <= 0)
                Fail(N < 0 ? errno : ENOSPC);
            else
                Done += static_cast<size_t>(N);
        }
        // Position and size move by the whole request even after a failure, so Tell agrees with
        // what the library believes it wrote.
        FAt += Want;
        FSize = std::max(FSize, FAt);
        return Count;
    }
    aiReturn Seek(size_t Offset, aiOrigin Origin) override {
        // Any origin other than SET or CUR counts from FSize, and a seek never fails.
        const uint64_t Base = Origin == aiOrigin_SET ? 0 : Origin == aiOrigin_CUR ? FAt : FSize;
        FAt = Base + Offset;
        return aiReturn_SUCCESS;
    }
    size_t Tell() const override { return static_cast<size_t>(FAt); }
    size_t FileSize() const override { return static_cast<size_t>(FSize); }
    void Flush() override {}

  private:
    // FFailed stops later writes on this stream only; the system keeps only the first message of
    // all streams.
    void Fail(int Code) {
        FFailed = true;
        FSystem.Fail(std::strerror(Code));
    }
    int FFd;
    TCheckedWriteSystem& FSystem;
    uint64_t FAt = 0, FSize = 0;
    bool FFailed = false;
};

} // namespace

// The model's device and inode let it be opened even when its kernel path lies outside FFolder (a
// symlinked model); path errors are kept in Error and not raised.
TConfinedReadSystem::TConfinedReadSystem(const fs::path& Model, std::function<void(uint64_t)> Opened)
    : FOpened(std::move(Opened)) {
    std::error_code Error;
    const fs::path Parent = fs::absolute(Model, Error).parent_path();
    FFolder = fs::weakly_canonical(Parent, Error);
    struct stat S {};
    if (::stat(Model.c_str(), &S) == 0) {
        FModelDevice = S.st_dev;
        FModelInode = S.st_ino;
    }
}

// The path check runs on the opened descriptor's kernel path, so a symlink inside the folder that
// leads out of it is refused.
int TConfinedReadSystem::OpenConfined(const char* File, uint64_t& Size) const {
    if (!File || !*File) return -1;
    const int Fd = OpenRegularFile(File, Size);
    if (Fd < 0) return -1;
    struct stat S {};
    ::fstat(Fd, &S);
    const bool IsModel = S.st_dev == FModelDevice && S.st_ino == FModelInode;
    if (!IsModel && !Inside(PathOf(Fd), FFolder)) {
        ::close(Fd);
        return -1;
    }
    return Fd;
}

// Only names that exist (a dangling link counts) are noted, since a missing file is not found
// rather than refused; each name is listed once.
void TConfinedReadSystem::NoteRefused(const char* File) const {
    std::error_code Error;
    if (!File || !fs::exists(fs::symlink_status(File, Error))) return;
    const std::string Quoted = std::string("\"") + File + "\"";
    if (FRefused.find(Quoted) != std::string::npos) return;
    if (!FRefused.empty()) FRefused += ", ";
    FRefused += Quoted;
}

bool TConfinedReadSystem::Exists(const char* File) const {
    uint64_t Size = 0;
    const int Fd = OpenConfined(File, Size);
    if (Fd < 0) {
        NoteRefused(File);
        return false;
    }
    ::close(Fd);
    return true;
}

Assimp::IOStream* TConfinedReadSystem::Open(const char* File, const char* Mode) {
    // A null mode, or any mode that writes, appends or updates, is refused.
    if (!Mode || std::strchr(Mode, 'w') || std::strchr(Mode, 'a') || std::strchr(Mode, '+')) return nullptr;
    uint64_t Size = 0;
    const int Fd = OpenConfined(File, Size);
    if (Fd < 0) {
        NoteRefused(File);
        return nullptr;
    }
    struct stat S {};
    // Each (device, inode) pair is reported once, so a file opened twice, or under two names,
    // counts its bytes once.
    if (FOpened && ::fstat(Fd, &S) == 0 && FCounted.insert({S.st_dev, S.st_ino}).second) FOpened(Size);
    return new TReadStream(Fd, Size);
}

// Deleting the stream runs its destructor, which closes the descriptor.
void TConfinedReadSystem::Close(Assimp::IOStream* File) {
    delete File;
}

TCheckedWriteSystem::TCheckedWriteSystem(fs::path Folder) : FFolder(std::move(Folder)) {}

// symlink_status, so a dangling link at that name counts as existing.
bool TCheckedWriteSystem::Exists(const char* File) const {
    std::error_code Error;
    return File && fs::exists(fs::symlink_status(File, Error));
}

Assimp::IOStream* TCheckedWriteSystem::Open(const char* File, const char* Mode) {
    if (!File || !Mode) return nullptr;
    // The path is normalized without resolving links; only a file directly in FFolder is accepted:
    // "out/sub/a.bin" has parent "out/sub" and is refused when FFolder is "out".
    const fs::path Path = fs::absolute(File).lexically_normal();
    if (!std::strchr(Mode, 'w') || Path.parent_path() != FFolder.lexically_normal()) {
        Fail("the exporter asked to write \"" + Path.string() + "\", outside the output's folder");
        return nullptr;
    }
    // O_NOFOLLOW makes open fail on a symlink in the last component instead of writing through it.
    const int Fd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (Fd < 0) {
        Fail(std::strerror(errno));
        return nullptr;
    }
    return new TWriteStream(Fd, *this);
}

void TCheckedWriteSystem::Close(Assimp::IOStream* File) {
    delete File;
}

} // namespace qrnconv
