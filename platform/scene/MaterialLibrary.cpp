#include "platform/scene/MaterialLibrary.h"

#include "platform/scene/VectorLists.h"

namespace tumbler {

TGLLibMaterial& TGLLibMaterials::Items(int Index) {
    if (Index < 0 || Index >= Count()) RaiseListIndexError(Index);
    return *FItems[static_cast<size_t>(Index)];
}

const TGLLibMaterial& TGLLibMaterials::Items(int Index) const {
    if (Index < 0 || Index >= Count()) RaiseListIndexError(Index);
    return *FItems[static_cast<size_t>(Index)];
}

TGLLibMaterial& TGLLibMaterials::Add() {
    FItems.push_back(std::make_unique<TGLLibMaterial>());
    return *FItems.back();
}

TGLLibMaterial* TGLLibMaterials::GetLibMaterialByName(const std::string& Name) {
    for (auto& M : FItems)
        if (M->Name == Name) return M.get();
    return nullptr;
}

const TGLLibMaterial* TGLLibMaterials::GetLibMaterialByName(const std::string& Name) const {
    for (const auto& M : FItems)
        if (M->Name == Name) return M.get();
    return nullptr;
}

} // namespace tumbler
