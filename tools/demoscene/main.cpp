// qrndemo [FILE]: writes the demo scene to FILE (default "ode_world_01.qrn"
// in the current directory) and its texture image next to it.

#include "tools/demoscene/DemoScene.h"

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char** argv) {
    if (argc > 2) {
        std::fprintf(stderr, "usage: qrndemo [FILE]\n");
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
