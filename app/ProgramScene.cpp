// SPDX-License-Identifier: MIT
#include "app/ProgramScene.h"

namespace Unit1 {

using namespace tumbler;

namespace {

// Both lights share constant attenuation 1 and a spot cutoff of 180, meaning no falloff and no
// cone. The returned light is owned by Root.
TGLLightSource& AddLight(TGLBaseSceneObject& Root, const char* Name, float X, float Y, float Z) {
    auto& Light = Root.AddNewChild<TGLLightSource>();
    Light.Name = Name;
    Light.SetPosition(X, Y, Z);
    Light.ConstAttenuation = 1;
    Light.SpotCutOff = 180;
    return Light;
}

} // namespace

TProgramScene BuildProgramScene(TGLBaseSceneObject& Root,
                                const std::function<TGLBaseSceneObject&(TGLBaseSceneObject&)>& AddModel) {
    TProgramScene S;
    S.DCCameraTarget = &Root.AddNewChild<TGLDummyCube>();
    S.DCCameraTarget->Name = "DCCameraTarget";
    S.DCCameraTarget->CubeSize = 1;
    S.GLLightSource1 = &AddLight(Root, "GLLightSource1", 100, 80, 60);
    S.GLLightSource2 = &AddLight(Root, "GLLightSource2", -50, -40, -30);
    // AddModel runs between the lights and DCODE1, so the model keeps its place in the child
    // order. It must add its object under Root and return it; the pointer is kept.
    S.Model = &AddModel(Root);
    S.DCODE1 = &Root.AddNewChild<TGLDummyCube>();
    S.DCODE1->Name = "DCODE1";
    S.DCODE1->CubeSize = 1;
    S.GLCamera1 = &Root.AddNewChild<TGLCamera>();
    S.GLCamera1->Name = "GLCamera1";
    S.GLCamera1->SetPosition(15, 2, 13);
    S.GLCamera1->SetDirection(0, 1, 0);
    S.GLCamera1->SetUp(0, 0, 1);
    S.GLCamera1->SetFocalLength(50);
    S.GLCamera1->DepthOfView = 500;
    // The target is set last because it points to DCCameraTarget, which is created first.
    S.GLCamera1->TargetObject = S.DCCameraTarget;
    return S;
}

} // namespace Unit1
