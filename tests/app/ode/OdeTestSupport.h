#pragma once
// Scenes for the ODE back-end tests: physics records written to a `qrn` file
// in a temporary folder and started through the main window's start-up
// sequence, without a window.

#include "app/Simulation.h"
#include "app/ode/ODEBackEnd.h"
#include "platform/scene/BaseMesh.h"
#include "platform/scene/MaterialLibrary.h"
#include "platform/scene/SceneObject.h"
#include "tests/support/SceneBuilder.h"
#include "tests/support/TempDir.h"
#include "tools/qrnwriter/QrnWriter.h"

#include <memory>
#include <string>
#include <vector>

namespace odetest {

using testsupport::BuildScene;
using testsupport::TBodySpec;
using testsupport::TGeomSpec;
using testsupport::Triangle;
using testsupport::TSceneSpec;
using testsupport::TTempFile;

// The scene objects the start-up needs and an ODE back-end. The back-end is
// declared last so that it destroys its world before the visual copies go.
struct TStartedScene {
    explicit TStartedScene(std::vector<std::string> LibraryNames = Unit1::DefaultODELibraryNames());

    // SimTime := 0, then the start-up sequence on Spec's file. Raises what
    // the start-up raised.
    void Start(const TSceneSpec& Spec);

    tumbler::TGLMaterialLibrary GLMaterialLibrary;
    tumbler::TGLFreeForm GLFreeForm1;
    tumbler::TGLDummyCube DCODE1;
    std::string InfoCaption;
    std::vector<Unit1::TAttachedBox> Boxes;
    Unit1::TODEBackEnd BackEnd;
};

// The ODE body that box Index is attached to (nullptr for a static box).
dBodyID BoxBody(int Index);

} // namespace odetest
