#include "tests/app/ode/OdeTestSupport.h"

// The box geometries outlive their space and world by design (nothing frees
// them before the process ends), so the leak checker is told not to report
// what ODE allocated.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libode.so\n";
}

namespace odetest {

dBodyID BoxBody(int Index) {
    return dGeomGetBody(Unit1::ODEGeoms.at(static_cast<size_t>(Index)));
}

} // namespace odetest
