// SPDX-License-Identifier: MIT
// Linked into the test programs that drive ODE. The tests' own drivers of
// ODE free no box geometries before the process ends, and ODE keeps what a
// step it stopped in on an internal error had allocated, so the leak checker
// is told not to report what ODE allocated.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libode.so\n";
}
