// SPDX-License-Identifier: MIT
#pragma once
// Shared libraries opened by file name at run time, through the dynamic
// loader (its usual search path applies to a bare file name). A library, once
// opened, stays loaded until the process ends: the engines keep pointers into
// it in places that outlive any owner we could give it.

#include <cstdint>
#include <string>
#include <vector>

namespace tumbler {

// An opened library: the handle of the dynamic loader and the name it was
// opened by. Handle is nullptr when nothing could be opened.
struct TSharedLibrary {
    void* Handle = nullptr;
    std::string FileName;
};

// Opens the first of FileNames that the dynamic loader can load, resolving
// every symbol at once. When none loads, the result has no handle and Error
// holds the loader's reason for each name, joined by "; ".
TSharedLibrary OpenSharedLibrary(const std::vector<std::string>& FileNames, std::string& Error);

// Address of the symbol Name exported by Library, or nullptr when it has none.
// Library must have been opened.
void* SharedLibrarySymbol(const TSharedLibrary& Library, const char* Name);

// Number of open attempts (one per file name tried) made in this process, so
// that tests can see how often a library was looked for.
uint64_t SharedLibraryOpenAttempts();

} // namespace tumbler
