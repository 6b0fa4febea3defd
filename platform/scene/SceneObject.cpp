#include "platform/scene/SceneObject.h"

#include "platform/scene/VectorLists.h"

namespace tumbler {

TGLBaseSceneObject& TGLBaseSceneObject::Children(int Index) const {
    if (Index < 0 || Index >= Count()) RaiseListIndexError(Index);
    return *FChildren[static_cast<size_t>(Index)];
}

TGLBaseSceneObject& TGLBaseSceneObject::AdoptChild(std::unique_ptr<TGLBaseSceneObject> Child) {
    Child->FParent = this;
    FChildren.push_back(std::move(Child));
    return *FChildren.back();
}

} // namespace tumbler
