// SPDX-License-Identifier: MIT
#include "app/FormScene.h"

namespace Unit1 {

using namespace tumbler;

TFormScene BuildFormScene(TGLScene& GLScene, TGLMaterialLibrary& GLMaterialLibrary) {
    GLScene.Name = "GLScene";
    GLMaterialLibrary.Name = "GLMaterialLibrary";
    TGLBaseSceneObject& Root = GLScene.Objects();
    TFormScene S;

    // The camera target is added first because GLCamera1 later takes it as its TargetObject. Each
    // pointer in S refers to a child owned by the scene root.
    S.DCCameraTarget = &Root.AddNewChild<TGLDummyCube>();
    S.DCCameraTarget->Name = "DCCameraTarget";
    S.DCCameraTarget->CubeSize = 1;

    S.GLLightSource1 = &Root.AddNewChild<TGLLightSource>();
    S.GLLightSource1->Name = "GLLightSource1";
    S.GLLightSource1->SetPosition(100, 80, 60);
    // Constant attenuation 1 with a spot cutoff of 180 makes a light with no distance falloff and
    // no cone.
    S.GLLightSource1->ConstAttenuation = 1;
    S.GLLightSource1->SpotCutOff = 180;

    S.GLLightSource2 = &Root.AddNewChild<TGLLightSource>();
    S.GLLightSource2->Name = "GLLightSource2";
    S.GLLightSource2->SetPosition(-50, -40, -30);
    S.GLLightSource2->ConstAttenuation = 1;
    S.GLLightSource2->SpotCutOff = 180;

    S.GLFreeForm1 = &Root.AddNewChild<TGLFreeForm>();
    S.GLFreeForm1->Name = "GLFreeForm1";
    // The free form only refers to GLMaterialLibrary, which must outlive the scene's use of it.
    S.GLFreeForm1->MaterialLibrary = &GLMaterialLibrary;

    S.DCODE1 = &Root.AddNewChild<TGLDummyCube>();
    S.DCODE1->Name = "DCODE1";
    S.DCODE1->CubeSize = 1;

    S.GLCamera1 = &Root.AddNewChild<TGLCamera>();
    S.GLCamera1->Name = "GLCamera1";
    S.GLCamera1->SetPosition(15, 2, 13);
    S.GLCamera1->SetDirection(0, 1, 0);
    S.GLCamera1->SetUp(0, 0, 1);
    // The focal length 50 is the stored value; the form sets a width-based one once it is shown.
    S.GLCamera1->SetFocalLength(50);
    S.GLCamera1->DepthOfView = 500;
    S.GLCamera1->TargetObject = S.DCCameraTarget;
    return S;
}

} // namespace Unit1
