// SPDX-License-Identifier: MIT
// qrndemo [--pile N] [FILE]: writes the demo scene to FILE (default
// "ode_world_01.qrn" in the current directory) and its texture image next to
// it; with --pile N, a ground and N unit boxes above it instead (N from 0 to
// 100000), for trying the programs under load.

#include "tools/cli/CommandLine.h"
#include "tools/cli/Version.h"
#include "tools/demoscene/DemoScene.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

namespace {
constexpr const char* kUsage =
    "Usage: qrndemo [--pile N] [FILE]\n"
    "Writes the demo scene, a static ground box and a few dozen boxes above it, to FILE\n"
    "(default \"ode_world_01.qrn\" in the current directory) and the texture image\n"
    "qrndemo_crate.png next to it (FILE may not have that name). Each file is written\n"
    "under a temporary name and moved in place when both are written; a symbolic link\n"
    "of either name is replaced, never written through.\n"
    "The programs tumbler_a and tumbler_b load this scene from the folder they start in.\n"
    "\n"
    "Options:\n"
    "  --pile N    a ground and N unit boxes above it instead (N from 0 to 100000),\n"
    "              for trying the programs under load\n"
    "  -h, --help  print this text and exit\n"
    "  --version   print the name and version and exit\n"
    "Exit status: 0 written, 1 writing failed (both files stay as they were), 2 usage error.\n";

int Usage(const std::string& Message) {
    std::fputs(cli::UsageErrorText("qrndemo", Message, kUsage).c_str(), stderr);
    return cli::kUsageErrorStatus;
}
} // namespace

int main(int argc, char** argv) {
    for (int I = 1; I < argc; ++I) {
        switch (cli::StandardOption(argv[I])) {
        case cli::TStandardOption::Help:
            std::fputs(kUsage, stdout);
            return 0;
        case cli::TStandardOption::Version:
            std::fputs(cli::VersionText("qrndemo").c_str(), stdout);
            return 0;
        case cli::TStandardOption::None:
            break;
        }
    }
    int Pile = -1;
    std::string FileName = "ode_world_01.qrn";
    bool HaveFile = false;
    // Options and FILE in any order, as the other tools take them.
    for (int Arg = 1; Arg < argc; ++Arg) {
        if (std::strcmp(argv[Arg], "--pile") == 0) {
            if (Arg + 1 >= argc) return Usage("--pile needs a value");
            const auto N = cli::ParseWhole(argv[++Arg], 0, 100000);
            if (!N) return Usage("--pile needs a whole number from 0 to 100000");
            Pile = static_cast<int>(*N);
        } else if (argv[Arg][0] == '-') {
            // An unknown option is not taken for a file name.
            return Usage(std::string("unknown option ") + argv[Arg]);
        } else if (HaveFile) {
            return Usage("only one FILE may be given");
        } else {
            FileName = argv[Arg];
            HaveFile = true;
        }
    }
    if (demoscene::TextureCollides(FileName))
        return Usage(std::string("the scene cannot be named ") + demoscene::kTextureFileName +
                     ", the name of its texture image");
    try {
        if (Pile >= 0)
            demoscene::WritePileScene(FileName, Pile);
        else
            demoscene::WriteDemoScene(FileName);
    } catch (const std::exception& E) {
        std::fprintf(stderr, "qrndemo: %s\n", E.what());
        return 1;
    }
    return 0;
}
