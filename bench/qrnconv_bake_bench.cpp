// SPDX-License-Identifier: MIT
// qrnconv --physics-bake on a pile of boxes: for each engine, in a fresh
// process each, the plain physics export after as many steps (the same
// simulation, no keys: the yardstick), the bake with key reduction and the
// bake keeping every key. Prints the process's CPU time (user and system;
// the wall time beside it depends on what else the machine runs), its peak
// resident memory, the keys written and the file size. Then the CPU time of
// the key reduction alone, in this process: as many samples of a box that
// falls and tumbles as the bake takes, through the translation and the
// rotation channel.
//
//   qrnconv_bake_bench [--boxes N] [--steps K] [--engine ode|newton]... [--keep DIR]
//
// By default: 1,000 boxes (qrndemo --pile), 2,000 steps, both engines.

#include "app/Engines.h"
#include "tools/demoscene/DemoScene.h"
#include "tools/qrnconv/Export.h"
#include "tools/qrnconv/KeyReduction.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct TResult {
    bool Ok = false;
    double Seconds = 0, CpuSeconds = 0;
    double PeakMB = 0;
    long long Keys = 0;
    unsigned long long Bytes = 0;
};

// Exports In to Out with Options in a child process.
TResult Run(const fs::path& In, const fs::path& Out, const qrnconv::TExportOptions& Options) {
    int Pipe[2];
    if (::pipe(Pipe) != 0) return {};
    std::fflush(stdout);
    const auto T0 = std::chrono::steady_clock::now();
    const pid_t Child = ::fork();
    if (Child == 0) {
        ::close(Pipe[0]);
        long long Keys = -1;
        try {
            const qrnconv::TExportResult R = qrnconv::ExportModel(In, Out, Options);
            Keys = R.Summary.Keys.value_or(0);
        } catch (const std::exception& E) {
            std::fprintf(stderr, "qrnconv_bake_bench: %s\n", E.what());
        }
        const bool Sent = ::write(Pipe[1], &Keys, sizeof Keys) == static_cast<ssize_t>(sizeof Keys);
        ::_exit(Keys >= 0 && Sent ? 0 : 1);
    }
    ::close(Pipe[1]);
    long long Keys = -1;
    const bool Read = ::read(Pipe[0], &Keys, sizeof Keys) == static_cast<ssize_t>(sizeof Keys);
    ::close(Pipe[0]);
    int Status = 0;
    rusage Usage{};
    ::wait4(Child, &Status, 0, &Usage);
    TResult R;
    R.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - T0).count();
    R.CpuSeconds = static_cast<double>(Usage.ru_utime.tv_sec + Usage.ru_stime.tv_sec) +
                   static_cast<double>(Usage.ru_utime.tv_usec + Usage.ru_stime.tv_usec) / 1e6;
    R.PeakMB = static_cast<double>(Usage.ru_maxrss) / 1024.0;
    R.Ok = Read && WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
    R.Keys = Keys;
    std::error_code Error;
    R.Bytes = R.Ok ? fs::file_size(Out, Error) : 0;
    return R;
}

void Print(const char* What, const TResult& R) {
    if (!R.Ok) {
        std::printf("  %-32s failed\n", What);
        return;
    }
    std::printf("  %-32s %8.2f s %8.2f s %9.1f MB %10lld keys %12llu bytes\n", What, R.CpuSeconds, R.Seconds,
                R.PeakMB, R.Keys, R.Bytes);
}

// Seconds of CPU time of this process.
double CpuNow() {
    timespec T{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &T);
    return static_cast<double>(T.tv_sec) + static_cast<double>(T.tv_nsec) / 1e9;
}

