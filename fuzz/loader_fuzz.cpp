// SPDX-License-Identifier: MIT
// libFuzzer target: fuzzinputs::LoadQrn on every input (FuzzInputs.h).

#include "fuzz/FuzzInputs.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    fuzzinputs::LoadQrn(Data, Size);
    return 0;
}
