// SPDX-License-Identifier: MIT
#include "platform/Exceptions.h"

namespace tumbler {

std::string FormatAssertion(const std::string& Message, const std::string& UnitName, int Line) {
    return Message + " (" + UnitName + ", line " + std::to_string(Line) + ")";
}

void RaiseAssertion(const std::string& Message, const std::string& UnitName, int Line) {
    // The full formatted text becomes the exception's what().
    throw EAssertionFailed(FormatAssertion(Message, UnitName, Line));
}

} // namespace tumbler
