// SPDX-License-Identifier: MIT
#include "tests/support/ProgramRun.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

TRun RunProgram(const std::string& Program, const std::string& Arguments, TCollected Collected) {
    // With Errors the redirections apply left to right: 2>&1 first points standard error at the
    // pipe, then >/dev/null moves only standard output away.
    const std::string Command = "'" + Program + "' " + Arguments +
                                (Collected == TCollected::Output ? " 2>/dev/null" : " 2>&1 >/dev/null");
    TRun Run;
    FILE* Pipe = popen(Command.c_str(), "r");
    if (!Pipe) return Run;
    char Buffer[4096];
    size_t N;
    while ((N = fread(Buffer, 1, sizeof Buffer, Pipe)) > 0)
        Run.Output.append(Buffer, N);
    const int Status = pclose(Pipe);
    // The status is that of the shell popen started; anything but a normal exit of that shell
    // gives -1.
    Run.ExitCode = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
    return Run;
}

namespace {

// An unnamed temporary file, open for reading and writing; closed when the
// object dies.
class TCaptureFile {
  public:
    TCaptureFile() {
        std::string Template = (std::filesystem::temp_directory_path() / "program_run_XXXXXX").string();
        // mkstemp fills in the XXXXXX in place, hence the writable buffer; unlinking at once
        // leaves the file alive only through its descriptors, so it goes when they close, here and
        // in the child.
        FFd = ::mkstemp(Template.data());
        if (FFd >= 0) ::unlink(Template.c_str());
    }
    ~TCaptureFile() {
        if (FFd >= 0) ::close(FFd);
    }
    TCaptureFile(const TCaptureFile&) = delete;
    TCaptureFile& operator=(const TCaptureFile&) = delete;
    int Fd() const { return FFd; }
    std::string Text() const {
        std::string Out;
        char Buffer[4096];
        ssize_t N;
        // pread from offset zero ignores the file position, which the child's writes through the
        // shared descriptor moved to the end.
        for (off_t At = 0; (N = ::pread(FFd, Buffer, sizeof Buffer, At)) > 0; At += N)
            Out.append(Buffer, static_cast<size_t>(N));
        return Out;
    }

  private:
    int FFd = -1;
};

} // namespace

TRun RunProgramArgs(const std::string& Program, const std::vector<std::string>& Args) {
    TRun Run;
    // Files, not pipes: the child may fill both streams in any order without
    // waiting for this process to read them.
    const TCaptureFile Out, Err;
    if (Out.Fd() < 0 || Err.Fd() < 0) return Run;
    std::vector<char*> Argv;
    Argv.push_back(const_cast<char*>(Program.c_str()));
    for (const std::string& A : Args)
        Argv.push_back(const_cast<char*>(A.c_str()));
    Argv.push_back(nullptr);
    const pid_t Child = ::fork();
    if (Child < 0) return Run;
    if (Child == 0) {
        // The child leaves with _exit rather than exit, so it runs none of the parent's exit
        // handlers and flushes none of its copied buffers; execvp returns only on failure, so both
        // paths give 127.
        if (::dup2(Out.Fd(), 1) < 0 || ::dup2(Err.Fd(), 2) < 0) ::_exit(127);
        ::execvp(Argv[0], Argv.data());
        ::_exit(127);
    }
    int Status = 0;
    // A wait interrupted by a signal is retried; any other failure leaves ExitCode at -1.
    while (::waitpid(Child, &Status, 0) < 0)
        if (errno != EINTR) return Run;
    Run.ExitCode = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
    Run.Output = Out.Text();
    Run.Error = Err.Text();
    return Run;
}

std::vector<std::vector<float>> RawMatrices(const std::string& Text) {
    std::vector<std::vector<float>> Out;
    const std::string Key = "\"matrix\":[";
    // Each array runs to the first ']' after its key and is split at commas; a field must parse
    // whole, so [1,2.5,x] gives {1, 2.5, NaN}, a field with a leading space gives NaN, and []
    // gives an empty vector. A key with no ']' after it ends the scan.
    for (size_t P = Text.find(Key); P != std::string::npos; P = Text.find(Key, P)) {
        P += Key.size();
        const size_t End = Text.find(']', P);
        if (End == std::string::npos) break;
        std::vector<float>& M = Out.emplace_back();
        while (P < End) {
            const size_t Comma = std::min(Text.find(',', P), End);
            float V = 0;
            const auto Result = std::from_chars(Text.data() + P, Text.data() + Comma, V);
            M.push_back(Result.ec == std::errc() && Result.ptr == Text.data() + Comma ? V : std::nanf(""));
            P = Comma + 1;
        }
    }
    return Out;
}

} // namespace testsupport
