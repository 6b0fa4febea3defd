// SPDX-License-Identifier: MIT
#pragma once
// Scenes for the ODE back-end tests (the engine-neutral support, started on
// an ODE back-end), and the ODE body behind a box.

#include "app/ode/ODEBackEnd.h"
#include "tests/app/EngineTestSupport.h"

namespace odetest {

using namespace enginetest;

// The scene objects the start-up needs and an ODE back-end, made from the
// names ODE is loaded by (by default the usual ones).
using TStartedScene = enginetest::TStartedSceneOf<Unit1::TODEBackEnd>;

// The ODE body that box Index is attached to (nullptr for a static box).
dBodyID BoxBody(int Index);

} // namespace odetest
