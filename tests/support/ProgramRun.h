// SPDX-License-Identifier: MIT
#pragma once
// A built program run as a child process from a test, and the numbers of
// the JSON answer qrnsim prints.

#include <string>
#include <vector>

namespace testsupport {

struct TRun {
    int ExitCode = -1;  // -1 when the program could not be run or did not exit
    std::string Output; // standard output
    std::string Error;  // standard error, when the run collects it
};

enum class TCollected { Output, Errors };

// Runs Program with Arguments (already quoted for the shell), standard error
// discarded, and collects its standard output; or, with Errors, the other
// way round (Output then holds what it wrote to standard error).
TRun RunProgram(const std::string& Program, const std::string& Arguments,
                TCollected Collected = TCollected::Output);

// Runs Program (a path, or a name looked up on PATH) with Args, each passed
// as it is without a shell, and collects its standard output and standard
// error. ExitCode is 127 when the program cannot be started.
TRun RunProgramArgs(const std::string& Program, const std::vector<std::string>& Args);

// The numbers of every "matrix" array of qrnsim's JSON answer, in order,
// each read as a float32 from its own digits (a double read first and then
// narrowed could round to a neighbouring float32); NaN where a number does
// not read.
std::vector<std::vector<float>> RawMatrices(const std::string& Text);

} // namespace testsupport
