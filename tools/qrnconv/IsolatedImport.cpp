// SPDX-License-Identifier: MIT
#include "tools/qrnconv/IsolatedImport.h"
#include "tools/cli/ChildMessages.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qrnconv {

namespace fs = std::filesystem;

namespace {

// Wraps S in double quotes for the user messages below, with nothing inside it escaped.
std::string Quoted(const std::string& S) {
    return "\"" + S + "\"";
}

// A sanitizer reserves terabytes of address space for itself: an address
// space limit would stop it before anything runs.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kLimitAddressSpace = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kLimitAddressSpace = false;
#else
constexpr bool kLimitAddressSpace = true;
#endif
#else
// Without __has_feature and without __SANITIZE_ADDRESS__ no sanitizer can be detected, so the
// address space limit stays on.
constexpr bool kLimitAddressSpace = true;
#endif

// Messages from the child, each a kind byte, a 64-bit length and its bytes.
enum : char { kProgress = 'P', kResult = 'R', kError = 'E' };

// Builds one message payload in memory. Numbers are 8 raw bytes in host order, and texts and byte
// blocks carry an 8-byte length first. The parent is a fork of the same program, so both sides
// agree on byte order and width.
class TWriter {
  public:
    void U64(uint64_t V) { FBytes.append(reinterpret_cast<const char*>(&V), 8); }
    void Text(const std::string& S) {
        U64(S.size());
        FBytes += S;
    }
    void Bytes(const std::vector<uint8_t>& B) {
        U64(B.size());
        FBytes.append(reinterpret_cast<const char*>(B.data()), B.size());
    }
    // Hands the built payload over by move; each message below uses a fresh writer.
    std::string Take() { return std::move(FBytes); }

  private:
    std::string FBytes;
};

// Reads the payload Bytes[Begin, End) in place.
class TReader {
  public:
    // Keeps only a reference to Bytes, so the buffer must outlive the reader and stay unchanged
    // while it reads.
    TReader(const std::string& Bytes, size_t Begin, size_t End) : FBytes(Bytes), FAt(Begin), FEnd(End) {}
    uint64_t U64() {
        Need(8);
        uint64_t V;
        std::memcpy(&V, FBytes.data() + FAt, 8);
        FAt += 8;
        return V;
    }
    std::string Text() {
        const uint64_t N = U64();
        Need(N);
        std::string S = FBytes.substr(FAt, N);
        FAt += N;
        return S;
    }
    std::vector<uint8_t> Bytes() {
        const uint64_t N = U64();
        Need(N);
        const auto* First = reinterpret_cast<const uint8_t*>(FBytes.data() + FAt);
        FAt += N;
        return {First, First + N};
    }

