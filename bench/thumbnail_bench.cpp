// SPDX-License-Identifier: MIT
// Thumbnails as a file manager makes them: the built qrnthumb program run on
// the demo scene, a 10,000-box pile and every file of the fuzz regression
// corpus, 256 pixels wide, with no display (EGL on Mesa's surfaceless
// platform). Prints per file the wall time (best and median of the runs),
// the peak resident memory of qrnthumb and its drawing child together, and
// what became of it (written, or refused with qrnthumb's message).
//
//   build/release/bench/thumbnail_bench [--runs N]
//
// Not part of the test run; build the release preset for figures.

#include "tools/demoscene/DemoScene.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct TRun {
    double Seconds = 0;
    double PeakMB = 0;
    int Status = -1;
};

// qrnthumb -s 256 In Out, its standard error to ErrorFile, without DISPLAY.
TRun RunThumbnailer(const std::string& In, const std::string& Out, const std::string& ErrorFile) {
    const auto Start = std::chrono::steady_clock::now();
    const pid_t Child = ::fork();
    if (Child == 0) {
        const int Fd = ::open(ErrorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (Fd >= 0) ::dup2(Fd, STDERR_FILENO);
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::execl(QRNTHUMB_PROGRAM, "qrnthumb", "-s", "256", In.c_str(), Out.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    TRun R;
    int Status = 0;
    rusage Usage{};
    if (Child > 0 && ::wait4(Child, &Status, 0, &Usage) == Child) {
        R.Status = WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
        // Linux reports the larger of the process and the children it waited for.
        R.PeakMB = static_cast<double>(Usage.ru_maxrss) / 1024.0;
    }
    R.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    return R;
}

std::string FirstLine(const std::string& File) {
    FILE* F = std::fopen(File.c_str(), "r");
    if (!F) return "";
    char Line[400] = {};
    if (!std::fgets(Line, sizeof Line, F)) Line[0] = '\0';
    std::fclose(F);
    std::string S = Line;
    if (!S.empty() && S.back() == '\n') S.pop_back();
    return S;
}

} // namespace

int main(int Argc, char** Argv) {
    int Runs = 5;
    if (Argc == 3 && std::strcmp(Argv[1], "--runs") == 0) {
        Runs = std::atoi(Argv[2]);
    } else if (Argc != 1) {
        std::fprintf(stderr, "usage: thumbnail_bench [--runs N]\n");
        return 2;
    }
    if (Runs < 1 || Runs > 100) Runs = 5;
    const fs::path Dir = fs::temp_directory_path() / ("thumbnail_bench_" + std::to_string(::getpid()));
    fs::create_directories(Dir / "demo");
    fs::create_directories(Dir / "pile");
    demoscene::WriteDemoScene((Dir / "demo" / "ode_world_01.qrn").string());
    demoscene::WritePileScene((Dir / "pile" / "ode_world_01.qrn").string(), 10000);
    std::vector<std::pair<std::string, fs::path>> Files = {
        {"demo scene", Dir / "demo" / "ode_world_01.qrn"},
        {"10,000-box pile", Dir / "pile" / "ode_world_01.qrn"}};
    std::vector<fs::path> Corpus;
    for (const char* Folder : {"loader", "startup", "texture"})
        for (const auto& Entry : fs::directory_iterator(fs::path(FUZZ_REGRESSION_DIR) / Folder))
            Corpus.push_back(Entry.path());
    std::sort(Corpus.begin(), Corpus.end());
    for (const fs::path& F : Corpus)
        Files.push_back({F.parent_path().filename().string() + "/" + F.filename().string(), F});

    const std::string Out = (Dir / "thumb.png").string(), Errors = (Dir / "errors.txt").string();
    std::printf("qrnthumb -s 256, no display; %d runs each (the corpus: 1)\n", Runs);
    std::printf("%-58s %8s %8s %8s  %s\n", "file", "best s", "median s", "peak MB", "outcome");
    double WorstSeconds = 0, WorstMB = 0;
    for (size_t I = 0; I < Files.size(); ++I) {
        const int N = I < 2 ? Runs : 1;
        std::vector<double> Times;
        TRun Last;
        double Peak = 0;
        for (int K = 0; K < N; ++K) {
            Last = RunThumbnailer(Files[I].second.string(), Out, Errors);
            Times.push_back(Last.Seconds);
            Peak = std::max(Peak, Last.PeakMB);
        }
        std::sort(Times.begin(), Times.end());
        const std::string Outcome =
            Last.Status == 0 ? "written" : "refused: " + FirstLine(Errors).substr(0, 90);
        std::printf("%-58s %8.3f %8.3f %8.1f  %s\n", Files[I].first.substr(0, 58).c_str(), Times.front(),
                    Times[Times.size() / 2], Peak, Outcome.c_str());
        if (I >= 2) {
            WorstSeconds = std::max(WorstSeconds, Times.back());
            WorstMB = std::max(WorstMB, Peak);
        }
        fs::remove(Out);
    }
    std::printf("corpus: slowest %.3f s, largest peak %.1f MB over %zu files\n", WorstSeconds, WorstMB,
                Files.size() - 2);
    fs::remove_all(Dir);
    return 0;
}
