// SPDX-License-Identifier: MIT
#include "tools/cli/ChildMessages.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <unistd.h>

namespace cli {

namespace {

// Writes until all Size bytes are out, since a pipe write may take only part of them; a write
// interrupted by a signal is retried, and any other error or a zero-byte write gives false,
// possibly after part of the data has gone.
bool WriteAll(int Fd, const void* Data, size_t Size) {
    const auto* Bytes = static_cast<const char*>(Data);
    size_t Done = 0;
    while (Done < Size) {
        const ssize_t N = ::write(Fd, Bytes + Done, Size - Done);
        if (N < 0 && errno == EINTR) continue;
        if (N <= 0) return false;
        Done += static_cast<size_t>(N);
    }
    return true;
}

} // namespace

bool SendChildMessage(int Fd, char Kind, const std::string& Payload) {
    const uint64_t Size = Payload.size();
    // The && stops at the first failed write, so nothing follows a failed part; an empty payload
    // sends only the 9-byte header.
    return WriteAll(Fd, &Kind, 1) && WriteAll(Fd, &Size, 8) && WriteAll(Fd, Payload.data(), Payload.size());
}

// Any signal not listed, such as SIGTERM, falls to the default "a signal".
const char* ChildSignalName(int Signal) {
    switch (Signal) {
    case SIGSEGV:
        return "a segmentation fault";
    case SIGBUS:
        return "a bus error";
    case SIGABRT:
        return "an abort";
    case SIGFPE:
        return "an arithmetic fault";
    case SIGILL:
        return "an illegal instruction";
    case SIGXCPU:
        return "its CPU time limit";
    case SIGKILL:
        return "a kill";
    default:
        return "a signal";
    }
}

} // namespace cli