  private:
    // Compares N with the bytes left rather than computing FAt + N, so a huge length from a broken
    // message cannot wrap around. Example: FAt 9, FEnd 17 allows N 8 and throws for N 9.
    void Need(uint64_t N) const {
        if (N > FEnd - FAt) throw TConvError("the import's child process sent a broken result");
    }
    const std::string& FBytes;
    size_t FAt;
    size_t FEnd;
};

// The child: reads, builds, sends the result or the error, and ends without
// running anything of the parent's (no destructors, no exit handlers).
// Messages the child sends besides: the input bytes read so far, which
// widen the parent's deadline.
enum : char { kInput = 'I' };

// The child's address space at the start (the program and its libraries):
// the import's memory limit comes on top of it.
uint64_t AddressSpaceNow() {
    // The first field of statm is the total program size in pages. If it cannot be read, Pages
    // stays 0 and the limits below are counted from zero.
    std::ifstream Statm("/proc/self/statm");
    uint64_t Pages = 0;
    Statm >> Pages;
    return Pages * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
}

// Shifts by 20 and so rounds down: 1.5 MiB shows as "1 MiB".
std::string MemoryText(uint64_t Bytes) {
    return std::to_string(Bytes >> 20) + " MiB";
}

// The child: reads, builds, sends the result or the error, and ends without
// running anything of the parent's (no destructors, no exit handlers).
[[noreturn]] void RunChild(int Fd, const fs::path& In, const fs::path& Out, TImportOptions Options,
                           const TReadLimits& Limits) {
    // Measured before any limit is set, so the import's own allowance comes on top of what the
    // program already occupies.
    const uint64_t Base = AddressSpaceNow();
    uint64_t InputBytes = 0;
    // The soft limit follows the input read so far; the hard one is the most
    // it may reach.
    const auto SetMemory = [&] {
        if (!kLimitAddressSpace) return;
        // Soft limit is the allowance for the input read so far, hard limit is the most it may
        // ever become. With --max-memory, MemoryFor returns that value, so soft and hard limits
        // are equal.
        const rlimit Memory{Base + MemoryFor(InputBytes, Limits),
                            Base + (Limits.MemoryBytes ? *Limits.MemoryBytes : kMemoryCeiling)};
        ::setrlimit(RLIMIT_AS, &Memory);
    };
    // Set once before reading starts, with no input counted yet, so the floor allowance applies
    // until the first file is opened.
    SetMemory();
    // CPU time as a second bound, should the parent's clock not be heard.
    const auto Cpu = static_cast<rlim_t>(Limits.Seconds ? *Limits.Seconds : kSecondsCeiling) + 1;
    // When the soft CPU limit is passed the kernel sends SIGXCPU, and past the hard limit one
    // second later it sends SIGKILL. The extra second over the wall-clock limit lets the parent's
    // deadline normally act first.
    const rlimit CpuLimit{Cpu, Cpu + 1};
    ::setrlimit(RLIMIT_CPU, &CpuLimit);
    // Each file the reader opens adds its size, raises the soft memory limit to match, and reports
    // the new total so the parent can move its deadline.
    Options.FileOpened = [&, Fd](uint64_t Bytes) {
        InputBytes += Bytes;
        SetMemory();
        TWriter W;
        W.U64(InputBytes);
        cli::SendChildMessage(Fd, kInput, W.Take());
    };
    // Starting at -1 makes the first progress call always send a message.
    int Shown = -1;
    std::string Stage;
    if (Options.Progress)
        Options.Progress = [Fd, &Shown, &Stage](const char* Now, double Fraction) {
            // Fractions become whole percents: 0.537 becomes 53, and values outside 0 to 1 are
            // clamped first.
            const int Percent = static_cast<int>(std::clamp(Fraction, 0.0, 1.0) * 100);
            // Only a change of stage or of whole percent is sent, which keeps frequent library
            // callbacks from flooding the pipe.
            if (Percent == Shown && Stage == Now) return;
            Shown = Percent;
            Stage = Now;
            TWriter W;
            W.Text(Now);
            W.U64(static_cast<uint64_t>(Percent));
            cli::SendChildMessage(Fd, kProgress, W.Take());
        };
    // Stays 0 when an error message is sent; the parent goes by the message, and a nonzero status
    // only marks a result that could not be sent.
    int Status = 0;
    try {
        CheckRegularFile(In);
        // The node depth is checked before the import library reads the file, so a deeply nested
        // glTF is refused without being walked by the library.
        const int Depth = GltfNodeDepth(In);
        if (Depth > kMaxNodeDepth)
            throw TConvError("the nodes of " + Quoted(In.string()) + " nest " + std::to_string(Depth) +
                             " deep; qrnconv reads at most " + std::to_string(kMaxNodeDepth) + " levels");
        TModelReader Reader;
        TImportResult Result = BuildQrnFile(Reader.Read(In, Options), In, Out, Options);
        TWriter W;
        // The payload order here must match the parent's parsing: file bytes, companions, four
        // summary counts, then warnings.
        W.Bytes(Result.File.Build());
        W.U64(Result.Companions.size());
        for (const TCompanionFile& C : Result.Companions) {
            W.Text(C.Name);
            W.Bytes(C.Bytes);
        }
        const TSummary& S = Result.Summary;
        // Sent in the order Meshes, Triangles, Materials, Bodies, which is the order the parent
        // reads them back.
        for (int64_t V : {S.Meshes, S.Triangles, S.Materials, S.Bodies})
            W.U64(static_cast<uint64_t>(V));
        W.U64(Result.Warnings.size());
        for (const std::string& Warning : Result.Warnings)
            W.Text(Warning);
        if (!cli::SendChildMessage(Fd, kResult, W.Take())) Status = 1;
    } catch (const std::bad_alloc&) {
        // Memory is short: the rest up to the hard limit makes room for the
        // message.
        if (kLimitAddressSpace) {
            rlimit Memory{};
            ::getrlimit(RLIMIT_AS, &Memory);
            // Raising the soft limit to the hard one frees room for building and sending the error
            // text below.
            Memory.rlim_cur = Memory.rlim_max;
            ::setrlimit(RLIMIT_AS, &Memory);
        }
        // The reported figure is the soft limit at the time of failure, from the input counted so
        // far.
        const uint64_t Limit = MemoryFor(InputBytes, Limits);
        std::string Why = Limits.MemoryBytes
                              ? "the " + MemoryText(Limit) + " given by --max-memory"
                              : "the " + MemoryText(Limit) + " an import of " + std::to_string(InputBytes) +
                                    " bytes may take (" + std::to_string(kMemoryPerInputByte) +
                                    " times the size of the files read, at least " +
                                    MemoryText(kMemoryFloor) + ")";
        cli::SendChildMessage(Fd, kError,
                              "cannot read " + Quoted(In.string()) + ": it needs more memory than " + Why +
                                  "; --max-memory MiB raises the limit");
    } catch (const std::exception& E) {
        // Any other error, including TConvError, reaches the user with its own text.
        cli::SendChildMessage(Fd, kError, E.what());
    }
    ::close(Fd);
    ::_exit(Status);
}

} // namespace

