// SPDX-License-Identifier: MIT
// Every tool's output file appears whole or not at all: a full disk, a
// target that cannot take a file, the input named as the output or a
// signal leaves the target as it was and no temporary file behind.

#include "tests/support/TempDir.h"
#include "tools/cli/OutputFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using testsupport::TTempDir;

namespace {

// The whole file as bytes; a missing file reads as empty.
std::string Read(const fs::path& P) {
    std::ifstream In(P, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(In), {});
}

void Put(const fs::path& P, const std::string& Text) {
    std::ofstream(P, std::ios::binary) << Text;
}

// Sorted, so that listings compare regardless of directory order; the tests use them to show that
// no temporary file stays behind.
std::vector<std::string> Names(const fs::path& Folder) {
    std::vector<std::string> N;
    for (const auto& E : fs::directory_iterator(Folder))
        N.push_back(E.path().filename().string());
    std::sort(N.begin(), N.end());
    return N;
}

// A full disk, as the kernel reports it to a writer past its file size
// limit (EFBIG), for this process only while the object lives.
class TFileSizeLimit {
  public:
    explicit TFileSizeLimit(rlim_t Bytes) {
        ::getrlimit(RLIMIT_FSIZE, &FOld);
        // Ignoring SIGXFSZ makes a write past the limit fail with EFBIG instead of killing the
        // process; only the soft limit is lowered, so restoring it later needs no privilege.
        FOldHandler = ::signal(SIGXFSZ, SIG_IGN);
        rlimit New = FOld;
        New.rlim_cur = Bytes;
        ::setrlimit(RLIMIT_FSIZE, &New);
    }
    ~TFileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &FOld);
        ::signal(SIGXFSZ, FOldHandler);
    }

  private:
    rlimit FOld{};
    sighandler_t FOldHandler{};
};

} // namespace

TEST(OutputFile, WritesWholeWithTheUsualPermissionsUnderAnyValidName) {
    TTempDir D;
    // With umask 027 the target must come out 0640, as a file created with mode 0666 would (0666
    // with 027 masked off), whatever mode the temporary was made with.
    const mode_t Old = ::umask(027);
    // A name of 250 bytes: a suffix on it would pass the 255-byte limit.
    for (const std::string& Name : {std::string("scene.qrn"), std::string(246, 'n') + ".qrn"}) {
        SCOPED_TRACE(Name.size());
        const fs::path Out = D.Path() / Name;
        Put(Out, "old");
        cli::WriteFileWhole(Out, "new bytes", 9);
        EXPECT_EQ(Read(Out), "new bytes");
        struct stat S {};
        ASSERT_EQ(::stat(Out.c_str(), &S), 0);
        EXPECT_EQ(S.st_mode & 0777, 0640u);
        // Only the target is left in the folder.
        EXPECT_EQ(Names(D.Path()), std::vector<std::string>{Name});
        fs::remove(Out);
    }
    ::umask(Old);
}

