// SPDX-License-Identifier: MIT
#pragma once
// The command line of the two programs: --help and --version, answered
// before the application object connects to a display, Qt's own options
// (taken by the application object), and nothing else: the scene is always
// "ode_world_01.qrn" in the current directory.

#include "app/ProgramMain.h"

#include <optional>
#include <string>

namespace programs {

struct TProgram {
    const char* Name;   // "tumbler_a"
    const char* Engine; // the engine as the help text names it: "ODE"
};

// What --help prints: "Usage: NAME ..." and what the program does.
std::string HelpText(const TProgram& Program);

// Answers --help or --version wherever it stands in Argv: writes the help
// text or the version line to standard output and returns 0. nullopt when
// neither is given.
std::optional<int> AnswerHelpOrVersion(int Argc, char** Argv, const TProgram& Program);

// The check RunMainWindow makes once Qt took its options: any argument left
// is a usage error ("NAME: problem" and the help text on standard error,
// status 2).
Unit1::TArgumentCheck RefuseOtherArguments(const TProgram& Program);

} // namespace programs
