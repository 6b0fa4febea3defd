// SPDX-License-Identifier: MIT
// Recording speed: qrnview's recorder on the demo scene and a 1,000-box
// pile at 640 x 480, into each container (H.264 in MP4, VP9 in WebM, GIF),
// a frame every step (the engine's time at 50 frames a second), under the X
// display's OpenGL (Mesa's llvmpipe under Xvfb), or, without a display or
// with --offscreen, through EGL on Mesa's surfaceless platform. Prints, per scene and
// container: frames recorded per second of wall time, the same run's steps
// without a recording, and where the time went: stepping the world, drawing
// the frame, reading its pixels back, waiting for the encoder (all on the
// GUI thread) and encoding (on the recorder's worker, alongside). The
// encoder is not the bottleneck while the wait stays near zero.
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/release/bench/record_bench [--quick] [--offscreen]
//   build/release/bench/record_bench [--quick]      (no display: EGL)
//
// Not part of the test run; build the release preset for figures.

#include "app/Simulation.h"
#include "loader/GLFileQRN.h"
#include "platform/qt/DisplayCheck.h"
#include "tools/demoscene/DemoScene.h"
#include "tools/qrnview/ViewerWindow.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>

namespace {

double Seconds(std::chrono::steady_clock::time_point Start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

// Seconds for Steps steps of the file in Window without a recording.
double StepsAlone(qrnview::TViewerWindow& Window, const std::string& File, int Steps) {
    Window.OpenFile(QString::fromStdString(File));
    const auto Start = std::chrono::steady_clock::now();
    for (int I = 0; I < Steps; ++I)
        Window.StepOnce();
    return Seconds(Start);
}

} // namespace

int Run(int Argc, char** Argv);

int main(int Argc, char** Argv) {
    try {
        return Run(Argc, Argv);
    } catch (const std::exception& E) {
        std::fprintf(stderr, "record_bench: %s\n", E.what());
        return EXIT_FAILURE;
    }
}

int Run(int Argc, char** Argv) {
    bool Quick = false, Offscreen = false;
    for (int I = 1; I < Argc; ++I) {
        if (std::strcmp(Argv[I], "--quick") == 0) {
            Quick = true;
        } else if (std::strcmp(Argv[I], "--offscreen") == 0) {
            Offscreen = true;
        } else {
            std::fprintf(stderr, "usage: record_bench [--quick] [--offscreen]\n");
            return 2;
        }
    }
    // Qt's offscreen platform makes qrnview's offscreen view draw through EGL.
    const tumbler::TDisplayProbe Display(1, Argv);
    Offscreen = Offscreen || !Display.Missing().empty();
    tumbler::TOffscreenArguments OffscreenArguments(1, Argv);
    int QtArgc = 1;
    QApplication Application(Offscreen ? OffscreenArguments.Argc() : QtArgc,
                             Offscreen ? OffscreenArguments.Argv() : Argv);
    qrnview::QuietVideoLibraries();
    GLFileQRN::Initialization();
    const std::filesystem::path Dir = std::filesystem::temp_directory_path() / "record_bench";
    std::filesystem::create_directories(Dir);
    const std::string Demo = (Dir / "demo.qrn").string(), Pile = (Dir / "pile.qrn").string();
    demoscene::WriteDemoScene(Demo);
    demoscene::WritePileScene(Pile, 1000);

    struct TScene {
        const char* Name;
        std::string File;
        int Steps;
    } Scenes[] = {{"demo scene", Demo, Quick ? 50 : 250}, {"1,000-box pile", Pile, Quick ? 20 : 100}};
    std::printf("640 x 480, ode, a frame a step, drawn through %s; seconds per frame in the split\n",
                Offscreen ? "EGL (surfaceless)" : "the display's OpenGL");
    std::printf("%-15s %-5s %7s %9s %9s | %7s %7s %7s %7s | %7s %8s\n", "scene", "video", "frames",
                "frames/s", "steps/s*", "step", "draw", "read", "wait", "encode", "size kB");
    for (const TScene& S : Scenes) {
        qrnview::TViewerWindow Window({}, false);
        Window.SetEngine("ode");
        const double Alone = StepsAlone(Window, S.File, S.Steps);
        for (const char* Extension : {"mp4", "webm", "gif"}) {
            const std::string Out = (Dir / (std::string("out.") + Extension)).string();
            Window.OpenFile(QString::fromStdString(S.File));
            const auto Start = std::chrono::steady_clock::now();
            Window.StartRecording({Out, 640, 480, 50}, qrnview::TViewerWindow::TRecordClock::Engine);
            for (int I = 0; I < S.Steps; ++I)
                Window.StepOnce();
            const long long Frames = Window.Recording()->Frames();
            const qrnview::TRecorder::TTimes T = Window.StopRecording();
            const double Wall = Seconds(Start);
            // What the GUI thread spent outside the recorder: the steps and
            // the window's own bookkeeping.
            const double Stepping = Wall - T.Draw - T.Read - T.Wait - T.Finish;
            const auto F = static_cast<double>(Frames);
            std::printf("%-15s %-5s %7lld %9.1f %9.1f | %7.4f %7.4f %7.4f %7.4f | %7.4f %8.0f\n", S.Name,
                        Extension, Frames, F / Wall, S.Steps / Alone, Stepping / F, T.Draw / F, T.Read / F,
                        T.Wait / F, T.Encode / F,
                        static_cast<double>(std::filesystem::file_size(Out)) / 1000);
        }
    }
    std::printf("* steps/s: the same steps without a recording (no frames drawn)\n");
    std::filesystem::remove_all(Dir);
    return EXIT_SUCCESS;
}