TEST(OutputFile, AFailureLeavesTheTargetAsItWas) {
    TTempDir D;
    const fs::path Out = D.Path() / "out.bin";
    const std::string Big(1 << 16, 'x');
    struct TCase {
        const char* Name;
        std::function<void()> Prepare;
        std::function<void()> Write;
        const char* Message;
    };
    const TCase Cases[] = {
        {"a full disk", [&] { Put(Out, "kept"); },
         [&] {
             // The limit lives only inside this lambda, so Prepare's file and the checks after it
             // are not cut short; 65536 bytes against a limit of 4096 must fail part way.
             TFileSizeLimit Limit(4096);
             cli::WriteFileWhole(Out, Big.data(), Big.size());
         },
         "cannot write"},
        {"a folder of that name", [&] { fs::create_directory(Out); },
         [&] { cli::WriteFileWhole(Out, "x", 1); }, "it is a folder"},
        {"a pipe of that name (a write would block)", [&] { ::mkfifo(Out.c_str(), 0600); },
         [&] { cli::WriteFileWhole(Out, "x", 1); }, "not a regular file"},
        {"abandoned before Commit", [&] { Put(Out, "kept"); },
         [&] {
             // F is destroyed during unwinding without a Commit, so it must remove its temporary
             // and leave the old target as it was.
             cli::TOutputFile F(Out);
             F.Write(Big.data(), Big.size());
             throw cli::EOutputError(Out, "abandoned");
         },
         "abandoned"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        // Clears whatever the previous case left, a folder or a pipe included, before this case
        // prepares its own.
        fs::remove_all(Out);
        C.Prepare();
        const auto Before = Names(D.Path());
        // symlink_status reports the entry itself, never what it points to, so the test sees the
        // folder, pipe or file that is actually there.
        const auto Kind = fs::symlink_status(Out).type();
        try {
            C.Write();
            ADD_FAILURE() << "no error";
        } catch (const cli::EOutputError& E) {
            EXPECT_NE(std::string(E.what()).find(C.Message), std::string::npos) << E.what();
        }
        EXPECT_EQ(Names(D.Path()), Before);
        EXPECT_EQ(fs::symlink_status(Out).type(), Kind);
        if (Kind == fs::file_type::regular) {
            EXPECT_EQ(Read(Out), "kept");
        }
    }
}

TEST(OutputFile, TheInputByAnyNameIsRefusedAsOutput) {
    TTempDir D;
    const fs::path In = D.Path() / "in.qrn";
    Put(In, "input");
    // A hard link, a symbolic link and a ./ path all reach the same file, so the check cannot rest
    // on the path text; a listed input that does not exist (other) must not hide the real one.
    fs::create_hard_link(In, D.Path() / "hard.qrn");
    fs::create_symlink(In, D.Path() / "soft.qrn");
    for (const char* Name : {"in.qrn", "hard.qrn", "soft.qrn", "./in.qrn"}) {
        SCOPED_TRACE(Name);
        EXPECT_THROW(cli::RefuseInputAsOutput(D.Path() / Name, {D.Path() / "other", In}), cli::EOutputError);
    }
    // A new name that matches no input passes, and the input is never touched.
    EXPECT_NO_THROW(cli::RefuseInputAsOutput(D.Path() / "new.qrn", {In}));
    EXPECT_EQ(Read(In), "input");
}

// The signals that end a program remove its temporary files and folders,
// and the program still ends by that signal.
TEST(OutputFile, TemporariesGoWithSIGINTSIGTERMAndSIGHUP) {
    for (const int Signal : {SIGINT, SIGTERM, SIGHUP}) {
        for (const bool Folder : {false, true}) {
            SCOPED_TRACE(std::to_string(Signal) + (Folder ? " folder" : " file"));
            TTempDir D;
            Put(D.Path() / "out.mp4", "kept");
            // Each case runs in a child because the signal ends the process; _exit(0) is reached
            // only if it does not, and then the status check fails.
            const pid_t Child = ::fork();
            ASSERT_GE(Child, 0);
            if (Child == 0) {
                if (Folder) {
                    cli::TTemporaryFolder T(D.Path() / "out.mp4");
                    Put(T.Folder() / "staged.obj", "part");
                    fs::create_directory(T.Folder() / "sub");
                    Put(T.Folder() / "sub" / "deeper", "part");
                    ::raise(Signal);
                } else {
                    cli::TOutputFile F(D.Path() / "out.mp4");
                    F.Write("part", 4);
                    ::raise(Signal);
                }
                ::_exit(0);
            }
            int Status = 0;
            ASSERT_EQ(::waitpid(Child, &Status, 0), Child);
            // The status must show death by that same signal, so the cleanup must still end the
            // process by the signal rather than by a normal exit.
            EXPECT_TRUE(WIFSIGNALED(Status) && WTERMSIG(Status) == Signal) << Status;
            // Only the old target remains, unchanged: the staged file, or the folder with its
            // nested contents, is gone.
            EXPECT_EQ(Names(D.Path()), std::vector<std::string>{"out.mp4"});
            EXPECT_EQ(Read(D.Path() / "out.mp4"), "kept");
        }
    }
}
