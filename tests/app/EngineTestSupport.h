// SPDX-License-Identifier: MIT
#pragma once
// Scenes for the engine back-end tests of every engine: physics records
// (tests/support/SceneBuilder.h) written to a `qrn` file in a temporary
// folder and started through the main window's start-up sequence, without a
// window; and qrnsim run as a program.

#include "app/Simulation.h"
#include "platform/scene/BaseMesh.h"
#include "platform/scene/Cadencer.h"
#include "platform/scene/MaterialLibrary.h"
#include "platform/scene/SceneObject.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/SceneBuilder.h"
#include "tests/support/TempDir.h"
#include "tools/qrnwriter/QrnWriter.h"

#include <string>
#include <utility>
#include <vector>

namespace enginetest {

using testsupport::BuildScene;
using testsupport::TBodySpec;
using testsupport::TGeomSpec;
using testsupport::Triangle;
using testsupport::TSceneSpec;
using testsupport::TTempFile;

// SimTime := 0, registers the format, then the start-up sequence on Spec's
// file (a temporary one). Raises what the start-up raised.
std::vector<Unit1::TAttachedBox> StartScene(const TSceneSpec& Spec, tumbler::TGLFreeForm& GLFreeForm1,
                                            tumbler::TGLBaseSceneObject& DCODE1, Unit1::TBackEnd& BackEnd,
                                            std::string& InfoCaption);

// The scene objects the start-up needs and a back-end of type TEngine, made
// from the constructor's arguments. The back-end is declared last so that it
// destroys its world before the visual copies go.
template <typename TEngine> struct TStartedSceneOf {
    template <typename... TArgs>
    explicit TStartedSceneOf(TArgs&&... Args) : BackEnd(std::forward<TArgs>(Args)...) {
        GLFreeForm1.MaterialLibrary = &GLMaterialLibrary;
    }
    void Start(const TSceneSpec& Spec) {
        Boxes = StartScene(Spec, GLFreeForm1, DCODE1, BackEnd, InfoCaption);
    }

    tumbler::TGLMaterialLibrary GLMaterialLibrary;
    tumbler::TGLFreeForm GLFreeForm1;
    tumbler::TGLDummyCube DCODE1;
    std::string InfoCaption;
    std::vector<Unit1::TAttachedBox> Boxes;
    TEngine BackEnd;
};

// Gives Spec two triangle meshes and appends three unit boxes above a ground
// at z = 0 or lower, each with its own body: "Shown" (a quarter turn about
// z; its copy shows mesh 1), "Unlinked" (no mesh link) and "Linked past the
// end" (a link to mesh 2, which does not exist). Only the first gets a
// visual copy.
void AddLinkedBoxes(TSceneSpec& Spec);

// qrnsim run as a program (tests/support/ProgramRun.h).
using testsupport::RawMatrices;
using testsupport::RunProgram;
using testsupport::TRun;

// One progress event to NewTime on a cadencer whose clock stands still, so
// that the step budget never cuts it short.
inline int ProgressTo(Unit1::TBackEnd& BackEnd, double NewTime) {
    tumbler::TGLCadencer Cadencer([] { return 0.0; });
    return Unit1::ClockProgress(BackEnd, Cadencer, NewTime);
}

} // namespace enginetest
