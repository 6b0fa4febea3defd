// SPDX-License-Identifier: MIT
#pragma once
// What a forked child doing risky work on a file from anywhere (an import, a
// thumbnail) shares with its parent: the message it sends up its pipe, and
// the words for the signal that ended it.

#include <string>

namespace cli {

// Writes one message to Fd: the kind byte, the payload's size as 64 bits in
// the host's order (parent and child are one program), then the payload;
// short and interrupted writes are retried. False when the pipe fails.
bool SendChildMessage(int Fd, char Kind, const std::string& Payload);

// How a child ended by Signal is told to the user: "a segmentation fault",
// "its CPU time limit", ...; "a signal" for the others.
const char* ChildSignalName(int Signal);

} // namespace cli
