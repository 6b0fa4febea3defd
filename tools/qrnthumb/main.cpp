// SPDX-License-Identifier: MIT
// qrnthumb: the freedesktop thumbnailer of `qrn` files.
//
//   qrnthumb [-s SIZE] IN OUT.png
//
// Draws the scene IN as the programs' camera shows it before Start, offscreen
// (no display needed), SIZE pixels wide at the programs' viewer proportions,
// and writes OUT.png. The load and the drawing run in a child process under
// limits on memory and time (Thumbnail.h): a file that is not a scene, is
// damaged or hostile gives no thumbnail and exit status 1. 2 is a usage
// error.

#include "tools/cli/CommandLine.h"
#include "tools/cli/Version.h"
#include "tools/qrnthumb/Thumbnail.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr const char* kUsage =
    "Usage: qrnthumb [-s SIZE] IN OUT.png\n"
    "Writes a thumbnail of the qrn scene IN to OUT.png: the scene as tumbler_a and tumbler_b\n"
    "show it before Start, SIZE pixels wide in the proportions of their view. Needs no display\n"
    "(OpenGL through EGL). The thumbnailer file manager use for model/x-qrn files.\n"
    "\n"
    "Options:\n"
    "  -s, --size SIZE  the thumbnail's width, 16 to 2048 (default 256)\n"
    "  -h, --help       print this text and exit\n"
    "  --version        print the name and version and exit\n"
    "Exit status: 0 written, 1 no thumbnail (IN did not load or draw within the limits, OUT not\n"
    "written), 2 usage error.\n";

[[noreturn]] void UsageError(const std::string& Message) {
    std::cerr << cli::UsageErrorText("qrnthumb", Message, kUsage);
    std::exit(cli::kUsageErrorStatus);
}

} // namespace

int main(int Argc, char** Argv) {
    int Size = 256;
    std::vector<std::string> Files;
    for (int I = 1; I < Argc; ++I) {
        const std::string Arg = Argv[I];
        switch (cli::StandardOption(Arg)) {
        case cli::TStandardOption::Help:
            std::cout << kUsage;
            return 0;
        case cli::TStandardOption::Version:
            std::cout << cli::VersionText("qrnthumb");
            return 0;
        case cli::TStandardOption::None:
            break;
        }
        if (Arg == "-s" || Arg == "--size") {
            if (I + 1 >= Argc) UsageError(Arg + " needs a value");
            const auto Value = cli::ParseWhole(Argv[++I], qrnthumb::kMinSize, qrnthumb::kMaxSize);
            if (!Value)
                UsageError(Arg + " needs a whole number from " + std::to_string(qrnthumb::kMinSize) + " to " +
                           std::to_string(qrnthumb::kMaxSize));
            Size = static_cast<int>(*Value);
        } else if (Arg.size() > 1 && Arg[0] == '-') {
            UsageError("unknown option " + Arg);
        } else {
            Files.push_back(Arg);
        }
    }
    if (Files.size() != 2) UsageError("qrnthumb takes IN and OUT.png");
    try {
        qrnthumb::WritePng(qrnthumb::ThumbnailIsolated(Files[0], Size), Files[1]);
    } catch (const qrnthumb::EThumbnailError& E) {
        std::cerr << "qrnthumb: " << E.what() << "\n";
        return 1;
    }
    return 0;
}
