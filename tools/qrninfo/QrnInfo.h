// SPDX-License-Identifier: MIT
#pragma once
// The qrninfo command: loads a `qrn` file by name and prints what the load
// produced. main() only hands over its arguments; tests call RunQrnInfo and
// LoadForReport directly.

#include "tools/qrninfo/JsonReport.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace qrninfo {

// Registers the `qrn` format (once), sets GLFileQRN::PhysicsWanted to
// WantPhysics and loads File by name into Mesh. Never raises for a failed
// load: the exception's text goes into the outcome, with the beeps counted.
// With Bytes, the file is read whole first (opened as a load opens it) and
// loaded from those bytes, which a successful load leaves in Bytes: a
// caller that copies the file later (a viewer's Save as) copies what was
// loaded, never the file again by name.
TLoadOutcome LoadForReport(const std::string& File, tumbler::TGLBaseMesh& Mesh, bool WantPhysics,
                           std::vector<uint8_t>* Bytes = nullptr);

// Runs `qrninfo [--actor] [--no-physics] [--json] FILE` with Args (without
// the program name). The report goes to Out, messages to Err. Returns the
// exit status: 0 loaded (or --help, --version), 1 load failed, 2 usage error.
int RunQrnInfo(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err);

} // namespace qrninfo
