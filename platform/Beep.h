// SPDX-License-Identifier: MIT
#pragma once
// The system's warning beep. The loader sounds it for recoverable
// inconsistencies of a model file. Every beep is counted so that tests and
// tools can observe it; a program may install a sink that also sounds the
// desktop bell.

#include <cstdint>

namespace tumbler {

// Sounds the default beep (type 0 is the only kind the system uses): counts it,
// then calls the installed sink, if any.
void MessageBeep(unsigned Type);

// Number of beeps sounded in this process so far.
uint64_t BeepCount();

// Installs the function that makes the beep audible (nullptr: silent). The
// programs install one at start-up, before any load.
using TBeepSink = void (*)();
void SetBeepSink(TBeepSink Sink);

} // namespace tumbler
