// qrnview: the viewer and physics sandbox for `qrn` scenes.
//
//   qrnview [--engine ode|newton] [--overlay LIST] [FILE]
//   qrnview FILE --screenshot OUT.png [--engine E] [--steps N] [--frame K]
//           [--size WxH] [--overlay LIST]
//   qrnview FILE --window-screenshot OUT.png [...]
//
// Without FILE it opens ode_world_01.qrn from the current directory when
// there is one. --screenshot renders the view offscreen (no window is shown)
// after N steps at skeleton frame K and writes a PNG; --window-screenshot
// shows the window and writes a picture of all of it. Both exit with 0, or
// with 1 and the load failure on standard error; 2 is a usage error.

#include "app/Engines.h"
#include "app/Simulation.h"
#include "loader/GLFileQRN.h"
#include "platform/Beep.h"
#include "tools/cli/CommandLine.h"
#include "tools/qrnview/ViewerWindow.h"

#include <QApplication>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>
#include <iostream>
#include <string>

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
    long long Steps = 0;
    long long Frame = -1;
    int Width = 800, Height = 600;
    std::vector<qrnview::TOverlay> Overlays;
};

constexpr const char* kUsage =
    "usage: qrnview [--engine ENGINE] [--overlay LIST] [FILE]\n"
    "       qrnview FILE --screenshot OUT.png [--engine ENGINE] [--steps N] [--frame K] [--size WxH]\n"
    "               [--overlay LIST]\n"
    "       qrnview FILE --window-screenshot OUT.png [same options]\n"
    "LIST: comma-separated from collision, axes, grid, unlinked.\n";

[[noreturn]] void UsageError(const std::string& Message) {
    std::cerr << cli::UsageErrorText("qrnview", Message, kUsage);
    std::exit(2);
}

TOptions ParseArguments(const QStringList& Arguments) {
    TOptions O;
    bool HaveFile = false;
    for (int I = 1; I < Arguments.size(); ++I) {
        const std::string Arg = Arguments[I].toStdString();
        auto Value = [&]() -> std::string {
            if (I + 1 >= Arguments.size()) UsageError(Arg + " needs a value");
            return Arguments[++I].toStdString();
        };
        if (Arg == "--help" || Arg == "-h") {
            std::cout << kUsage;
            std::exit(0);
        } else if (Arg == "--engine") {
            O.Engine = Value();
            if (!Unit1::IsEngineName(O.Engine)) UsageError("unknown engine \"" + O.Engine + "\"");
        } else if (Arg == "--screenshot") {
            O.Screenshot = Value();
        } else if (Arg == "--window-screenshot") {
            O.WindowScreenshot = Value();
        } else if (Arg == "--steps") {
            const auto Steps = cli::ParseWhole(Value(), 0, cli::kMaxSteps);
            if (!Steps)
                UsageError("--steps needs a whole number from 0 to " + std::to_string(cli::kMaxSteps));
            O.Steps = *Steps;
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
    return O;
}

void DesktopBeep() {
    QApplication::beep();
}

} // namespace

int main(int Argc, char** Argv) {
    // The command line is read before the application connects to a display,
    // so --help and usage errors answer without one.
    QStringList Arguments;
    for (int I = 0; I < Argc; ++I)
        Arguments << QString::fromLocal8Bit(Argv[I]);
    const TOptions O = ParseArguments(Arguments);
    QApplication Application(Argc, Argv);
    QApplication::setApplicationName(QStringLiteral("qrnview"));
    const bool Headless = !O.Screenshot.empty();
    if (!Headless) tumbler::SetBeepSink(&DesktopBeep);
    GLFileQRN::Initialization();

    int ExitCode = 0;
    {
        // Scripted runs neither read nor change the user's settings.
        const bool Scripted = Headless || !O.WindowScreenshot.empty();
        qrnview::TViewerWindow Window({}, !Scripted);
        if (!O.Engine.empty()) Window.SetEngine(O.Engine);
        for (qrnview::TOverlay Overlay : O.Overlays)
            Window.SetOverlay(Overlay, true);
        std::string File = O.File;
        if (File.empty() && QFileInfo::exists(QString::fromUtf8(Unit1::kSceneFileName)))
            File = Unit1::kSceneFileName;
        if (Scripted) {
            if (!Window.OpenFile(QString::fromStdString(File))) {
                std::cerr << "qrnview: " << Window.LastError().toStdString() << "\n";
                return 1;
            }
            for (long long I = 0; I < O.Steps; ++I)
                Window.StepOnce();
            if (O.Frame >= 0) Window.SetAnimationFrame(static_cast<int>(O.Frame));
        }
        if (Headless) {
            const QImage Image = Window.RenderImage(O.Width, O.Height);
            if (Image.isNull() || !Image.save(QString::fromStdString(O.Screenshot), "PNG")) {
                std::cerr << "qrnview: could not write " << O.Screenshot << "\n";
                return 1;
            }
            return 0;
        }
        if (!O.WindowScreenshot.empty()) Window.resize(O.Width, O.Height);
        Window.show();
        if (!O.WindowScreenshot.empty()) {
            QTimer::singleShot(700, &Window, [&] {
                if (!Window.grab().save(QString::fromStdString(O.WindowScreenshot), "PNG")) {
                    std::cerr << "qrnview: could not write " << O.WindowScreenshot << "\n";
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