bool MemoryLimitApplies() {
    return kLimitAddressSpace;
}

// Scales the input size by kMemoryPerInputByte, clamped between the floor and the ceiling. Inputs
// above ceiling divided by the factor go straight to the ceiling, so the product never overflows.
uint64_t MemoryFor(uint64_t InputBytes, const TReadLimits& Limits) {
    if (Limits.MemoryBytes) return *Limits.MemoryBytes;
    const uint64_t Scaled =
        InputBytes > kMemoryCeiling / kMemoryPerInputByte ? kMemoryCeiling : InputBytes * kMemoryPerInputByte;
    return std::clamp(Scaled, kMemoryFloor, kMemoryCeiling);
}

// Converts bytes to MiB and multiplies by kSecondsPerInputMiB, then clamps: 2 MiB gives twice the
// per-MiB time unless the floor or ceiling binds.
double SecondsFor(uint64_t InputBytes, const TReadLimits& Limits) {
    if (Limits.Seconds) return *Limits.Seconds;
    const double Scaled = static_cast<double>(InputBytes) / (1 << 20) * kSecondsPerInputMiB;
    return std::clamp(Scaled, kSecondsFloor, kSecondsCeiling);
}

// Returns 0 for any file that is not .gltf or .glb, or whose JSON cannot be found, parsed or holds
// no node array.
int GltfNodeDepth(const fs::path& In) {
    std::string Ext = In.extension().string();
    // Lowercases the extension so ".GLB" and ".glb" are treated alike.
    std::transform(Ext.begin(), Ext.end(), Ext.begin(), [](unsigned char C) { return std::tolower(C); });
    if (Ext != ".gltf" && Ext != ".glb") return 0;
    std::ifstream File(In, std::ios::binary);
    std::string Bytes((std::istreambuf_iterator<char>(File)), std::istreambuf_iterator<char>());
    if (Ext == ".glb") {
        // The JSON chunk: the first after the 12-byte header.
        if (Bytes.size() < 20 || Bytes.compare(0, 4, "glTF") != 0) return 0;
        uint32_t Length = 0;
        std::memcpy(&Length, Bytes.data() + 12, 4);
        // The declared length must fit in what follows the chunk header, otherwise substr would
        // quietly cut it short.
        if (Bytes.compare(16, 4, "JSON") != 0 || Length > Bytes.size() - 20) return 0;
        Bytes = Bytes.substr(20, Length);
    }
    // Parses without exceptions; broken JSON yields a discarded value, which is not an object, so
    // the function returns 0.
    const nlohmann::json Root = nlohmann::json::parse(Bytes, nullptr, false);
    if (!Root.is_object() || !Root.contains("nodes") || !Root["nodes"].is_array()) return 0;
    const nlohmann::json& Nodes = Root["nodes"];
    const size_t Count = Nodes.size();
    // Depth first from every node no other node lists as a child; a node met
    // twice (a cycle, or two parents) is not walked again.
    std::vector<size_t> Children(Count, 0);
    const auto ChildrenOf = [&](size_t I) -> const nlohmann::json* {
        const nlohmann::json& N = Nodes[I];
        if (!N.is_object() || !N.contains("children") || !N["children"].is_array()) return nullptr;
        return &N["children"];
    };
    std::vector<bool> IsChild(Count, false);
    // Marks every node listed as a child. Entries that are not unsigned integers or are out of
    // range are ignored.
    for (size_t I = 0; I < Count; ++I)
        if (const nlohmann::json* C = ChildrenOf(I))
            for (const nlohmann::json& K : *C)
                if (K.is_number_unsigned() && K.get<uint64_t>() < Count) IsChild[K.get<size_t>()] = true;
    std::vector<bool> Seen(Count, false);
    int Deepest = 0;
    std::vector<std::pair<size_t, int>> Stack;
    // Walks only from nodes no one lists as a child, so if every node is someone's child (a full
    // cycle) nothing is walked and the depth is 0.
    for (size_t Root0 = 0; Root0 < Count; ++Root0) {
        if (IsChild[Root0]) continue;
        // A root counts as depth 1: a root with a child that has a child gives 3. An explicit
        // stack is used instead of recursion, so deep nesting costs heap, not call stack.
        Stack.push_back({Root0, 1});
        while (!Stack.empty()) {
            const auto [I, Depth] = Stack.back();
            Stack.pop_back();
            // A node already reached is skipped, which ends cycles and counts a node with two
            // parents only once.
            if (Seen[I]) continue;
            Seen[I] = true;
            Deepest = std::max(Deepest, Depth);
            if (const nlohmann::json* C = ChildrenOf(I))
                for (const nlohmann::json& K : *C)
                    if (K.is_number_unsigned() && K.get<uint64_t>() < Count)
                        Stack.push_back({K.get<size_t>(), Depth + 1});
        }
    }
    return Deepest;
}

