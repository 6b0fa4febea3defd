// SPDX-License-Identifier: MIT
#include "bench/ChildRun.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Handed to posix_spawn so the child gets this process's environment.
extern char** environ;

namespace bench {

namespace {

// 4 GiB of address space (4 << 30 bytes) for a case process.
constexpr rlim_t kCaseAddressSpace = rlim_t{4} << 30;
constexpr const char* kCaseFlag = "--case";

double CpuSeconds() {
    rusage Usage{};
    ::getrusage(RUSAGE_SELF, &Usage);
    const auto Of = [](const timeval& T) {
        return static_cast<double>(T.tv_sec) + 1e-6 * static_cast<double>(T.tv_usec);
    };
    // Process-wide user plus system time, with microseconds scaled to seconds.
    return Of(Usage.ru_utime) + Of(Usage.ru_stime);
}

// The process's peak resident set (VmHWM) in KiB; 0 when unknown.
long PeakKiB() {
    std::ifstream Status("/proc/self/status");
    std::string Line;
    while (std::getline(Status, Line))
        if (Line.rfind("VmHWM:", 0) == 0) return std::strtol(Line.c_str() + 6, nullptr, 10);
    return 0;
}

} // namespace

void RunCaseIfAsked(int argc, char** argv, const TCases& Cases) {
    // Only `--case NAME` with a name present starts a case; any later arguments go to the case.
    if (argc < 3 || std::strcmp(argv[1], kCaseFlag) != 0) return;
    const auto It = Cases.find(argv[2]);
    if (It == Cases.end()) {
        std::fprintf(stderr, "no case %s\n", argv[2]);
        std::_Exit(kOther);
    }
    // Soft and hard limits alike, so an allocation past 4 GiB raises bad_alloc, which maps to
    // kOutOfMemory below.
    const rlimit Limit{kCaseAddressSpace, kCaseAddressSpace};
    ::setrlimit(RLIMIT_AS, &Limit);
    const std::vector<std::string> Args(argv + 3, argv + argc);
    // The clocks start after the limit and argument copy, so process start-up is not counted.
    const auto T0 = std::chrono::steady_clock::now();
    const double Cpu0 = CpuSeconds();
    int Status = kOther;
    try {
        Status = It->second(Args);
    } catch (const std::bad_alloc&) {
        Status = kOutOfMemory;
    } catch (...) {
        Status = kOther;
    }
    const double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - T0).count();
    const double Cpu = CpuSeconds() - Cpu0;
    // The leading newline puts the figures on their own line even when the case's output did not
    // end one.
    std::printf("\ncase-figures %.6f %.6f %ld\n", Seconds, Cpu, PeakKiB());
    std::fflush(stdout);
    // _Exit runs no destructors or atexit handlers, hence the explicit flush just before.
    std::_Exit(Status);
}

TCaseResult RunCase(const std::string& Name, const std::vector<std::string>& Args) {
    std::fflush(stdout);
    // The child is this same program, reached through /proc/self/exe.
    std::vector<std::string> Strings = {"/proc/self/exe", kCaseFlag, Name};
    Strings.insert(Strings.end(), Args.begin(), Args.end());
    std::vector<char*> Argv;
    // Argv points into Strings, which must live until posix_spawn returns.
    for (std::string& S : Strings)
        Argv.push_back(S.data());
    Argv.push_back(nullptr);

    TCaseResult R;
    int Pipe[2];
    if (::pipe(Pipe) != 0) return R;
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_adddup2(&Actions, Pipe[1], STDOUT_FILENO);
    // The child keeps only the write end, now as its stdout.
    posix_spawn_file_actions_addclose(&Actions, Pipe[0]);
    pid_t Child = 0;
    const int Spawned = posix_spawn(&Child, "/proc/self/exe", &Actions, nullptr, Argv.data(), environ);
    posix_spawn_file_actions_destroy(&Actions);
    ::close(Pipe[1]);
    std::string Output;
    char Buffer[4096];
    // All output is drained before waitpid, so a child writing more than the pipe holds cannot
    // stall.
    for (ssize_t N; (N = ::read(Pipe[0], Buffer, sizeof Buffer)) > 0;)
        Output.append(Buffer, static_cast<size_t>(N));
    ::close(Pipe[0]);
    if (Spawned != 0) return R;
    int WaitStatus = 0;
    ::waitpid(Child, &WaitStatus, 0);
    // A death by signal counts as kCrashed; otherwise the child's exit code stands.
    R.Status = WIFEXITED(WaitStatus) ? WEXITSTATUS(WaitStatus) : kCrashed;
    // The last figures line wins. Without one that parses, a child that exited normally becomes
    // kOther, while a crash keeps kCrashed with zero figures; 204800 KiB gives 200 MB.
    const size_t At = Output.rfind("case-figures ");
    long KiB = 0;
    if (At != std::string::npos &&
        std::sscanf(Output.c_str() + At, "case-figures %lf %lf %ld", &R.Seconds, &R.CpuSeconds, &KiB) == 3)
        R.PeakMB = static_cast<double>(KiB) / 1024.0;
    else if (R.Status != kCrashed)
        R.Status = kOther;
    return R;
}

const char* StatusText(int Status) {
    switch (Status) {
    case kDone:
        return "done";
    case kRefused:
        return "refused";
    case kOutOfMemory:
        return "out of memory";
    case kCrashed:
        return "crashed";
    // kOther and any unknown status read "failed".
    default:
        return "failed";
    }
}

} // namespace bench
