// SPDX-License-Identifier: MIT
// form_screenshot OUT.png [SCENE_DIR]: opens the main form on the scene in
// SCENE_DIR (by default the demo scene, written into a temporary folder
// that is removed again) with a back-end without engine that shows every
// box at its initial pose, and saves a picture of the whole window. For
// looking at what the form shows, under Xvfb as anywhere. The window needs a
// display: without one it says so and ends with status 1.

#include "app/NoEngineBackEnd.h"
#include "app/Unit1.h"
#include "platform/qt/DisplayCheck.h"
#include "tools/cli/CommandLine.h"
#include "tools/cli/Version.h"
#include "tools/demoscene/DemoScene.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace {

constexpr const char* kUsage =
    "Usage: form_screenshot OUT.png [SCENE_DIR]\n"
    "Opens the main window of tumbler_a and tumbler_b on the scene ode_world_01.qrn in SCENE_DIR\n"
    "(by default the demo scene, in a temporary folder removed afterwards), every box at its\n"
    "starting pose and no engine, and writes a picture of the whole window to OUT.png, then\n"
    "prints its path. Needs a display (under xvfb-run without one).\n"
    "\n"
    "Options:\n"
    "  -h, --help  print this text and exit\n"
    "  --version   print the name and version and exit\n"
    "Exit status: 0 written, 1 no display, the scene folder or the picture could not be used or\n"
    "written, 2 usage error.\n";

[[noreturn]] void UsageError(const std::string& Message) {
    std::cerr << cli::UsageErrorText("form_screenshot", Message, kUsage);
    std::exit(cli::kUsageErrorStatus);
}

// A temporary folder of the demo scene, removed with everything in it when
// the object goes, on every way out of main.
class TDemoFolder {
  public:
    TDemoFolder() {
        std::string Template = (std::filesystem::temp_directory_path() / "form_screenshot_XXXXXX").string();
        if (!::mkdtemp(Template.data())) throw std::runtime_error("cannot make a temporary folder");
        FPath = Template;
        demoscene::WriteDemoScene((FPath / "ode_world_01.qrn").string());
    }
    ~TDemoFolder() {
        std::error_code Ignored;
        std::filesystem::current_path(FPath.parent_path(), Ignored);
        std::filesystem::remove_all(FPath, Ignored);
    }
    TDemoFolder(const TDemoFolder&) = delete;
    TDemoFolder& operator=(const TDemoFolder&) = delete;
    const std::filesystem::path& Path() const { return FPath; }

  private:
    std::filesystem::path FPath;
};

} // namespace

int main(int Argc, char** Argv) {
    std::vector<std::string> Arguments;
    for (int I = 1; I < Argc; ++I) {
        const std::string Arg = Argv[I];
        switch (cli::StandardOption(Arg)) {
        case cli::TStandardOption::Help:
            std::cout << kUsage;
            return 0;
        case cli::TStandardOption::Version:
            std::cout << cli::VersionText("form_screenshot");
            return 0;
        case cli::TStandardOption::None:
            break;
        }
        if (Arg.size() > 1 && Arg[0] == '-') UsageError("unknown option " + Arg);
        Arguments.push_back(Arg);
    }
    if (Arguments.empty() || Arguments.size() > 2)
        UsageError("form_screenshot takes OUT.png and at most one SCENE_DIR");
    // Before anything is written: without a display Qt would abort.
    // The probe's connection stays open until Qt's is made (DisplayCheck.h).
    const tumbler::TDisplayProbe Display(Argc, Argv);
    if (!Display.Missing().empty()) {
        std::cerr << tumbler::NoDisplayText("form_screenshot", Display.Missing());
        return 1;
    }
    const std::filesystem::path Out = std::filesystem::absolute(Arguments[0]);
    std::unique_ptr<TDemoFolder> Demo;
    std::filesystem::path SceneDir;
    try {
        if (Arguments.size() == 2) {
            SceneDir = Arguments[1];
        } else {
            Demo = std::make_unique<TDemoFolder>();
            SceneDir = Demo->Path();
        }
        std::filesystem::current_path(SceneDir);
    } catch (const std::exception& E) {
        std::cerr << "form_screenshot: cannot use the scene folder " << SceneDir << ": " << E.what() << "\n";
        return 1;
    }

    // No options of Qt's are taken: the command line is ours alone.
    int QtArgc = 1;
    QApplication App(QtArgc, Argv);
    Unit1::TNoEngineBackEnd BackEnd;
    int Result = 0;
    {
        Unit1::TForm1 Form(BackEnd, [](QWidget*, const QString& Caption, const QString& Text) {
            std::fprintf(stderr, "message box \"%s\": %s\n", qPrintable(Caption), qPrintable(Text));
        });
        Form.show();
        QTimer::singleShot(700, &Form, [&] {
            if (!Form.grab().save(QString::fromStdString(Out.string()), "PNG")) {
                std::fprintf(stderr, "form_screenshot: could not write %s\n", Out.c_str());
                Result = 1;
            }
            App.quit();
        });
        App.exec();
    }
    BackEnd.Release();
    if (Result == 0) std::printf("%s\n", Out.c_str());
    return Result;
}