// Boxes x (Steps + 1) samples of a falling, tumbling box through both
// channels of each box, reduced as the bake reduces them.
void ReductionAlone(int Boxes, long long Steps) {
    using qrnconv::TKeyChannel;
    const double T0 = CpuNow();
    long long Keys = 0;
    for (int B = 0; B < Boxes; ++B) {
        TKeyChannel Moves(TKeyChannel::TKind::Translation, true,
                          qrnconv::kDefaultKeyTolerance / std::sqrt(3.0));
        TKeyChannel Turns(TKeyChannel::TKind::Rotation, true, qrnconv::kDefaultKeyTolerance / std::sqrt(3.0));
        for (long long S = 0; S <= Steps; ++S) {
            const double T = static_cast<double>(S) * qrnconv::kStepSeconds + B;
            const float P[3] = {static_cast<float>(0.1 * T), 0,
                                static_cast<float>(0.5 + std::abs(std::sin(T)))};
            const double A = 0.8 * T;
            const float Q[4] = {static_cast<float>(std::sin(A / 2)), 0, 0,
                                static_cast<float>(std::cos(A / 2))};
            const auto Time = static_cast<float>(static_cast<double>(S) * qrnconv::kStepSeconds);
            Moves.Add(Time, P);
            Turns.Add(Time, Q);
        }
        Moves.Finish();
        Turns.Finish();
        Keys += static_cast<long long>(Moves.KeyCount() + Turns.KeyCount());
    }
    std::printf(
        "key reduction alone, %lld samples of a tumbling box per channel, %d x 2 channels: %.2f s CPU, "
        "%lld keys kept\n",
        Steps + 1, Boxes, CpuNow() - T0, Keys);
}

} // namespace

int main(int Argc, char** Argv) {
    int Boxes = 1000;
    long long Steps = 2000;
    std::vector<std::string> Engines;
    std::string Keep;
    for (int I = 1; I + 1 < Argc; I += 2) {
        const std::string A = Argv[I];
        if (A == "--boxes")
            Boxes = std::max(1, std::atoi(Argv[I + 1]));
        else if (A == "--steps")
            Steps = std::max(1LL, std::atoll(Argv[I + 1]));
        else if (A == "--engine")
            Engines.push_back(Argv[I + 1]);
        else if (A == "--keep")
            Keep = Argv[I + 1];
    }
    if (Engines.empty()) Engines = Unit1::EngineNames();
    const fs::path Folder =
        Keep.empty() ? fs::temp_directory_path() / ("qrnconv_bake_bench_" + std::to_string(::getpid()))
                     : fs::path(Keep);
    fs::create_directories(Folder);
    const fs::path Scene = Folder / "pile.qrn";
    demoscene::WritePileScene(Scene.string(), Boxes);

    std::printf("qrnconv --physics-bake, a pile of %d boxes (qrndemo --pile), %lld steps; each run a fresh "
                "process\n",
                Boxes, Steps);
    std::printf("  %-32s %10s %10s %12s %15s %18s\n", "", "CPU", "wall", "peak RSS", "", "file");
    for (const std::string& Engine : Engines) {
        if (!Unit1::IsEngineName(Engine)) {
            std::printf("%s: no engine of that name\n", Engine.c_str());
            continue;
        }
        std::printf("%s\n", Engine.c_str());
        qrnconv::TExportOptions Posed;
        Posed.Engine = Engine;
        Posed.PhysicsPoses = Steps;
        Print("poses after the steps (no keys)", Run(Scene, Folder / ("posed_" + Engine + ".glb"), Posed));
        qrnconv::TExportOptions Reduced;
        Reduced.Engine = Engine;
        Reduced.Bake.Steps = Steps;
        Print("bake, keys reduced", Run(Scene, Folder / ("reduced_" + Engine + ".glb"), Reduced));
        qrnconv::TExportOptions Every = Reduced;
        Every.Bake.Reduce = false;
        Print("bake, every key", Run(Scene, Folder / ("every_" + Engine + ".glb"), Every));
    }
    if (Keep.empty()) fs::remove_all(Folder);
    ReductionAlone(Boxes, Steps);
    return 0;
}
