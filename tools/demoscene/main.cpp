// qrndemo [FILE]: writes the demo scene to FILE (default "ode_world_01.qrn"
// in the current directory) and its texture image next to it.

#include "tools/demoscene/DemoScene.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

namespace {
constexpr const char* kUsage =
    "usage: qrndemo [FILE]\n"
    "Writes the demo scene, a static ground box and a few dozen boxes above it, to FILE\n"
    "(default \"ode_world_01.qrn\" in the current directory) and the texture image\n"
    "qrndemo_crate.png next to it.\n"
    "The programs tumbler_a and tumbler_b load this scene from the folder they start in.\n";
} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string FileName = argc == 2 ? argv[1] : "ode_world_01.qrn";
    try {
        demoscene::WriteDemoScene(FileName);
    } catch (const std::exception& E) {
        std::fprintf(stderr, "qrndemo: %s\n", E.what());
        return 1;
    }
    return 0;
}
