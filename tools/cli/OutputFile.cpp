// SPDX-License-Identifier: MIT
#include "tools/cli/OutputFile.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace cli {

namespace fs = std::filesystem;

namespace {

// The temporary files and folders of the process, for the signal handler:
// fixed slots of absolute names, so that the handler reads them without
// allocating or locking. A slot's state is published after its name.
constexpr int kSlots = 64;
enum : int { kFree = 0, kFilling = 1, kFile = 2, kFolder = 3 };
struct TSlot {
    std::atomic<int> State{kFree};
    char Name[PATH_MAX];
};
TSlot Slots[kSlots];

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction Previous[3];

// Removes the entries of the open folder Fd, folders in it up to Depth
// levels down; async-signal-safe (raw getdents64, unlinkat, openat).
void EmptyFolder(int Fd, int Depth) {
    struct TEntry {
        uint64_t Inode;
        int64_t Offset;
        unsigned short Length;
        unsigned char Type;
        char Name[1];
    };
    alignas(8) char Buffer[4096];
    // Entries removed while reading may hide others from the same pass: a
    // few passes, until one removes nothing.
    for (int Pass = 0; Pass < 8; ++Pass) {
        bool Removed = false;
        ::lseek(Fd, 0, SEEK_SET);
        for (;;) {
            const long N = ::syscall(SYS_getdents64, Fd, Buffer, sizeof Buffer);
            if (N <= 0) break;
            for (long At = 0; At < N;) {
                const auto* E = reinterpret_cast<const TEntry*>(Buffer + At);
                At += E->Length;
                const char* Name = E->Name;
                if (std::strcmp(Name, ".") == 0 || std::strcmp(Name, "..") == 0) continue;
                if (::unlinkat(Fd, Name, 0) == 0) {
                    Removed = true;
                    continue;
                }
                if (errno != EISDIR || Depth == 0) continue;
                const int Sub = ::openat(Fd, Name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (Sub >= 0) {
                    EmptyFolder(Sub, Depth - 1);
                    ::close(Sub);
                }
                if (::unlinkat(Fd, Name, AT_REMOVEDIR) == 0) Removed = true;
            }
        }
        if (!Removed) return;
    }
}

extern "C" void RemoveTemporariesAndEnd(int Signal) {
    const int SavedErrno = errno;
    for (TSlot& S : Slots) {
        const int State = S.State.load(std::memory_order_acquire);
        if (State == kFile) {
            ::unlink(S.Name);
        } else if (State == kFolder) {
            const int Fd = ::open(S.Name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (Fd >= 0) {
                EmptyFolder(Fd, 4);
                ::close(Fd);
            }
            ::rmdir(S.Name);
        }
    }
    // The program ends as the signal would have ended it (or as its own
    // handler, installed before, decides).
    for (size_t I = 0; I < std::size(kSignals); ++I)
        if (kSignals[I] == Signal) ::sigaction(Signal, &Previous[I], nullptr);
    errno = SavedErrno;
    ::raise(Signal);
}

void InstallHandlers() {
    static std::once_flag Once;
    std::call_once(Once, [] {
        for (size_t I = 0; I < std::size(kSignals); ++I) {
            struct sigaction Old {};
            ::sigaction(kSignals[I], nullptr, &Old);
            Previous[I] = Old;
            // A signal the program was told to ignore (nohup) stays ignored;
            // one with a handler of the program's own keeps it.
            if (Old.sa_handler != SIG_DFL) continue;
            struct sigaction New {};
            New.sa_handler = RemoveTemporariesAndEnd;
            sigemptyset(&New.sa_mask);
            for (int S : kSignals)
                sigaddset(&New.sa_mask, S);
            ::sigaction(kSignals[I], &New, nullptr);
        }
    });
}

// Enters Name for removal on a signal; -1 when it cannot be (a name too
// long, every slot taken): the file is then only removed by the program.
int Register(const fs::path& Name, int Kind) {
    InstallHandlers();
    std::error_code Error;
    const std::string Absolute = fs::absolute(Name, Error).string();
    if (Error || Absolute.size() >= PATH_MAX) return -1;
    for (int I = 0; I < kSlots; ++I) {
        int Expected = kFree;
        if (!Slots[I].State.compare_exchange_strong(Expected, kFilling)) continue;
        std::memcpy(Slots[I].Name, Absolute.c_str(), Absolute.size() + 1);
        Slots[I].State.store(Kind, std::memory_order_release);
        return I;
    }
    return -1;
}

void Unregister(int& Slot) {
    if (Slot >= 0) Slots[Slot].State.store(kFree, std::memory_order_release);
    Slot = -1;
}

EOutputError SystemError(const fs::path& Path, int Code) {
    return EOutputError(Path, Code == EISDIR ? std::string("it is a folder") : std::strerror(Code));
}

fs::path FolderOf(const fs::path& Path) {
    const fs::path Parent = Path.parent_path();
    return Parent.empty() ? fs::path(".") : Parent;
}

} // namespace

std::string TemporaryTemplate(const fs::path& Path, const std::string& Suffix) {
    return (FolderOf(Path) / (".tmpXXXXXX" + Suffix)).string();
}

TOutputFile::TOutputFile(fs::path Path, const std::string& Suffix) : FPath(std::move(Path)) {
    struct stat Status {};
    if (::lstat(FPath.c_str(), &Status) == 0 && !S_ISREG(Status.st_mode) && !S_ISLNK(Status.st_mode))
        throw EOutputError(FPath, S_ISDIR(Status.st_mode) ? "it is a folder" : "it is not a regular file");
    std::string Name = TemporaryTemplate(FPath, Suffix);
    // Blocked while the slot is filled, so that no signal finds the file
    // made but not yet entered.
    sigset_t Block, Old;
    sigemptyset(&Block);
    for (int S : kSignals)
        sigaddset(&Block, S);
    InstallHandlers();
    ::pthread_sigmask(SIG_BLOCK, &Block, &Old);
    FDescriptor = ::mkostemps(Name.data(), static_cast<int>(Suffix.size()), O_CLOEXEC);
    const int Code = errno;
    if (FDescriptor >= 0) FSlot = Register(Name, kFile);
    ::pthread_sigmask(SIG_SETMASK, &Old, nullptr);
    if (FDescriptor < 0) throw SystemError(FPath, Code);
    FTemporary = Name;
}

TOutputFile::~TOutputFile() {
    if (FDescriptor >= 0) ::close(FDescriptor);
    if (!FTemporary.empty()) ::unlink(FTemporary.c_str());
    Unregister(FSlot);
}

void TOutputFile::Write(const void* Bytes, size_t Size) {
    if (FDescriptor < 0) throw EOutputError(FPath, "the file is closed");
    const auto* P = static_cast<const uint8_t*>(Bytes);
    size_t Done = 0;
    while (Done < Size) {
        const ssize_t N = ::write(FDescriptor, P + Done, Size - Done);
        if (N < 0 && errno == EINTR) continue;
        if (N <= 0) throw SystemError(FPath, N < 0 ? errno : ENOSPC);
        Done += static_cast<size_t>(N);
    }
}

void TOutputFile::Commit() {
    if (FDescriptor < 0) throw EOutputError(FPath, "the file is closed");
    // mkstemp makes the file readable by its owner only; an output gets the
    // usual permissions of a new file.
    const mode_t Mask = ::umask(0);
    ::umask(Mask);
    if (::fchmod(FDescriptor, 0666 & ~Mask) != 0 || ::fsync(FDescriptor) != 0)
        throw SystemError(FPath, errno);
    const int Descriptor = FDescriptor;
    FDescriptor = -1;
    if (::close(Descriptor) != 0) throw SystemError(FPath, errno);
    if (::rename(FTemporary.c_str(), FPath.c_str()) != 0) throw SystemError(FPath, errno);
    FTemporary.clear();
    Unregister(FSlot);
}

void WriteFileWhole(const fs::path& Path, const void* Bytes, size_t Size) {
    TOutputFile File(Path);
    File.Write(Bytes, Size);
    File.Commit();
}

TTemporaryFolder::TTemporaryFolder(const fs::path& Path) {
    std::string Name = TemporaryTemplate(Path);
    sigset_t Block, Old;
    sigemptyset(&Block);
    for (int S : kSignals)
        sigaddset(&Block, S);
    InstallHandlers();
    ::pthread_sigmask(SIG_BLOCK, &Block, &Old);
    const bool Made = ::mkdtemp(Name.data()) != nullptr;
    const int Code = errno;
    if (Made) FSlot = Register(Name, kFolder);
    ::pthread_sigmask(SIG_SETMASK, &Old, nullptr);
    if (!Made) throw SystemError(Path, Code);
    FFolder = Name;
}

TTemporaryFolder::~TTemporaryFolder() {
    std::error_code Ignored;
    fs::remove_all(FFolder, Ignored);
    Unregister(FSlot);
}

bool SameFile(const fs::path& A, const fs::path& B) {
    struct stat SA {
    }, SB{};
    return ::stat(A.c_str(), &SA) == 0 && ::stat(B.c_str(), &SB) == 0 && SA.st_dev == SB.st_dev &&
           SA.st_ino == SB.st_ino;
}

void RefuseInputAsOutput(const fs::path& Out, std::initializer_list<fs::path> Inputs) {
    for (const fs::path& In : Inputs)
        if (SameFile(Out, In))
            throw EOutputError(Out, "it is the input \"" + In.string() + "\"; choose another name");
}

} // namespace cli
