// SPDX-License-Identifier: MIT
// Loaded with LD_PRELOAD into a program under test, this makes the ODE
// library look absent: the dynamic loader is asked for a name that no file
// has instead of any "libode" name, so the program meets exactly the failure
// (and the loader's own reason) of a machine without ODE.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <string.h>

void* dlopen(const char* FileName, int Flags) {
    void* (*const Real)(const char*, int) = (void* (*)(const char*, int))dlsym(RTLD_NEXT, "dlopen");
    if (FileName && strstr(FileName, "libode")) return Real("libode-hidden-by-the-test.so", Flags);
    return Real(FileName, Flags);
}
