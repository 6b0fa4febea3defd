// SPDX-License-Identifier: MIT
// The "MAL1" material reader of unit UQuarnUtilsA1: the chunk's entries into
// the library materials of the component being loaded, with texture images
// from the files the entries name.

#include "loader/ChunkReader.h"
#include "loader/UQuarnUtilsA1.h"

#include "platform/Exceptions.h"
#include "platform/FileSystem.h"
#include "platform/scene/TextureImage.h"

#include <cassert>
#include <utility>

namespace UQuarnUtilsA1 {

using namespace tumbler;

namespace {

constexpr const char* kUnitName = "UQuarnUtilsA1";

// Texture settings of a material made from a texture file. The library keeps
// filters as 0 for trilinear minification and linear magnification, the only
// ones the system uses; TextureMode 1 is tmModulate, so the texture is lit.
constexpr uint8_t kMinFilterLinearMipmapLinear = 0;
constexpr uint8_t kMagFilterLinear = 0;
constexpr uint8_t kTextureModeModulate = 1;

// Fewest bytes one entry of MaterialType takes: two empty strings and, for
// types 2 and 3, the property record. Bounds the tables by the file.
int64_t MinEntryBytes(uint8_t MaterialType) {
    switch (MaterialType) {
    case 2:
        return 8 + kMaterialPropsRec2Size;
    case 3:
        return 8 + kMaterialPropsRec3Size;
    default:
        return 8;
    }
}

// Byte offsets of the fields of a stored property record. The floats at
// ImageBrightness, ImageGamma and NormalMapScale are unaligned.
namespace PropsAt {
constexpr size_t Ambient = 0;
constexpr size_t Diffuse = 16;
constexpr size_t Emission = 32;
constexpr size_t Specular = 48;
constexpr size_t EnvColor = 64;
constexpr size_t Shininess = 80;
constexpr size_t ImageBrightness = 81;
constexpr size_t ImageGamma = 85;
constexpr size_t NormalMapScale = 89;
constexpr size_t BlendingMode = 93;
constexpr size_t ImageAlpha = 94;
constexpr size_t TextureMode = 95;
constexpr size_t TextureWrap = 96;
constexpr size_t TextureFormat = 97;
constexpr size_t TextureEnabled = 98;
constexpr size_t ApplyProps = 99;
constexpr size_t MappingMode = 100; // type 3 only
} // namespace PropsAt
static_assert(PropsAt::ApplyProps + 1 == kMaterialPropsRec2Size &&
              PropsAt::MappingMode + 1 == kMaterialPropsRec3Size);

TVector4f ColorAt(const uint8_t* P, size_t Offset) {
    return {FieldAt<float>(P, Offset), FieldAt<float>(P, Offset + 4), FieldAt<float>(P, Offset + 8),
            FieldAt<float>(P, Offset + 12)};
}

// The fields of a stored property record; MappingMode only when the record
// is the 101-byte one of type 3.
TMaterialPropsRec3 ParseProps(const uint8_t* P, bool WithMappingMode) {
    TMaterialPropsRec3 R;
    R.Ambient = ColorAt(P, PropsAt::Ambient);
    R.Diffuse = ColorAt(P, PropsAt::Diffuse);
    R.Emission = ColorAt(P, PropsAt::Emission);
    R.Specular = ColorAt(P, PropsAt::Specular);
    R.EnvColor = ColorAt(P, PropsAt::EnvColor);
    R.Shininess = P[PropsAt::Shininess];
    R.ImageBrightness = FieldAt<float>(P, PropsAt::ImageBrightness);
    R.ImageGamma = FieldAt<float>(P, PropsAt::ImageGamma);
    R.NormalMapScale = FieldAt<float>(P, PropsAt::NormalMapScale);
    R.BlendingMode = P[PropsAt::BlendingMode];
    R.ImageAlpha = P[PropsAt::ImageAlpha];
    R.TextureMode = P[PropsAt::TextureMode];
    R.TextureWrap = P[PropsAt::TextureWrap];
    R.TextureFormat = P[PropsAt::TextureFormat];
    R.TextureEnabled = P[PropsAt::TextureEnabled];
    R.ApplyProps = P[PropsAt::ApplyProps];
    if (WithMappingMode) R.MappingMode = P[PropsAt::MappingMode];
    return R;
}

struct TTextureSpec {
    std::string TextureFile;
    std::string Texture2Name;
};

// Splits at the first colon: the file before it, the second-texture name
// (further colons included) after it. A drive letter is split off like any
// other text before a colon.
TTextureSpec SplitTextureSpec(const std::string& Spec) {
    const size_t Colon = Spec.find(':');
    if (Colon == std::string::npos) return {Spec, {}};
    return {Spec.substr(0, Colon), Spec.substr(Colon + 1)};
}

// Adds a texture material named Name with its image from FileName: texture
// enabled, trilinear filtering, modulated by the lit colour. The image is
// decoded before the material is added, so a file that does not decode adds
// nothing.
TGLLibMaterial& AddTextureMaterial(TGLMaterialLibrary& Library, const std::string& Name,
                                   const std::string& FileName, TTextureImageCache& Images) {
    TGLTexture Texture;
    Images.LoadInto(Texture, FileName);
    Texture.Disabled = false;
    Texture.MinFilter = kMinFilterLinearMipmapLinear;
    Texture.MagFilter = kMagFilterLinear;
    Texture.TextureMode = kTextureModeModulate;
    TGLLibMaterial& Material = Library.Materials.Add();
    Material.Name = Name;
    Material.Material.Texture = std::move(Texture);
    return Material;
}

} // namespace

void ApplyMaterialNames(const TMaterialSaveRecsA& Names, TGLMaterialLibrary* MaterialLibrary) {
    TTextureImageCache Images;
    ApplyMaterialNames(Names, MaterialLibrary, Images);
}

void ApplyMaterialNames(const TMaterialSaveRecsA& Names, TGLMaterialLibrary* MaterialLibrary,
                        TTextureImageCache& Images) {
    if (!MaterialLibrary) return;
    TLibMaterialIndex Index(MaterialLibrary->Materials);
    for (const TMaterialSaveRecA& Entry : Names) {
        const TTextureSpec Spec = SplitTextureSpec(Entry.TextureSpec);
        const bool HasFile = FileExists(Spec.TextureFile);
        TGLLibMaterial* Material = Index.Find(Entry.MaterialName);
        if (Material) {
            // An existing material keeps its image and texture state when the
            // file is absent.
            if (HasFile) {
                Images.LoadInto(Material->Material.Texture, Spec.TextureFile);
                Material->Material.Texture.Disabled = false;
            }
        } else if (HasFile) {
            Material = &AddTextureMaterial(*MaterialLibrary, Entry.MaterialName, Spec.TextureFile, Images);
            Index.Added(*Material);
        } else {
            Material = &MaterialLibrary->Materials.Add();
            Material->Name = Entry.MaterialName;
            Index.Added(*Material);
        }
        // Also when empty: that clears a second texture the material had.
        Material->Texture2Name = Spec.Texture2Name;
    }
}

void ApplyMaterialProps(const TMaterialSaveRecsA& Names, const TMaterialPropsRecs& Props,
                        uint8_t MaterialType, TGLMaterialLibrary* MaterialLibrary) {
    assert(Props.size() == Names.size());
    if (!MaterialLibrary) return;
    const TLibMaterialIndex Index(MaterialLibrary->Materials);
    for (size_t I = 0; I < Names.size(); ++I) {
        const TMaterialPropsRec3& R = Props[I];
        if (R.ApplyProps == 0) continue;
        TGLLibMaterial* Lib = Index.Find(Names[I].MaterialName);
        if (!Lib) continue;
        TGLMaterial& M = Lib->Material;
        M.BlendingMode = R.BlendingMode;
        M.FrontProperties.Ambient = R.Ambient;
        M.FrontProperties.Diffuse = R.Diffuse;
        M.FrontProperties.Emission = R.Emission;
        M.FrontProperties.Specular = R.Specular;
        M.FrontProperties.Shininess = R.Shininess;
        TGLTexture& T = M.Texture;
        T.Disabled = R.TextureEnabled != 1;
        T.EnvColor = R.EnvColor;
        T.ImageBrightness = R.ImageBrightness;
        T.ImageGamma = R.ImageGamma;
        T.NormalMapScale = R.NormalMapScale;
        T.ImageAlpha = R.ImageAlpha;
        T.TextureMode = R.TextureMode;
        T.TextureWrap = R.TextureWrap;
        T.TextureFormat = R.TextureFormat;
        if (MaterialType == 3) T.MappingMode = R.MappingMode;
    }
}

void ReadMaterialChunk(TStream& Stream, TGLMaterialLibrary* MaterialLibrary) {
    TTextureImageCache Images;
    ReadMaterialChunk(Stream, MaterialLibrary, Images);
}

void ReadMaterialChunk(TStream& Stream, TGLMaterialLibrary* MaterialLibrary, TTextureImageCache& Images) {
    TChunkReader Reader(Stream);
    const uint8_t MaterialType = Reader.U8();
    if (MaterialType > 3)
        RaiseAssertion("Wrong material type. Download a new version of UQuarnUtils file.", kUnitName, 334);
    if (MaterialType == 0) return;

    const int32_t MaterialCount = Reader.Count("material");
    // A non-negative int32 times at most 109 cannot overflow 64 bits.
    Reader.CheckLeft(int64_t{MaterialCount} * MinEntryBytes(MaterialType));

    const bool HasProps = MaterialType >= 2;
    const int RecordSize = MaterialType == 3 ? kMaterialPropsRec3Size : kMaterialPropsRec2Size;
    TMaterialSaveRecsA Names(static_cast<size_t>(MaterialCount));
    TMaterialPropsRecs Props(HasProps ? static_cast<size_t>(MaterialCount) : 0);
    for (size_t I = 0; I < Names.size(); ++I) {
        Names[I].MaterialName = Reader.String();
        Names[I].TextureSpec = Reader.String();
        if (HasProps) {
            uint8_t Record[kMaterialPropsRec3Size];
            Reader.Bytes(Record, static_cast<size_t>(RecordSize));
            Props[I] = ParseProps(Record, MaterialType == 3);
        }
    }

    ApplyMaterialNames(Names, MaterialLibrary, Images);
    if (HasProps) ApplyMaterialProps(Names, Props, MaterialType, MaterialLibrary);
}

} // namespace UQuarnUtilsA1
