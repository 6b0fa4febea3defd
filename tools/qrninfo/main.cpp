// SPDX-License-Identifier: MIT
// qrninfo: loads a `qrn` model file through the format registry and prints
// what the load produced (see QrnInfo.h).

#include "tools/qrninfo/QrnInfo.h"

#include <iostream>

int main(int Argc, char** Argv) {
    const std::vector<std::string> Args(Argv + 1, Argv + Argc);
    return qrninfo::RunQrnInfo(Args, std::cout, std::cerr);
}
