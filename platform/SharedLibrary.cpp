// SPDX-License-Identifier: MIT
#include "platform/SharedLibrary.h"

#include <atomic>
#include <cassert>
#include <dlfcn.h>

namespace tumbler {

namespace {
// Counted from any thread with relaxed ordering, because only the running total is read, by
// SharedLibraryOpenAttempts.
std::atomic<uint64_t> GOpenAttempts{0};
} // namespace

TSharedLibrary OpenSharedLibrary(const std::vector<std::string>& FileNames, std::string& Error) {
    Error.clear();
    for (const std::string& Name : FileNames) {
        GOpenAttempts.fetch_add(1, std::memory_order_relaxed);
        // RTLD_LOCAL keeps the library's symbols out of the global namespace, so code reaches them
        // only through SharedLibrarySymbol on this handle.
        if (void* Handle = dlopen(Name.c_str(), RTLD_NOW | RTLD_LOCAL)) return {Handle, Name};
        const char* Reason = dlerror();
        if (!Error.empty()) Error += "; ";
        Error += Reason ? Reason : Name + ": cannot be loaded";
    }
    return {};
}

void* SharedLibrarySymbol(const TSharedLibrary& Library, const char* Name) {
    assert(Library.Handle && Name);
    // Clears any pending loader error, so a dlerror call made after this lookup reports only this
    // lookup.
    dlerror();
    return dlsym(Library.Handle, Name);
}

uint64_t SharedLibraryOpenAttempts() {
    return GOpenAttempts.load(std::memory_order_relaxed);
}

} // namespace tumbler
