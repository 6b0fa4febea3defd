// SPDX-License-Identifier: MIT
#include "platform/gl/GLFunctions.h"

namespace tumbler {

// Each member is cast from Resolve's result; a null result leaves the member null and appends its
// name, so two misses give a string like "glBegin glEnd".
std::string TGLFunctions::Load(const std::function<void*(const char* Name)>& Resolve) {
    std::string Missing;
#define TUMBLER_GL_RESOLVE(Name, Type)                                                                       \
    Name = reinterpret_cast<decltype(Name)>(Resolve(#Name));                                                 \
    if (!Name) Missing += (Missing.empty() ? "" : " ") + std::string(#Name);
    // Expands once per table entry, so names are resolved and reported in table order.
    TUMBLER_GL_FUNCTIONS(TUMBLER_GL_RESOLVE)
#undef TUMBLER_GL_RESOLVE
    return Missing;
}

} // namespace tumbler
