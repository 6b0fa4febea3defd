// SPDX-License-Identifier: MIT
#pragma once
// Observes the heap requests of a test program: linking the probe
// (AllocationProbe.cpp) replaces the global operator new with one that counts
// what passes through it, so a test can show that a hostile file was refused before any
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
