// SPDX-License-Identifier: MIT
// tumbler_b: the main window with the Newton back-end. Reads no settings;
// the scene file is "ode_world_01.qrn" in the current directory. The command
// line has --help and --version, and Qt's own options (ProgramCommandLine.h).
// The Newton library is linked when the program loads: without it the
// program does not start.

#include "app/ProgramMain.h"
#include "app/newton/NewtonBackEnd.h"
#include "programs/ProgramCommandLine.h"

int main(int Argc, char** Argv) {
    const programs::TProgram Program{"tumbler_b", "Newton"};
    if (const auto Status = programs::AnswerHelpOrVersion(Argc, Argv, Program)) return *Status;
    Unit1::TNewtonBackEnd BackEnd;
    return Unit1::RunMainWindow(Argc, Argv, Program.Name, BackEnd, programs::RefuseOtherArguments(Program));
}
