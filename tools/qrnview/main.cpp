// SPDX-License-Identifier: MIT
// qrnview: the viewer and physics sandbox for `qrn` scenes.
//
//   qrnview [--engine ode|newton] [--overlay LIST] [FILE]
//   qrnview FILE --screenshot OUT.png [--engine E] [--steps N] [--frame K]
//           [--size WxH] [--overlay LIST]
//   qrnview FILE --window-screenshot OUT.png [...]
//   qrnview FILE --record OUT.mp4|OUT.webm|OUT.gif --steps N [--fps F]
//           [--time window|engine] [--engine E] [--size WxH] [--frame K]
//           [--overlay LIST]
//   (--screenshot and --record also take --offscreen)
//
// Without FILE it opens ode_world_01.qrn from the current directory when
// there is one. --screenshot renders the view offscreen (no window is shown)
// after N steps at skeleton frame K and writes a PNG; --window-screenshot
// shows the window and writes a picture of all of it. --record renders the
// run of N steps offscreen into a video, F frames (default 50) a second of
// the window's clock (or of the engine's time), with progress on standard
// error when that is a terminal. --screenshot and --record draw through EGL
// (no display needed) when there is no display or with --offscreen, else
// through the display's OpenGL: the same pixels. All exit with 0, or with 1 and the failure
// (a load, a missing video encoder, a file not written) on standard error;
// 2 is a usage error.

#include "app/Engines.h"
#include "app/Simulation.h"
#include "loader/GLFileQRN.h"
#include "platform/Beep.h"
#include "platform/qt/ApplicationIcon.h"
#include "platform/qt/DisplayCheck.h"
#include "tools/cli/CommandLine.h"
#include "tools/cli/Version.h"
#include "tools/qrnview/PngFile.h"
#include "tools/qrnview/SandboxPictures.h"
#include "tools/qrnview/VideoEncoder.h"
#include "tools/qrnview/ViewerWindow.h"

#include <QApplication>
#include <QFileInfo>
#include <QTimer>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

// ODE's box geometries stay allocated until the process ends; a leak checker
// is told to pass over what ODE allocated.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libode.so\n";
}

