#pragma once
// Library materials: named materials that face groups refer to by name. The
// library owns its materials; a mesh component refers to a library it does not
// own.

#include "platform/scene/OwnedList.h"
#include "platform/scene/VectorTypes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tumbler {

struct TGLFaceProperties {
    TVector4f Ambient{0.2f, 0.2f, 0.2f, 1.0f};
    TVector4f Diffuse{0.8f, 0.8f, 0.8f, 1.0f};
    TVector4f Emission{0.0f, 0.0f, 0.0f, 1.0f};
    TVector4f Specular{0.0f, 0.0f, 0.0f, 1.0f};
    uint8_t Shininess = 0; // 0 .. 128 when set by the scene; a file may carry any byte
};

// Texture settings; enumerations are kept as their ordinal numbers.
struct TGLTexture {
    bool Disabled = true;
    std::string ImageFileName; // file the image was loaded from, empty when none
    int ImageWidth = 0;        // 0 x 0: no image
    int ImageHeight = 0;
    std::vector<uint8_t> ImageRGBA; // ImageWidth * ImageHeight * 4 bytes, top row first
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
    // First material whose Name equals Name exactly (case-sensitive), or nullptr.
    TGLLibMaterial* GetLibMaterialByName(const std::string& Name);
    const TGLLibMaterial* GetLibMaterialByName(const std::string& Name) const;
};

class TGLMaterialLibrary {
  public:
    std::string Name;
    TGLLibMaterials Materials;
};

} // namespace tumbler
