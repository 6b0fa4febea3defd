// SPDX-License-Identifier: MIT
#pragma once
// Scenes for the Newton back-end tests (the engine-neutral support, started
// on a Newton back-end), and what the library tells of a box's body.

#include "app/newton/NewtonBackEnd.h"
#include "tests/app/EngineTestSupport.h"

#include <array>

namespace newtontest {

using namespace enginetest;

using TStartedScene = enginetest::TStartedSceneOf<Unit1::TNewtonBackEnd>;

// The body of box Index (NBodies).
inline NewtonBody* BoxBody(int Index) {
    return Unit1::NBodies.at(static_cast<size_t>(Index));
}

// Mass, Ixx, Iyy, Izz of Body as the library keeps them.
inline std::array<float, 4> MassMatrix(const NewtonBody* Body) {
    std::array<float, 4> M{};
    NewtonBodyGetMassMatrix(Body, &M[0], &M[1], &M[2], &M[3]);
    return M;
}

} // namespace newtontest
