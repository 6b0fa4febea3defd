// SPDX-License-Identifier: MIT
#include "platform/FileSystem.h"

#include <sys/stat.h>

namespace tumbler {

bool FileExists(const std::string& FileName) {
    struct stat St {};
    // An empty name is refused before stat; only a regular file counts, so a directory or a
    // missing path gives false.
    return !FileName.empty() && ::stat(FileName.c_str(), &St) == 0 && S_ISREG(St.st_mode);
}

std::string ExtractFileExt(const std::string& FileName) {
    const auto Slash = FileName.find_last_of('/');
    const auto Dot = FileName.find_last_of('.');
    // A dot before the last slash belongs to a directory: "a.b/c" gives "", "a/b.tar.gz" gives
    // "gz", "a." gives "".
    if (Dot == std::string::npos || (Slash != std::string::npos && Dot < Slash)) return "";
    return FileName.substr(Dot + 1);
}

namespace {
char AsciiLower(char C) {
    // Only ASCII letters change; every other byte stays as it is.
    return (C >= 'A' && C <= 'Z') ? static_cast<char>(C - 'A' + 'a') : C;
}
} // namespace

std::string AnsiLowerCase(const std::string& Text) {
    std::string Out = Text;
    for (char& C : Out)
        C = AsciiLower(C);
    return Out;
}

bool SameText(const std::string& A, const std::string& B) {
    // Different lengths cannot match, since the comparison goes byte by byte.
    if (A.size() != B.size()) return false;
    for (size_t I = 0; I < A.size(); ++I)
        if (AsciiLower(A[I]) != AsciiLower(B[I])) return false;
    return true;
}

} // namespace tumbler
