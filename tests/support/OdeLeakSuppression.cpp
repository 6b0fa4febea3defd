// Linked into the test programs that drive ODE. Box geometries outlive their
// space and world by design (the back-end, like the drivers that follow it,
// frees none before the process ends), so the leak checker is told not to
// report what ODE allocated.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libode.so\n";
}
