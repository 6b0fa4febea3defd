// SPDX-License-Identifier: MIT
#include "app/ProgramMain.h"

#include "app/Unit1.h"
#include "loader/GLFileQRN.h"
#include "platform/Beep.h"
#include "platform/qt/ApplicationIcon.h"
#include "platform/qt/DisplayCheck.h"

#include <QApplication>

#include <cstdio>
#include <string>

namespace Unit1 {

namespace {
void DesktopBeep() {
    QApplication::beep();
}
} // namespace

int RunMainWindow(int Argc, char** Argv, const char* Title, TBackEnd& BackEnd,
                  const TArgumentCheck& CheckArguments) {
    // Without a display Qt would abort: it starts on its offscreen platform
    // instead, so that it still takes its own options and the rest is
    // checked as always, and then the program says what is missing.
    const tumbler::TDisplayProbe Display(Argc, Argv);
    const std::string Missing = Display.Missing();
    tumbler::TOffscreenArguments Offscreen(Argc, Argv);
    int& QtArgc = Missing.empty() ? Argc : Offscreen.Argc();
    char** QtArgv = Missing.empty() ? Argv : Offscreen.Argv();
    if (!Missing.empty()) tumbler::SilenceQtWarnings();
    // Takes its own options out of QtArgc and QtArgv.
    QApplication Application(QtArgc, QtArgv);
    if (const std::optional<int> Status = CheckArguments(QtArgc, QtArgv)) return *Status;
    if (!Missing.empty()) {
        std::fputs(tumbler::NoDisplayText(Title, Missing).c_str(), stderr);
        return 1;
    }
    // The title of error message boxes. No display name is set, so window
    // captions stay exactly what the form sets.
    QApplication::setApplicationName(QString::fromUtf8(Title));
    // Every window's icon, and the desktop entry (Title.desktop) the desktop
    // matches the windows to.
    QApplication::setWindowIcon(tumbler::ApplicationIcon());
    QGuiApplication::setDesktopFileName(QString::fromUtf8(Title));
    tumbler::SetBeepSink(&DesktopBeep);
    // The format is registered before any form exists.
    GLFileQRN::Initialization();

    int ExitCode = 0;
    {
        TForm1 Form1(BackEnd);
        Form1.show();
        ExitCode = QApplication::exec();
    } // FormDestroy: the world goes while the visual copies still exist.
    // A world the engine broke is not destroyed by FormDestroy (it only
    // tears down a live one); Destroy abandons it before the release.
    BackEnd.Destroy();
    BackEnd.Release();
    return ExitCode;
}

} // namespace Unit1
