// SPDX-License-Identifier: MIT
#include "tests/app/ode/OdeTestSupport.h"

namespace odetest {

dBodyID BoxBody(int Index) {
    return dGeomGetBody(Unit1::ODEGeoms.at(static_cast<size_t>(Index)));
}

} // namespace odetest
