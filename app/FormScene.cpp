// SPDX-License-Identifier: MIT
#include "app/FormScene.h"

namespace Unit1 {

using namespace tumbler;

TFormScene BuildFormScene(TGLScene& GLScene, TGLMaterialLibrary& GLMaterialLibrary) {
    GLScene.Name = "GLScene";
    GLMaterialLibrary.Name = "GLMaterialLibrary";
    TFormScene S;
    // The programs' scene, the model being the free form the file goes into.
    const TProgramScene P =
        BuildProgramScene(GLScene.Objects(), [&](TGLBaseSceneObject& Root) -> TGLBaseSceneObject& {
            S.GLFreeForm1 = &Root.AddNewChild<TGLFreeForm>();
            S.GLFreeForm1->Name = "GLFreeForm1";
            S.GLFreeForm1->MaterialLibrary = &GLMaterialLibrary;
            return *S.GLFreeForm1;
        });
    S.DCCameraTarget = P.DCCameraTarget;
    S.GLLightSource1 = P.GLLightSource1;
    S.GLLightSource2 = P.GLLightSource2;
    S.DCODE1 = P.DCODE1;
    S.GLCamera1 = P.GLCamera1;
    return S;
}

} // namespace Unit1
