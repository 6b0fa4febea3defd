// SPDX-License-Identifier: MIT
// qrnview's window while a box pile steps: frames drawn per second and
// steps taken per second, with the physics on the window's own thread (the
// programs' clock: a frame after each event's steps, however long they
// take) and on a thread of its own (the window draws the latest step at the
// display's rate). Needs an X display (xvfb-run). Prints its figures.
//
//   qrnview_frame_bench [--boxes N] [--seconds S] [--engine ode|newton]

#include "platform/qt/SceneViewer.h"
#include "tools/cli/CommandLine.h"
#include "tools/demoscene/DemoScene.h"
#include "tools/qrnview/ViewerWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

namespace {

double CpuSeconds() {
    rusage Usage{};
    getrusage(RUSAGE_SELF, &Usage);
    return static_cast<double>(Usage.ru_utime.tv_sec + Usage.ru_stime.tv_sec) +
           static_cast<double>(Usage.ru_utime.tv_usec + Usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int Argc, char** Argv) {
    int Boxes = 2000;
    double Seconds = 10;
    std::string Engine = "ode";
    for (int I = 1; I + 1 < Argc; I += 2) {
        const std::string Option = Argv[I], Value = Argv[I + 1];
        if (Option == "--boxes")
            Boxes = static_cast<int>(cli::ParseWhole(Value, 1, 100000).value_or(Boxes));
        else if (Option == "--seconds")
            Seconds = static_cast<double>(cli::ParseWhole(Value, 1, 3600).value_or(10));
        else if (Option == "--engine")
            Engine = Value;
    }
    QApplication Application(Argc, Argv);
    const std::filesystem::path Folder = std::filesystem::temp_directory_path() / "qrnview_frame_bench";
    std::filesystem::create_directories(Folder);
    const std::string Pile = (Folder / "pile.qrn").string();
    demoscene::WritePileScene(Pile, Boxes);

    qrnview::TViewerWindow Window({}, false);
    Window.resize(1100, 720);
    Window.show();
    if (!QTest::qWaitForWindowExposed(&Window) || !Window.SetEngine(Engine) ||
        !Window.OpenFile(QString::fromStdString(Pile))) {
        std::cerr << "qrnview_frame_bench: " << Window.LastError().toStdString() << "\n";
        return 1;
    }
    qrnview::TSandbox& Sandbox = Window.Sandbox();
    std::printf("%d boxes, %s engine, %.0f s each, window %d x %d (view %d x %d)\n", Boxes, Engine.c_str(),
                Seconds, Window.width(), Window.height(), Window.Viewer->width(), Window.Viewer->height());
    std::printf("%-22s %10s %10s %12s %12s %10s\n", "physics on", "frames/s", "steps/s", "sim time/s",
                "longest gap", "CPU s");
    for (const bool Own : {false, true}) {
        // Each run from the pile as loaded.
        Sandbox.Reset();
        Sandbox.RunOnOwnThread(Own);
        const int FramesBefore = Window.Viewer->FrameCount();
        const long long StepsBefore = Sandbox.StepCount();
        const double CpuBefore = CpuSeconds();
        QElapsedTimer Clock;
        Clock.start();
        Sandbox.Start();
        // The longest the event loop went without a turn: what a user feels.
        qint64 Last = 0, Longest = 0;
        while (Clock.elapsed() < static_cast<qint64>(Seconds * 1000)) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            const qint64 Now = Clock.elapsed();
            Longest = std::max(Longest, Now - Last);
            Last = Now;
        }
        Sandbox.Pause();
        const double Wall = static_cast<double>(Clock.elapsed()) / 1000;
        const double Frames = Window.Viewer->FrameCount() - FramesBefore;
        const double Steps = static_cast<double>(Sandbox.StepCount() - StepsBefore);
        std::printf("%-22s %10.1f %10.1f %12.2f %10lld ms %10.1f\n",
                    Own ? "a thread of its own" : "the window's thread", Frames / Wall, Steps / Wall,
                    Steps * qrnview::kEngineStepSeconds / Wall, static_cast<long long>(Longest),
                    CpuSeconds() - CpuBefore);
    }
    std::filesystem::remove_all(Folder);
    return 0;
}
