// SPDX-License-Identifier: MIT
#include "programs/ProgramCommandLine.h"

#include "tools/cli/CommandLine.h"
#include "tools/cli/Version.h"

#include <cstdio>

namespace programs {

std::string HelpText(const TProgram& Program) {
    const std::string Name = Program.Name;
    return "Usage: " + Name +
           " [--help | --version]\n"
           "Opens the main window on the qrn scene ode_world_01.qrn in the current directory;\n"
           "Start lets its boxes fall and collide, simulated by the " +
           Program.Engine +
           " engine.\n"
           "The options every Qt program takes are taken as well.\n"
           "\n"
           "Options:\n"
           "  -h, --help  print this text and exit\n"
           "  --version   print the name and version and exit\n"
           "Exit status: 0 after the window was closed, 1 no display, 2 usage error.\n";
}

std::optional<int> AnswerHelpOrVersion(int Argc, char** Argv, const TProgram& Program) {
    // Every argument from index 1 on is scanned, so a help or version request anywhere on the line
    // wins over other arguments. The first one found is answered, and 0 is returned.
    for (int I = 1; I < Argc; ++I) {
        switch (cli::StandardOption(Argv[I])) {
        case cli::TStandardOption::Help:
            std::fputs(HelpText(Program).c_str(), stdout);
            return 0;
        case cli::TStandardOption::Version:
            std::fputs(cli::VersionText(Program.Name).c_str(), stdout);
            return 0;
        case cli::TStandardOption::None:
            break;
        }
    }
    // No help or version request: the caller goes on.
    return std::nullopt;
}

Unit1::TArgumentCheck RefuseOtherArguments(const TProgram& Program) {
    // Program is captured by value, so the check stays valid after the caller's TProgram is gone.
    // With no arguments beyond the program name it returns nullopt.
    return [Program](int Argc, char** Argv) -> std::optional<int> {
        if (Argc < 2) return std::nullopt;
        const std::string Argument = Argv[1];
        // Only Argv[1] is reported. A lone "-" is too short to count as an option, so it is called
        // an unexpected argument.
        const std::string Problem =
            Argument.size() > 1 && Argument[0] == '-'
                ? "unknown option " + Argument
                : "unexpected argument " + Argument +
                      " (the scene is always ode_world_01.qrn in the current directory)";
        std::fputs(cli::UsageErrorText(Program.Name, Problem, HelpText(Program)).c_str(), stderr);
        // The usage error goes to stderr, and the returned status ends the program before any
        // window opens.
        return cli::kUsageErrorStatus;
    };
}

} // namespace programs
