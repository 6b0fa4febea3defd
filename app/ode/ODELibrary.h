// SPDX-License-Identifier: MIT
#pragma once
// The ODE library, loaded at run time by its file name. The back-end calls
// ODE only through this table, so a program runs (and says what is wrong)
// on a machine without ODE; the ODE headers give the types and signatures.

#include "platform/Exceptions.h"

#include <ode/ode.h>

#include <string>
#include <vector>

namespace Unit1 {

// Every entry point the back-end calls, by its ODE name.
#define TUMBLER_ODE_ENTRY_POINTS(X)                                                                          \
    X(dInitODE2)                                                                                             \
    X(dCloseODE)                                                                                             \
    X(dRandSetSeed)                                                                                          \
    X(dWorldCreate)                                                                                          \
    X(dWorldSetGravity)                                                                                      \
    X(dWorldSetCFM)                                                                                          \
    X(dWorldQuickStep)                                                                                       \
    X(dWorldDestroy)                                                                                         \
    X(dHashSpaceCreate)                                                                                      \
    X(dSpaceSetCleanup)                                                                                      \
    X(dSpaceCollide)                                                                                         \
    X(dSpaceDestroy)                                                                                         \
    X(dJointGroupCreate)                                                                                     \
    X(dJointGroupEmpty)                                                                                      \
    X(dJointGroupDestroy)                                                                                    \
    X(dBodyCreate)                                                                                           \
    X(dBodySetPosition)                                                                                      \
    X(dBodySetRotation)                                                                                      \
    X(dBodySetMass)                                                                                          \
    X(dBodyGetMass)                                                                                          \
    X(dBodyAddForceAtPos)                                                                                    \
    X(dBodyEnable)                                                                                           \
    X(dMassSetZero)                                                                                          \
    X(dMassSetBox)                                                                                           \
    X(dCreateBox)                                                                                            \
    X(dGeomDestroy)                                                                                          \
    X(dGeomSetBody)                                                                                          \
    X(dGeomSetData)                                                                                          \
    X(dGeomGetData)                                                                                          \
    X(dGeomGetBody)                                                                                          \
    X(dGeomSetPosition)                                                                                      \
    X(dGeomSetRotation)                                                                                      \
    X(dGeomGetPosition)                                                                                      \
    X(dGeomGetRotation)                                                                                      \
    X(dAreConnected)                                                                                         \
    X(dCollide)                                                                                              \
    X(dJointCreateContact)                                                                                   \
    X(dJointAttach)                                                                                          \
    X(dGeomDisable)                                                                                          \
    X(dGeomEnable)                                                                                           \
    X(dGeomGetAABB)                                                                                          \
    X(dSetErrorHandler)                                                                                      \
    X(dSetDebugHandler)                                                                                      \
    X(dSetAllocHandler)                                                                                      \
    X(dSetReallocHandler)                                                                                    \
    X(dSetFreeHandler)

// The loaded entry points. All are set in a table that LoadODE returns,
// except dCheckConfiguration, which older libraries lack (nullptr then).
struct TODEApi {
#define TUMBLER_ODE_MEMBER(Name) decltype(&::Name) Name = nullptr;
    TUMBLER_ODE_ENTRY_POINTS(TUMBLER_ODE_MEMBER)
#undef TUMBLER_ODE_MEMBER
    decltype(&::dCheckConfiguration) dCheckConfiguration = nullptr;
    // The file name the library was loaded by.
    std::string FileName;
};

// An internal error of ODE (a failed check inside the library), or memory
// ODE asked for and did not get. ODE's own handler would print the one and
// abort the process, and would go on with a null pointer after the other;
// the loaded library raises this instead, out of the ODE call that failed.
// The world it happened in is left in an unknown state and must not be used
// again.
class EODEFailure : public tumbler::Exception {
  public:
    using Exception::Exception;
};

// The file names tried, in order, when nothing else is asked for.
std::vector<std::string> DefaultODELibraryNames();

// Loads ODE from the first of FileNames the dynamic loader opens, looks up
// every entry point and has ODE's error and debug reports, and a failed
// allocation of ODE's (its memory comes from malloc as before), raise
// EODEFailure.
// Runs once per process for a given list of names: later
// calls return the same table, or raise the same failure, without trying
// again. Raises tumbler::Exception with one message naming what is missing
// when no library loads, when the library lacks entry points, or when its
// floating-point precision is not the one dReal has here.
const TODEApi& LoadODE(const std::vector<std::string>& FileNames);

} // namespace Unit1
