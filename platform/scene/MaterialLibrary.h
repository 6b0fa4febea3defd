// SPDX-License-Identifier: MIT
#pragma once
// Library materials: named materials that face groups refer to by name. The
// library owns its materials; a mesh component refers to a library it does not
// own.

#include "platform/scene/OwnedList.h"
#include "platform/scene/VectorTypes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace tumbler {

struct TGLFaceProperties {
    TVector4f Ambient{0.2f, 0.2f, 0.2f, 1.0f};
    TVector4f Diffuse{0.8f, 0.8f, 0.8f, 1.0f};
    TVector4f Emission{0.0f, 0.0f, 0.0f, 1.0f};
    TVector4f Specular{0.0f, 0.0f, 0.0f, 1.0f};
    uint8_t Shininess = 0; // 0 .. 128 when set by the scene; a file may carry any byte
};

// The pixels of a decoded image, shared by every texture made from it: one
// file named by many materials is held once. The bytes never change once
// made; assigning new pixels replaces the reference, not the shared bytes.
class TSharedPixels {
  public:
    TSharedPixels() = default;
    // Takes Pixels as a new image of its own.
    TSharedPixels(std::vector<uint8_t> Pixels) // NOLINT: assigned from a vector like the list it stands for
        : FPixels(std::make_shared<const std::vector<uint8_t>>(std::move(Pixels))) {}

    const uint8_t* data() const { return FPixels ? FPixels->data() : nullptr; }
    size_t size() const { return FPixels ? FPixels->size() : 0; }
    bool empty() const { return size() == 0; }
    // The bytes; an empty list when there is no image.
    const std::vector<uint8_t>& Bytes() const;
    // True when both refer to the same stored image (not merely equal bytes).
    bool SharesWith(const TSharedPixels& Other) const { return FPixels && FPixels == Other.FPixels; }

    friend bool operator==(const TSharedPixels& A, const TSharedPixels& B) { return A.Bytes() == B.Bytes(); }
    friend bool operator==(const TSharedPixels& A, const std::vector<uint8_t>& B) { return A.Bytes() == B; }

  private:
    std::shared_ptr<const std::vector<uint8_t>> FPixels;
};

// Texture settings; enumerations are kept as their ordinal numbers.
struct TGLTexture {
    bool Disabled = true;
    std::string ImageFileName; // file the image was loaded from, empty when none
    int ImageWidth = 0;        // 0 x 0: no image
    int ImageHeight = 0;
    TSharedPixels ImageRGBA; // ImageWidth * ImageHeight * 4 bytes, top row first
    TVector4f EnvColor{0.0f, 0.0f, 0.0f, 0.0f};
    float ImageBrightness = 1.0f;
    float ImageGamma = 1.0f;
    float NormalMapScale = 0.125f;
    uint8_t ImageAlpha = 0;    // TGLTextureImageAlpha
    uint8_t TextureMode = 0;   // TGLTextureMode
    uint8_t TextureWrap = 0;   // TGLTextureWrap
    uint8_t TextureFormat = 0; // TGLTextureFormat
    uint8_t MappingMode = 0;   // TGLTextureMappingMode
    uint8_t MinFilter = 0;     // 0 miLinearMipmapLinear is the only one the system sets
    uint8_t MagFilter = 0;
};

struct TGLMaterial {
    uint8_t BlendingMode = 0; // TBlendingMode
    TGLFaceProperties FrontProperties;
    TGLTexture Texture;
};

class TGLLibMaterial {
  public:
    std::string Name;
    std::string Texture2Name;
    TGLMaterial Material;
};

// The materials of a library, in collection order. Owns them.
class TGLLibMaterials : public TOwnedList<TGLLibMaterial> {
  public:
    // Appends a new material with default settings and an empty name.
    TGLLibMaterial& Add() { return AddNew(); }
    // First material whose Name equals Name exactly (case-sensitive), or
    // nullptr. A linear search: code that looks up many names at once builds
    // a TLibMaterialIndex instead.
    TGLLibMaterial* GetLibMaterialByName(const std::string& Name);
    const TGLLibMaterial* GetLibMaterialByName(const std::string& Name) const;
};

// The first material of each name in a collection, for looking up many
// names in constant time each with the result GetLibMaterialByName gives.
// Refers to materials it does not own: it is valid while no material is
// removed or renamed; materials added afterwards are entered with Added.
class TLibMaterialIndex {
  public:
    explicit TLibMaterialIndex(TGLLibMaterials& Materials);
    TGLLibMaterial* Find(const std::string& Name) const;
    // Enters a material just appended to the collection under its name,
    // unless an earlier material already holds that name.
    void Added(TGLLibMaterial& Material) { FByName.try_emplace(Material.Name, &Material); }

  private:
    std::unordered_map<std::string, TGLLibMaterial*> FByName;
};

class TGLMaterialLibrary {
  public:
    std::string Name;
    TGLLibMaterials Materials;
};

} // namespace tumbler