namespace {

struct TOptions {
    std::string Engine;
    std::string File;
    std::string Screenshot;
    std::string WindowScreenshot;
    std::string Record;
    bool Offscreen = false;
    int Fps = 50;
    bool FpsGiven = false;
    qrnview::TRecordClock Clock = qrnview::TRecordClock::Window;
    bool ClockGiven = false;
    bool StepsGiven = false;
    long long Steps = 0;
    long long Frame = -1;
    int Width = 800, Height = 600;
    std::vector<qrnview::TOverlay> Overlays;
};

constexpr const char* kUsage =
    "Usage: qrnview [--engine ode|newton] [--overlay LIST] [FILE]\n"
    "       qrnview FILE --screenshot OUT.png [--engine ode|newton] [--steps N] [--frame K]\n"
    "               [--size WxH] [--overlay LIST]\n"
    "       qrnview FILE --window-screenshot OUT.png [same options]\n"
    "       qrnview FILE --record OUT.mp4|OUT.webm|OUT.gif --steps N [--fps F]\n"
    "               [--time window|engine] [--engine ode|newton] [--size WxH] [--frame K]\n"
    "               [--overlay LIST]\n"
    "       (--screenshot and --record also take --offscreen)\n"
    "Views the qrn scene FILE (without FILE, ode_world_01.qrn in the current directory when\n"
    "there is one) and runs its physics with either engine of the programs.\n"
    "\n"
    "Options:\n"
    "  --engine NAME                ode or newton: the engine that builds and steps the world\n"
    "                               (default: the one chosen last, else ode)\n"
    "  --overlay LIST               overlays to show, comma-separated from collision, axes,\n"
    "                               grid, unlinked\n"
    "  --screenshot OUT.png         render the view offscreen (no window), write it and exit\n"
    "  --window-screenshot OUT.png  show the window, write a picture of all of it and exit\n"
    "  --record OUT                 record the run offscreen (no window) into a video and\n"
    "                               exit: OUT.mp4 (H.264), OUT.webm (VP9) or OUT.gif\n"
    "  --steps N                    with a screenshot: the steps taken first (default 0);\n"
    "                               with --record: the steps recorded (required)\n"
    "  --fps F                      with --record: frames per second of the clock (default 50;\n"
    "                               1 to 1000, at most 100 for a GIF)\n"
    "  --time window|engine         with --record: the clock frames are taken by: the window's\n"
    "                               (the engine's clock increment a step; default) or the\n"
    "                               engine's time (0.02 s a step)\n"
    "  --frame K                    with a screenshot or --record: the skeleton frame shown\n"
    "  --size WxH                   with a screenshot or --record: its size (default 800x600)\n"
    "  --offscreen                  with --screenshot or --record: draw through EGL, as without\n"
    "                               a display, not through the display's OpenGL\n"
    "  -h, --help                   print this text and exit\n"
    "  --version                    print the name and version and exit\n"
    "Exit status: 0 done, 1 FILE did not load, the video's encoder is missing, or the picture\n"
    "or video was not written, 2 usage error.\n";

[[noreturn]] void UsageError(const std::string& Message) {
    std::cerr << cli::UsageErrorText("qrnview", Message, kUsage);
    std::exit(cli::kUsageErrorStatus);
}

// The arguments as the bytes they are: file names go to the file system as
// given, whatever their encoding.
TOptions ParseArguments(const std::vector<std::string>& Arguments) {
    TOptions O;
    bool HaveFile = false;
    for (size_t I = 1; I < Arguments.size(); ++I) {
        const std::string Arg = Arguments[I];
        auto Value = [&]() -> std::string {
            if (I + 1 >= Arguments.size()) UsageError(Arg + " needs a value");
            return Arguments[++I];
        };
        if (cli::StandardOption(Arg) == cli::TStandardOption::Help) {
            std::cout << kUsage;
            std::exit(0);
        } else if (cli::StandardOption(Arg) == cli::TStandardOption::Version) {
            std::cout << cli::VersionText("qrnview");
            std::exit(0);
        } else if (Arg == "--engine") {
            O.Engine = Value();
            if (!Unit1::IsEngineName(O.Engine)) UsageError("unknown engine \"" + O.Engine + "\"");
        } else if (Arg == "--screenshot") {
            O.Screenshot = Value();
        } else if (Arg == "--window-screenshot") {
            O.WindowScreenshot = Value();
        } else if (Arg == "--record") {
            O.Record = Value();
            if (!qrnview::ContainerOf(O.Record))
                UsageError("cannot tell the video format of \"" + O.Record +
                           "\": its name must end in .mp4, .webm "
                           "or .gif");
        } else if (Arg == "--offscreen") {
            O.Offscreen = true;
        } else if (Arg == "--fps") {
            const auto Fps = cli::ParseWhole(Value(), 1, 1000);
            if (!Fps) UsageError("--fps needs a whole number from 1 to 1000");
            O.Fps = static_cast<int>(*Fps);
            O.FpsGiven = true;
        } else if (Arg == "--time") {
            const std::string Clock = Value();
            if (Clock == "window")
                O.Clock = qrnview::TRecordClock::Window;
            else if (Clock == "engine")
                O.Clock = qrnview::TRecordClock::Engine;
            else
                UsageError("--time is window or engine");
            O.ClockGiven = true;
        } else if (Arg == "--steps") {
            const auto Steps = cli::ParseWhole(Value(), 0, cli::kMaxSteps);
            if (!Steps)
                UsageError("--steps needs a whole number from 0 to " + std::to_string(cli::kMaxSteps));
            O.Steps = *Steps;
            O.StepsGiven = true;
        } else if (Arg == "--frame") {
            const auto Frame = cli::ParseWhole(Value(), 0, INT32_MAX);
            if (!Frame) UsageError("--frame needs a whole number from 0");
            O.Frame = *Frame;
        } else if (Arg == "--size") {
            const auto Size = cli::ParseSize(Value(), 8192);
            if (!Size) UsageError("--size needs WIDTHxHEIGHT, each from 1 to 8192");
            O.Width = Size->Width;
            O.Height = Size->Height;
        } else if (Arg == "--overlay") {
            for (const QString& Name : QString::fromStdString(Value()).split(',', Qt::SkipEmptyParts)) {
                if (Name == "collision")
                    O.Overlays.push_back(qrnview::TOverlay::Collision);
                else if (Name == "axes")
                    O.Overlays.push_back(qrnview::TOverlay::Axes);
                else if (Name == "grid")
                    O.Overlays.push_back(qrnview::TOverlay::Grid);
                else if (Name == "unlinked")
                    O.Overlays.push_back(qrnview::TOverlay::Unlinked);
                else
                    UsageError("unknown overlay \"" + Name.toStdString() + "\"");
            }
        } else if (Arg.size() > 1 && Arg[0] == '-') {
            UsageError("unknown option " + Arg);
        } else {
            if (HaveFile) UsageError("only one FILE may be given");
            O.File = Arg;
            HaveFile = true;
        }
    }
    if ((!O.Screenshot.empty() || !O.WindowScreenshot.empty()) && !HaveFile)
        UsageError("a screenshot needs FILE");
    if (!O.Record.empty()) {
        if (!O.Screenshot.empty() || !O.WindowScreenshot.empty())
            UsageError("--record and a screenshot cannot be asked for at once");
        if (!HaveFile) UsageError("a recording needs FILE");
        if (!O.StepsGiven) UsageError("a recording needs --steps N: how many steps it records");
        // A GIF's frame delays are whole hundredths of a second.
        if (*qrnview::ContainerOf(O.Record) == qrnview::TVideoContainer::Gif && O.Fps > 100)
            UsageError("a GIF plays at most 100 frames per second (--fps)");
        if (qrnview::NeedsEvenSize(*qrnview::ContainerOf(O.Record)) &&
            (O.Width % 2 != 0 || O.Height % 2 != 0))
            UsageError("an " + std::string(qrnview::MuxerName(*qrnview::ContainerOf(O.Record))) +
                       " video needs an even width and height (--size)");
    } else if (O.FpsGiven || O.ClockGiven) {
        UsageError("--fps and --time go with --record");
    }
    if (O.Offscreen && O.Screenshot.empty() && O.Record.empty())
        UsageError("--offscreen goes with --screenshot or --record");
    return O;
}

void DesktopBeep() {
    QApplication::beep();
}

// Records O.Steps steps of the opened world into O.Record; the exit status.
int Record(qrnview::TSandbox& Sandbox, const TOptions& O) {
    qrnview::TVideoSettings Video;
    Video.FileName = O.Record;
    Video.Width = O.Width;
    Video.Height = O.Height;
    Video.Fps = O.Fps;
    try {
        const qrnview::TRecorder& Recorder = qrnview::StartVideo(Sandbox, Video, O.Clock);
        // Progress only for a person watching: a terminal, never a log. One
        // line, redrawn in place and cleared at the end, as qrnconv does.
        const bool Progress = ::isatty(STDERR_FILENO) == 1;
        auto LastShown = std::chrono::steady_clock::now();
        for (long long I = 1; I <= O.Steps && Sandbox.Recording(); ++I) {
            Sandbox.Step();
            if (Progress && (std::chrono::steady_clock::now() - LastShown > std::chrono::milliseconds(200) ||
                             I == O.Steps)) {
                LastShown = std::chrono::steady_clock::now();
                std::fprintf(stderr, "\rqrnview: step %lld of %lld, %lld frames\x1b[K", I, O.Steps,
                             Recorder.Frames());
                std::fflush(stderr);
            }
        }
        if (Progress) std::fprintf(stderr, "\r\x1b[K");
        Sandbox.StopRecording();
    } catch (const std::exception& E) {
        if (::isatty(STDERR_FILENO) == 1) std::fprintf(stderr, "\r\x1b[K");
        std::cerr << "qrnview: could not record " << O.Record << ": " << E.what() << "\n";
        return 1;
    }
    if (!Sandbox.LastError().empty()) {
        // The engine failed in a step, or the recording stopped: the video
        // holds the run up to there, or nothing.
        std::cerr << "qrnview: " << Sandbox.LastError() << "\n";
        return 1;
    }
    return 0;
}

// --screenshot and --record: a sandbox drawn offscreen, no window. The exit
// status.
int RunScripted(const TOptions& O) {
    tumbler::TGLCadencer Clock; // never enabled: every step is taken here
    qrnview::TSandbox Sandbox(Clock, Unit1::MakeBackEnd);
    if (!O.Engine.empty()) Sandbox.SetEngine(O.Engine);
    for (qrnview::TOverlay Overlay : O.Overlays)
        Sandbox.SetOverlay(Overlay, true);
    if (!Sandbox.Open(QString::fromStdString(O.File))) {
        std::cerr << "qrnview: " << Sandbox.LastError() << "\n";
        return 1;
    }
    if (!O.Record.empty()) {
        if (O.Frame >= 0) Sandbox.SetAnimationFrame(static_cast<int>(O.Frame));
        return Record(Sandbox, O);
    }
    for (long long I = 0; I < O.Steps; ++I)
        Sandbox.Step();
    if (O.Frame >= 0) Sandbox.SetAnimationFrame(static_cast<int>(O.Frame));
    QImage Image;
    try {
        Image = qrnview::RenderPicture(Sandbox, O.Width, O.Height);
    } catch (const std::exception& E) {
        std::cerr << "qrnview: could not draw " << O.Screenshot << ": " << E.what() << "\n";
        return 1;
    }
    try {
        qrnview::WritePngFile(Image, O.Screenshot, O.File);
    } catch (const std::exception& E) {
        std::cerr << "qrnview: could not write " << O.Screenshot << ": " << E.what() << "\n";
        return 1;
    }
    return 0;
}

} // namespace

