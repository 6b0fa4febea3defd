// SPDX-License-Identifier: MIT
#pragma once
// The version every program and tool reports, the one the build gives the
// project, and the line --version prints.

#include <string>
#include <string_view>

namespace cli {

// The project's version as the build sets it, e.g. "0.1.0".
std::string_view Version();

// What --version prints: "Name Version" and a line end, e.g. "qrninfo 0.1.0\n".
std::string VersionText(std::string_view Name);

} // namespace cli
