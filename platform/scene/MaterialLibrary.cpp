#include "platform/scene/MaterialLibrary.h"

#include "platform/scene/VectorLists.h"

namespace tumbler {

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