TImportOutput ImportIsolated(const fs::path& In, const fs::path& Out, const TImportOptions& Options,
                             const TReadLimits& Limits) {
    int Pipe[2];
    if (::pipe(Pipe) != 0) throw TConvError(std::string("cannot start the import: ") + std::strerror(errno));
    const pid_t Child = ::fork();
    if (Child < 0) {
        ::close(Pipe[0]);
        ::close(Pipe[1]);
        throw TConvError(std::string("cannot start the import: ") + std::strerror(errno));
    }
    // The child never returns from RunChild; it ends with _exit.
    if (Child == 0) {
        ::close(Pipe[0]);
        RunChild(Pipe[1], In, Out, Options, Limits);
    }
    ::close(Pipe[1]);
    const int Fd = Pipe[0];

    // Read every message until the child closes its end or time runs out.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point Start = Clock::now();
    uint64_t InputBytes = 0;
    // Deadlines are counted from the start, so reporting more input pushes the same deadline later
    // rather than restarting the clock.
    const auto DeadlineFor = [&](uint64_t Bytes) {
        return Start + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>(SecondsFor(Bytes, Limits)));
    };
    Clock::time_point Deadline = DeadlineFor(0);
    std::string Buffer;
    bool TimedOut = false;
    char Chunk[65536];
    for (;;) {
        const auto Left =
            std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - Clock::now()).count();
        if (Left <= 0) {
            TimedOut = true;
            break;
        }
        pollfd P{Fd, POLLIN, 0};
        // Waits at most one second so the deadline, which input messages may move, is checked
        // again at least once a second.
        const int Ready = ::poll(&P, 1, static_cast<int>(std::min<long long>(Left, 1000)));
        // A poll failure other than an interrupt ends reading as if the child had closed its end.
        if (Ready < 0 && errno != EINTR) break;
        if (Ready <= 0) continue;
        const ssize_t N = ::read(Fd, Chunk, sizeof Chunk);
        if (N < 0 && errno == EINTR) continue;
        // Zero bytes means the child closed the pipe, and a read error likewise stops reading.
        if (N <= 0) break;
        Buffer.append(Chunk, static_cast<size_t>(N));
        // Progress and input messages are taken as they come.
        while (Buffer.size() >= 9 && (Buffer[0] == kProgress || Buffer[0] == kInput)) {
            uint64_t Size;
            std::memcpy(&Size, Buffer.data() + 1, 8);
            // An incomplete message stays buffered until more bytes arrive.
            if (Buffer.size() - 9 < Size) break;
            TReader R(Buffer, 9, 9 + Size);
            if (Buffer[0] == kInput) {
                InputBytes = R.U64();
                Deadline = DeadlineFor(InputBytes);
            } else if (Options.Progress) {
                const std::string Stage = R.Text();
                Options.Progress(Stage.c_str(), static_cast<double>(R.U64()) / 100);
            }
            Buffer.erase(0, 9 + Size);
        }
    }
    ::close(Fd);
    if (TimedOut) ::kill(Child, SIGKILL);
    int Status = 0;
    // Reaps the child, retrying when a signal interrupts the wait, so no zombie is left and Status
    // holds how it ended.
    while (::waitpid(Child, &Status, 0) < 0 && errno == EINTR) {
    }
    if (TimedOut)
        throw TConvError(
            "cannot read " + Quoted(In.string()) + ": the import took longer than " +
            std::to_string(static_cast<long long>(SecondsFor(InputBytes, Limits))) + " s and was stopped (" +
            (Limits.Seconds ? std::string("given by --max-time")
                            : "the time an import of " + std::to_string(InputBytes) + " bytes may take") +
            "; --max-time SECONDS raises the limit)");

    // The last message: the result or the error.
    size_t At = 0;
    // Leftover progress or input messages are skipped; the first error or result found decides the
    // outcome, and a truncated message ends the scan.
    while (At + 9 <= Buffer.size()) {
        const char Kind = Buffer[At];
        uint64_t Size;
        std::memcpy(&Size, Buffer.data() + At + 1, 8);
        if (Buffer.size() - At - 9 < Size) break;
        const size_t Begin = At + 9;
        At += 9 + Size;
        if (Kind == kError) throw TConvError(Buffer.substr(Begin, Size));
        if (Kind != kResult) continue;
        TReader R(Buffer, Begin, Begin + Size);
        TImportOutput Output;
        Output.Bytes = R.Bytes();
        for (uint64_t I = 0, N = R.U64(); I < N; ++I) {
            TCompanionFile C;
            C.Name = R.Text();
            C.Bytes = R.Bytes();
            Output.Companions.push_back(std::move(C));
        }
        Output.Summary.Meshes = static_cast<int64_t>(R.U64());
        Output.Summary.Triangles = static_cast<int64_t>(R.U64());
        Output.Summary.Materials = static_cast<int64_t>(R.U64());
        Output.Summary.Bodies = static_cast<int64_t>(R.U64());
        for (uint64_t I = 0, N = R.U64(); I < N; ++I)
            Output.Warnings.push_back(R.Text());
        return Output;
    }
    // With no result or error received, the wait status tells whether a signal or an exit status
    // ended the child.
    std::string How = "it ended without a result";
    if (WIFSIGNALED(Status))
        How = std::string("it was ended by ") + cli::ChildSignalName(WTERMSIG(Status)) + " (signal " +
              std::to_string(WTERMSIG(Status)) + ")";
    else if (WIFEXITED(Status) && WEXITSTATUS(Status) != 0)
        How = "it ended with status " + std::to_string(WEXITSTATUS(Status));
    // The message states the limits that applied to the input counted so far, since hitting either
    // limit shows up only as a signal or a missing result.
    throw TConvError("cannot read " + Quoted(In.string()) + ": the import library failed on it (" + How +
                     "; this import may take " + MemoryText(MemoryFor(InputBytes, Limits)) +
                     " of memory and " +
                     std::to_string(static_cast<long long>(SecondsFor(InputBytes, Limits))) +
                     " s; --max-memory and --max-time raise them)");
}

} // namespace qrnconv
