// SPDX-License-Identifier: MIT
#include "platform/scene/MaterialLibrary.h"

#include "platform/scene/VectorLists.h"

namespace tumbler {

TGLLibMaterial* TGLLibMaterials::GetLibMaterialByName(const std::string& Name) {
    // Returns the first match, so a later material with the same name is never found here.
    for (auto& M : FItems)
        if (M->Name == Name) return M.get();
    return nullptr;
}

const TGLLibMaterial* TGLLibMaterials::GetLibMaterialByName(const std::string& Name) const {
    for (const auto& M : FItems)
        if (M->Name == Name) return M.get();
    return nullptr;
}

const std::vector<uint8_t>& TSharedPixels::Bytes() const {
    // A function-local static lets Bytes return a reference even when there is no image.
    static const std::vector<uint8_t> kNone;
    return FPixels ? *FPixels : kNone;
}

TLibMaterialIndex::TLibMaterialIndex(TGLLibMaterials& Materials) {
    FByName.reserve(static_cast<size_t>(Materials.Count()));
    // Entering the materials in collection order through try_emplace keeps the first material of a
    // repeated name, so Find agrees with GetLibMaterialByName.
    for (int I = 0; I < Materials.Count(); ++I)
        Added(Materials.Items(I));
}

TGLLibMaterial* TLibMaterialIndex::Find(const std::string& Name) const {
    const auto It = FByName.find(Name);
    return It == FByName.end() ? nullptr : It->second;
}

} // namespace tumbler
