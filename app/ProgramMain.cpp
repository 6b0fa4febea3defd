// SPDX-License-Identifier: MIT
#include "app/ProgramMain.h"

#include "app/Unit1.h"
#include "loader/GLFileQRN.h"
#include "platform/Beep.h"
#include "platform/qt/ApplicationIcon.h"

#include <QApplication>

namespace Unit1 {

namespace {
void DesktopBeep() {
    QApplication::beep();
}
} // namespace

int RunMainWindow(int Argc, char** Argv, const char* Title, TBackEnd& BackEnd,
                  const TArgumentCheck& CheckArguments) {
    // Takes its own options out of Argc and Argv.
    QApplication Application(Argc, Argv);
    if (const std::optional<int> Status = CheckArguments(Argc, Argv)) return *Status;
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
