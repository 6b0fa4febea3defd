// SPDX-License-Identifier: MIT
#pragma once
// The scene: one tree of scene objects under a root named "Objects". The
// scene owns the root, the root owns everything below it.

#include "platform/scene/SceneObject.h"

#include <string>

namespace tumbler {

class TGLScene {
  public:
    TGLScene();
    TGLScene(const TGLScene&) = delete;
    TGLScene& operator=(const TGLScene&) = delete;

    std::string Name;

    // The root of the scene's objects.
    TGLBaseSceneObject& Objects() { return FObjects; }
    const TGLBaseSceneObject& Objects() const { return FObjects; }

    // The first object named Name in depth-first order below the root (the
    // root itself excluded), or nullptr.
    TGLBaseSceneObject* FindSceneObject(const std::string& Name) const;

  private:
    TGLBaseSceneObject FObjects;
};

// The topmost ancestor of Object (Object itself when it has no parent).
const TGLBaseSceneObject& SceneRoot(const TGLBaseSceneObject& Object);

// True when Object and every ancestor of it are Visible.
bool VisibleInScene(const TGLBaseSceneObject& Object);

} // namespace tumbler
