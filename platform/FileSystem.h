// SPDX-License-Identifier: MIT
#pragma once
// File tests the system needs. Relative names resolve against the process's
// current directory.

#include <string>

namespace tumbler {

// True when FileName names an existing regular file (a directory is not one).
bool FileExists(const std::string& FileName);

// The extension of FileName without its dot ("" when there is none); only the
// last path component is looked at.
std::string ExtractFileExt(const std::string& FileName);

// ASCII lower-case copy of Text; other bytes are kept.
std::string AnsiLowerCase(const std::string& Text);

// True when A and B are equal with ASCII letters compared without case.
bool SameText(const std::string& A, const std::string& B);

} // namespace tumbler