int main(int Argc, char** Argv) {
    // The command line is read before the application connects to a display,
    // so --help, --version and usage errors answer without one.
    const TOptions O = ParseArguments(std::vector<std::string>(Argv, Argv + Argc));
    qrnview::QuietVideoLibraries();
    if (!O.Record.empty()) {
        // Before anything is loaded or drawn.
        const std::string Missing = qrnview::MissingEncoder(*qrnview::ContainerOf(O.Record));
        if (!Missing.empty()) {
            std::cerr << "qrnview: cannot record " << O.Record << ": " << Missing << "\n";
            return 1;
        }
    }
    // Without a display Qt would abort. A window needs one: one line says
    // what is missing. Pictures and videos are drawn offscreen, through EGL,
    // with Qt on its offscreen platform.
    const bool Headless = !O.Screenshot.empty() || !O.Record.empty();
    const tumbler::TDisplayProbe Display(Argc, Argv); // open until Qt has connected
    const std::string Missing = Display.Missing();
    if (!Missing.empty() && !Headless) {
        std::cerr << tumbler::NoDisplayText("qrnview", Missing);
        return 1;
    }
    const bool QtOffscreen = Headless && (O.Offscreen || !Missing.empty());
    if (QtOffscreen) tumbler::SilenceQtWarnings();
    tumbler::TOffscreenArguments OffscreenArguments(Argc, Argv);
    QApplication Application(QtOffscreen ? OffscreenArguments.Argc() : Argc,
                             QtOffscreen ? OffscreenArguments.Argv() : Argv);
    QApplication::setApplicationName(QStringLiteral("qrnview"));
    // Every window's icon, and the desktop entry the desktop matches them to.
    QApplication::setWindowIcon(tumbler::ApplicationIcon());
    QGuiApplication::setDesktopFileName(QStringLiteral("qrnview"));
    if (!Headless) tumbler::SetBeepSink(&DesktopBeep);
    GLFileQRN::Initialization();

    if (Headless) return RunScripted(O);

    int ExitCode = 0;
    {
        // A scripted window neither reads nor changes the user's settings.
        qrnview::TViewerWindow Window({}, O.WindowScreenshot.empty());
        if (!O.Engine.empty()) Window.SetEngine(O.Engine);
        for (qrnview::TOverlay Overlay : O.Overlays)
            Window.Sandbox().SetOverlay(Overlay, true);
        std::string File = O.File;
        if (File.empty() && QFileInfo::exists(QString::fromUtf8(Unit1::kSceneFileName)))
            File = Unit1::kSceneFileName;
        if (!O.WindowScreenshot.empty()) {
            if (!Window.OpenFile(QString::fromStdString(File))) {
                std::cerr << "qrnview: " << Window.LastError().toStdString() << "\n";
                return 1;
            }
            for (long long I = 0; I < O.Steps; ++I)
                Window.Sandbox().Step();
            if (O.Frame >= 0) Window.Sandbox().SetAnimationFrame(static_cast<int>(O.Frame));
        }
        if (!O.WindowScreenshot.empty()) Window.resize(O.Width, O.Height);
        Window.show();
        if (!O.WindowScreenshot.empty()) {
            QTimer::singleShot(700, &Window, [&] {
                try {
                    qrnview::WritePngFile(Window.grab().toImage(), O.WindowScreenshot, File);
                } catch (const std::exception& E) {
                    std::cerr << "qrnview: could not write " << O.WindowScreenshot << ": " << E.what()
                              << "\n";
                    ExitCode = 1;
                }
                QApplication::quit();
            });
        } else if (!File.empty()) {
            Window.OpenFile(QString::fromStdString(File));
        }
        const int LoopCode = QApplication::exec();
        if (ExitCode == 0) ExitCode = LoopCode;
    }
    return ExitCode;
}
