// SPDX-License-Identifier: MIT
#pragma once
// Runs a named case of a benchmark program in a fresh process of the same
// program and reports its wall time and peak resident memory.
//
// A forked child starts with its parent's pages (the files the parent built,
// the heap it freed but kept) and the kernel's peak of a process carries
// them across exec, so each case runs in a new process started from scratch:
// the program re-runs itself as `PROGRAM --case NAME ARGS...`, the case
// measures its own time and high-water mark and prints them for the parent.
// The child runs under an address-space limit, so a blow-up ends as "out of
// memory" instead of taking the machine.
//
// A program calls RunCaseIfAsked first in main: it returns when the program
// was not started as a case.

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace bench {

// Exit statuses of a case: what became of the work.
enum : int { kDone = 0, kRefused = 1, kOutOfMemory = 2, kOther = 3, kCrashed = 4 };

using TCase = std::function<int(const std::vector<std::string>& Args)>;
using TCases = std::map<std::string, TCase>;

struct TCaseResult {
    double Seconds = 0;    // the case's own work in wall time, without the start of the process
    double CpuSeconds = 0; // its processor time (user and system), steadier on a busy machine
    double PeakMB = 0;     // the process's peak resident set
    int Status = kOther;
};

// When argv is `PROGRAM --case NAME ARGS...`, runs Cases[NAME](ARGS) under
// the limit, prints its figures and exits with its status; otherwise returns.
void RunCaseIfAsked(int argc, char** argv, const TCases& Cases);

// Runs case Name with Args in a fresh process of this program.
TCaseResult RunCase(const std::string& Name, const std::vector<std::string>& Args = {});

// "done", "refused", "out of memory", "crashed" or "failed".
const char* StatusText(int Status);

} // namespace bench
