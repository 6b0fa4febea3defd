// tumbler_a: the main window with the ODE back-end. Takes no command line and
// reads no settings; the scene file is "ode_world_01.qrn" in the current
// directory.

#include "app/Unit1.h"
#include "app/ode/ODEBackEnd.h"
#include "loader/GLFileQRN.h"
#include "platform/Beep.h"

#include <QApplication>

namespace {
void DesktopBeep() {
    QApplication::beep();
}
} // namespace

int main(int Argc, char** Argv) {
    QApplication Application(Argc, Argv);
    // The title of error message boxes. No display name is set, so window
    // captions stay exactly what the form sets.
    QApplication::setApplicationName(QStringLiteral("tumbler_a"));
    tumbler::SetBeepSink(&DesktopBeep);
    // The format is registered before any form exists.
    GLFileQRN::Initialization();

    Unit1::TODEBackEnd BackEnd;
    int ExitCode = 0;
    {
        Unit1::TForm1 Form1(BackEnd);
        Form1.show();
        ExitCode = QApplication::exec();
    } // FormDestroy: the world goes while the visual copies still exist.
    BackEnd.Release();
    return ExitCode;
}
