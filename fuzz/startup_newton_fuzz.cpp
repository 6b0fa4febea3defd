// SPDX-License-Identifier: MIT
// libFuzzer target: fuzzinputs::StartUpNewton on every input (FuzzInputs.h).

#include "fuzz/FuzzInputs.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    fuzzinputs::StartUpNewton(Data, Size);
    return 0;
}
