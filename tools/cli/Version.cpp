// SPDX-License-Identifier: MIT
#include "tools/cli/Version.h"

// Given to this file alone by the build, so a new version recompiles one file.
#ifndef TUMBLER_VERSION
#error "TUMBLER_VERSION is not defined: the build gives it to this file"
#endif

namespace cli {

std::string_view Version() {
    return TUMBLER_VERSION;
}

std::string VersionText(std::string_view Name) {
    std::string Text(Name);
    Text += ' ';
    Text += Version();
    Text += '\n';
    return Text;
}

} // namespace cli
