// SPDX-License-Identifier: MIT
// Boxes that all start at one point: every pair of them touches, so an
// engine left to itself makes contacts quadratic in their number. For each
// engine and count, in a fresh process: the programs' start-up on the scene
// (load, world, the first step) and further steps through the back-end,
// their times, the process's peak resident memory, and how the run ended
// (the notice of a limit the engine reached, an error, or a crash).
//
//   crowd_bench [--engine ode|newton] [--boxes N]... [--steps K]
//
// By default: both engines, 1,000 boxes, 2 steps after the start-up.

#include "app/Engines.h"
#include "app/Simulation.h"
#include "loader/GLFileQRN.h"
#include "platform/scene/BaseMesh.h"
#include "platform/scene/MaterialLibrary.h"
#include "tests/support/SceneBuilder.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct TFigures {
    bool Ok = false;
    double StartUpSeconds = 0;
    double StepSeconds = 0; // per step after the start-up
    double PeakMB = 0;
    char Message[240] = {}; // the notice or the error, cut short
};

std::string SceneFile(int Boxes) {
    testsupport::TSceneSpec Spec;
    Spec.Bodies.push_back({"World"});
    Spec.Geoms.push_back({0, {40, 40, 1}});
    for (int I = 0; I < Boxes; ++I) {
        Spec.Bodies.push_back({"Box", {0, 0, 5}});
        Spec.Geoms.push_back({I + 1});
    }
    char Name[] = "/tmp/crowd_bench_XXXXXX.qrn";
    const int Fd = mkstemps(Name, 4);
    if (Fd < 0) return {};
    close(Fd);
    const qrnwriter::TByteVector Bytes = testsupport::BuildScene(Spec);
    qrnwriter::WriteFile(Name, Bytes);
    return Name;
}

void Copy(char (&To)[240], const std::string& Text) {
    std::snprintf(To, sizeof To, "%s", Text.c_str());
}

// The run itself, in the child process.
TFigures Run(const std::string& Engine, const std::string& File, int Steps) {
    TFigures F;
    GLFileQRN::Initialization();
    tumbler::TGLMaterialLibrary Library;
    tumbler::TGLFreeForm GLFreeForm1;
    GLFreeForm1.MaterialLibrary = &Library;
    tumbler::TGLDummyCube DCODE1;
    const auto BackEnd = Unit1::MakeBackEnd(Engine);
    using TClock = std::chrono::steady_clock;
    try {
        const auto Start = TClock::now();
        Unit1::StartUp(GLFreeForm1, DCODE1, *BackEnd, File, nullptr);
        const auto Started = TClock::now();
        for (int K = 0; K < Steps; ++K)
            BackEnd->Step();
        F.StartUpSeconds = std::chrono::duration<double>(Started - Start).count();
        F.StepSeconds =
            Steps > 0 ? std::chrono::duration<double>(TClock::now() - Started).count() / Steps : 0;
        F.Ok = true;
        Copy(F.Message, BackEnd->TakeNotice());
    } catch (const std::exception& E) {
        Copy(F.Message, E.what());
    }
    rusage Usage{};
    getrusage(RUSAGE_SELF, &Usage);
    F.PeakMB = static_cast<double>(Usage.ru_maxrss) / 1024.0;
    return F;
}

// Run in a fresh child process; a crash is reported in Message.
TFigures InChild(const std::string& Engine, const std::string& File, int Steps) {
    int Pipe[2];
    TFigures F;
    if (pipe(Pipe) != 0) return F;
    std::fflush(nullptr);
    const pid_t Child = fork();
    if (Child == 0) {
        close(Pipe[0]);
        const TFigures Out = Run(Engine, File, Steps);
        const ssize_t Written = write(Pipe[1], &Out, sizeof Out);
        _exit(Written == static_cast<ssize_t>(sizeof Out) ? 0 : 1);
    }
    close(Pipe[1]);
    const bool Read = Child > 0 && read(Pipe[0], &F, sizeof F) == static_cast<ssize_t>(sizeof F);
    close(Pipe[0]);
    int Status = 0;
    if (Child > 0) waitpid(Child, &Status, 0);
    if (!Read) {
        F = {};
        if (WIFSIGNALED(Status))
            Copy(F.Message, std::string("crashed: ") + strsignal(WTERMSIG(Status)));
        else
            Copy(F.Message, "ended without figures");
    }
    return F;
}

} // namespace

int main(int Argc, char** Argv) {
    std::vector<std::string> Engines;
    std::vector<int> Counts;
    int Steps = 2;
    for (int I = 1; I < Argc; ++I) {
        const std::string A = Argv[I];
        if (A == "--engine" && I + 1 < Argc) {
            Engines.push_back(Argv[++I]);
        } else if (A == "--boxes" && I + 1 < Argc) {
            Counts.push_back(std::atoi(Argv[++I]));
        } else if (A == "--steps" && I + 1 < Argc) {
            Steps = std::atoi(Argv[++I]);
        } else {
            std::fprintf(stderr, "usage: crowd_bench [--engine ode|newton] [--boxes N]... [--steps K]\n");
            return 2;
        }
    }
    if (Engines.empty()) Engines = Unit1::EngineNames();
    if (Counts.empty()) Counts = {1000};
    for (const int N : Counts) {
        if (N < 1 || N > 1000000) {
            std::fprintf(stderr, "crowd_bench: --boxes takes 1 to 1,000,000\n");
            return 2;
        }
    }

    std::printf("boxes at one point above a ground; start-up = load, world and the first step\n");
    std::printf("%-7s %7s %12s %12s %9s  %s\n", "engine", "boxes", "start-up s", "per step s", "peak MB",
                "outcome");
    for (const int N : Counts) {
        const std::string File = SceneFile(N);
        if (File.empty()) return 1;
        for (const std::string& Engine : Engines) {
            const TFigures F = InChild(Engine, File, Steps);
            if (F.Ok)
                std::printf("%-7s %7d %12.3f %12.3f %9.1f  %s\n", Engine.c_str(), N, F.StartUpSeconds,
                            F.StepSeconds, F.PeakMB, F.Message[0] ? F.Message : "ok");
            else
                std::printf("%-7s %7d %12s %12s %9.1f  failed: %s\n", Engine.c_str(), N, "-", "-", F.PeakMB,
                            F.Message);
            std::fflush(stdout);
        }
        std::remove(File.c_str());
    }
    return 0;
}
