// SPDX-License-Identifier: MIT
#pragma once
// The qrnconv command: models in the common interchange formats into `qrn`
// scenes (import) and `qrn` scenes out to them (export). main() only hands
// over its arguments; tests call RunQrnConv directly.

#include <ostream>
#include <string>
#include <vector>

namespace qrnconv {

// Runs `qrnconv IN OUT [options]` with Args (without the program name). The
// summary (or --json object) goes to Out, messages and warnings to Err;
// progress goes to Err only when Progress is true (the caller's stderr is a
// terminal). Returns the exit status: 0 written (or --help, --version), 1
// the conversion failed (nothing written), 2 usage error.
int RunQrnConv(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err, bool Progress);

} // namespace qrnconv
