// SPDX-License-Identifier: MIT
#include "platform/scene/Scene.h"

namespace tumbler {

namespace {
// Depth-first pre-order search: each child is compared before its own subtree is searched, and the
// first match ends the walk. Parent itself is never compared.
TGLBaseSceneObject* FindBelow(const TGLBaseSceneObject& Parent, const std::string& Name) {
    for (int I = 0; I < Parent.Count(); ++I) {
        TGLBaseSceneObject& Child = Parent.Children(I);
        if (Child.Name == Name) return &Child;
        if (TGLBaseSceneObject* Found = FindBelow(Child, Name)) return Found;
    }
    return nullptr;
}
} // namespace

TGLScene::TGLScene() {
    FObjects.Name = "Objects";
}

TGLBaseSceneObject* TGLScene::FindSceneObject(const std::string& Name) const {
    return FindBelow(FObjects, Name);
}

const TGLBaseSceneObject& SceneRoot(const TGLBaseSceneObject& Object) {
    const TGLBaseSceneObject* P = &Object;
    while (P->Parent())
        P = P->Parent();
    return *P;
}

// Walks from Object up through each parent, so one hidden ancestor hides the whole branch: a
// visible child of a hidden group gives false.
bool VisibleInScene(const TGLBaseSceneObject& Object) {
    for (const TGLBaseSceneObject* P = &Object; P; P = P->Parent())
        if (!P->Visible) return false;
    return true;
}

} // namespace tumbler
