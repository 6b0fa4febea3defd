// SPDX-License-Identifier: MIT
// tumbler_a: the main window with the ODE back-end. Reads no settings; the
// scene file is "ode_world_01.qrn" in the current directory. The command
// line has --help and --version, and Qt's own options (ProgramCommandLine.h).

#include "app/ProgramMain.h"
#include "app/ode/ODEBackEnd.h"
#include "programs/ProgramCommandLine.h"

int main(int Argc, char** Argv) {
    const programs::TProgram Program{"tumbler_a", "ODE"};
    if (const auto Status = programs::AnswerHelpOrVersion(Argc, Argv, Program)) return *Status;
    Unit1::TODEBackEnd BackEnd;
    return Unit1::RunMainWindow(Argc, Argv, Program.Name, BackEnd, programs::RefuseOtherArguments(Program));
}
