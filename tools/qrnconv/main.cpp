// SPDX-License-Identifier: MIT
// qrnconv: brings models into `qrn` scenes and takes them out again.
// See QrnConv.h and the README.

#include "tools/qrnconv/QrnConv.h"

#include <iostream>
#include <unistd.h>

// ODE's box geometries stay allocated until the process ends (the space does
// not free them, nothing else does), so a leak checker is told to pass over
// what ODE allocated. Without one this function is never called.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libode.so\n";
}

int main(int Argc, char** Argv) {
    std::vector<std::string> Args(Argv + 1, Argv + Argc);
    return qrnconv::RunQrnConv(Args, std::cout, std::cerr, ::isatty(2) == 1);
}
