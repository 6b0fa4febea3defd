// SPDX-License-Identifier: MIT
#include "loader/UQuarnUtilsA1.h"

namespace UQuarnUtilsA1 {

bool InRange(int32_t Value, int32_t Low, int32_t High) {
    return Low <= Value && Value <= High;
}

} // namespace UQuarnUtilsA1
