// SPDX-License-Identifier: MIT
#pragma once
// What a load produced, as the readable summary that `qrninfo` prints without
// --json: outcome, report globals, counts and names, and the physics tables.

#include "tools/qrninfo/JsonReport.h"

#include <ostream>

namespace qrninfo {

// Writes the summary of Outcome and of what the load left in Mesh and in the
// loader globals to Out. Floats are written as FloatJson writes them.
void WriteTextReport(std::ostream& Out, const TLoadOutcome& Outcome, const tumbler::TGLBaseMesh& Mesh);

} // namespace qrninfo
