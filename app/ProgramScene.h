// SPDX-License-Identifier: MIT
#pragma once
// The programs' scene around the loaded model: the camera target, two
// lights, the holder of the visual copies and the camera, with their fixed
// settings, and the view's background. The main form and the viewer both
// build theirs here (the form through FormScene.h), so that the viewer
// shows a file as the programs do.

#include "platform/scene/BaseMesh.h"
#include "platform/scene/Camera.h"
#include "platform/scene/LightSource.h"
#include "platform/scene/SceneObject.h"

#include <cstdint>
#include <functional>

namespace Unit1 {

// The viewer's background: 0x00BBGGRR, red = green = blue = 183.
inline constexpr uint32_t kViewerBackgroundColor = 12040119;

// The scene objects, all owned by the root they were added to.
struct TProgramScene {
    tumbler::TGLDummyCube* DCCameraTarget = nullptr;
    tumbler::TGLLightSource* GLLightSource1 = nullptr;
    tumbler::TGLLightSource* GLLightSource2 = nullptr;
    tumbler::TGLBaseSceneObject* Model = nullptr; // what AddModel added
    tumbler::TGLDummyCube* DCODE1 = nullptr;
    tumbler::TGLCamera* GLCamera1 = nullptr;
};

// Adds to Root, as its last children in this order: DCCameraTarget (cube
// size 1 at the origin), GLLightSource1 at (100, 80, 60) and GLLightSource2
// at (-50, -40, -30) (constant attenuation 1, no cone), the model that
// AddModel adds under Root and returns (the programs' GLFreeForm1, the
// viewer's holder of the shown file), DCODE1 (cube size 1 at the origin),
// and GLCamera1 at (15, 2, 13) looking along +Y with +Z up, focal length
// 50, depth of view 500, targeting DCCameraTarget.
TProgramScene
BuildProgramScene(tumbler::TGLBaseSceneObject& Root,
                  const std::function<tumbler::TGLBaseSceneObject&(tumbler::TGLBaseSceneObject&)>& AddModel);

} // namespace Unit1
