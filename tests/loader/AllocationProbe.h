#pragma once
// Observes the heap requests of the loader tests: the test program replaces
// the global operator new (allocation_probe_test.cpp) and counts what passes
// through it, so a test can show that a hostile file was refused before any
// large buffer was asked for.

#include <cstddef>

namespace allocation_probe {

// Forgets what was counted so far.
void Reset();

// Largest single request since the last Reset, in bytes.
size_t LargestRequest();

// Sum of all requests since the last Reset, in bytes.
size_t TotalRequested();

} // namespace allocation_probe
