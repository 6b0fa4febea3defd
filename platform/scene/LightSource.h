// SPDX-License-Identifier: MIT
#pragma once
// A light of the scene. Its Position (w = 1) places it; a SpotCutOff of 180
// degrees makes it shine in every direction, a smaller one makes it a spot
// along the object's Direction.

#include "platform/scene/SceneObject.h"

namespace tumbler {

class TGLLightSource : public TGLBaseSceneObject {
  public:
    const char* ClassName() const override { return "TGLLightSource"; }

    bool Shining = true;
    TVector4f Ambient{0, 0, 0, 1};
    TVector4f Diffuse{1, 1, 1, 1};
    TVector4f Specular{1, 1, 1, 1};
    float ConstAttenuation = 1;
    float LinearAttenuation = 0;
    float QuadraticAttenuation = 0;
    float SpotCutOff = 180; // degrees: 0 .. 90, or 180 for no cone
    float SpotExponent = 0;
};

} // namespace tumbler
