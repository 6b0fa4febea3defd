// SPDX-License-Identifier: MIT
#pragma once
// The contact rule of a world driven by calling ODE directly, as the ODE
// back-end is described to collide boxes: up to 32 bouncing contacts per pair
// of geometries (mu 0.9, bounce 0.8 above 0.01 m/s), none between bodies a
// joint already connects. Shared by the qrnsim tests' independent driver and
// the bare loop of the pile benchmark.

#include <ode/ode.h>

namespace testsupport {

// Collides O1 and O2 and attaches their contact joints, created in Group of
// World, to the geometries' bodies.
inline void AddBounceContacts(dWorldID World, dJointGroupID Group, dGeomID O1, dGeomID O2) {
    const dBodyID B1 = dGeomGetBody(O1), B2 = dGeomGetBody(O2);
    if (B1 && B2 && dAreConnected(B1, B2)) return;
    dContact C[32] = {};
    for (dContact& K : C) {
        K.surface.mode = dContactBounce;
        K.surface.mu = 0.9;
        K.surface.mu2 = 0;
        K.surface.bounce = 0.8;
        K.surface.bounce_vel = 0.01;
    }
    const int N = dCollide(O1, O2, 32, &C[0].geom, sizeof(dContact));
    for (int I = 0; I < N; ++I)
        dJointAttach(dJointCreateContact(World, Group, &C[I]), B1, B2);
}

} // namespace testsupport
