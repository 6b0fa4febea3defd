// SPDX-License-Identifier: MIT
#pragma once
// The scene of the main form, without the form: camera target, two lights,
// the free form that receives the scene file, the dummy cube of the visual
// copies and the camera, with the settings the form stores. The form builds
// its scene with it; so do the pictures made without a window (the
// thumbnailer, the tests of offscreen drawing), so that they show what the
// programs show before Start.

#include "platform/scene/BaseMesh.h"
#include "platform/scene/Camera.h"
#include "platform/scene/LightSource.h"
#include "platform/scene/MaterialLibrary.h"
#include "platform/scene/Scene.h"

#include <cstdint>

namespace Unit1 {

// The viewer's background: 0x00BBGGRR, red = green = blue = 183.
inline constexpr uint32_t kViewerBackgroundColor = 12040119;

// The objects BuildFormScene adds, owned by the scene.
struct TFormScene {
    tumbler::TGLDummyCube* DCCameraTarget = nullptr;
    tumbler::TGLLightSource* GLLightSource1 = nullptr;
    tumbler::TGLLightSource* GLLightSource2 = nullptr;
    tumbler::TGLFreeForm* GLFreeForm1 = nullptr;
    tumbler::TGLDummyCube* DCODE1 = nullptr;
    tumbler::TGLCamera* GLCamera1 = nullptr;
};

// Adds the form's scene objects, in the form's order, as children of
// GLScene's root, with GLFreeForm1's material library GLMaterialLibrary (not
// owned; must outlive the scene's use of it). The camera's focal length is
// the stored 50; the form sets it from its width once it is shown.
TFormScene BuildFormScene(tumbler::TGLScene& GLScene, tumbler::TGLMaterialLibrary& GLMaterialLibrary);

} // namespace Unit1
