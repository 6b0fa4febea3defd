// The "MAL1" material reader of unit UQuarnUtilsA1: the chunk's entries into
// the library materials of the component being loaded, with texture images
// from the files the entries name.

#include "loader/UQuarnUtilsA1.h"

#include "platform/Exceptions.h"
#include "platform/FileSystem.h"
#include "platform/scene/TextureImage.h"

#include <bit>
#include <cassert>
#include <cstring>
#include <utility>

namespace UQuarnUtilsA1 {

using namespace tumbler;

namespace {

static_assert(std::endian::native == std::endian::little, "records are read as stored, little-endian");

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

uint8_t ReadU8(TStream& Stream) {
    uint8_t V = 0;
    Stream.ReadBuffer(&V, 1);
    return V;
}

int32_t ReadI32(TStream& Stream) {
    int32_t V = 0;
    Stream.ReadBuffer(&V, 4);
    return V;
}

// int32 length and that many characters; empty when the length is <= 0. The
// length is checked against the stream before the text is sized.
std::string ReadString(TStream& Stream) {
    const int32_t Length = ReadI32(Stream);
    if (Length <= 0) return {};
    if (Length > Stream.BytesLeft()) throw EReadError("Material name runs past the end of the file");
    std::string S(static_cast<size_t>(Length), '\0');
    Stream.ReadBuffer(S.data(), Length);
    return S;
}

template <typename T> T Load(const uint8_t* P) {
    T V;
    std::memcpy(&V, P, sizeof(T));
    return V;
}

TVector4f ColorAt(const uint8_t* P) {
    return {Load<float>(P), Load<float>(P + 4), Load<float>(P + 8), Load<float>(P + 12)};
}

// The fields of a stored property record; MappingMode only when the record
// is the 101-byte one of type 3. The floats at 81, 85 and 89 are unaligned.
TMaterialPropsRec3 ParseProps(const uint8_t* P, bool WithMappingMode) {
    TMaterialPropsRec3 R;
    R.Ambient = ColorAt(P + 0);
    R.Diffuse = ColorAt(P + 16);
    R.Emission = ColorAt(P + 32);
    R.Specular = ColorAt(P + 48);
    R.EnvColor = ColorAt(P + 64);
    R.Shininess = P[80];
    R.ImageBrightness = Load<float>(P + 81);
    R.ImageGamma = Load<float>(P + 85);
    R.NormalMapScale = Load<float>(P + 89);
    R.BlendingMode = P[93];
    R.ImageAlpha = P[94];
    R.TextureMode = P[95];
    R.TextureWrap = P[96];
    R.TextureFormat = P[97];
    R.TextureEnabled = P[98];
    R.ApplyProps = P[99];
    if (WithMappingMode) R.MappingMode = P[100];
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
                                   const std::string& FileName) {
    TGLTexture Texture;
    LoadTextureImageFromFile(Texture, FileName);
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
    if (!MaterialLibrary) return;
    for (const TMaterialSaveRecA& Entry : Names) {
        const TTextureSpec Spec = SplitTextureSpec(Entry.TextureSpec);
        const bool HasFile = FileExists(Spec.TextureFile);
        TGLLibMaterial* Material = MaterialLibrary->Materials.GetLibMaterialByName(Entry.MaterialName);
        if (Material) {
            // An existing material keeps its image and texture state when the
            // file is absent.
            if (HasFile) {
                LoadTextureImageFromFile(Material->Material.Texture, Spec.TextureFile);
                Material->Material.Texture.Disabled = false;
            }
        } else if (HasFile) {
            Material = &AddTextureMaterial(*MaterialLibrary, Entry.MaterialName, Spec.TextureFile);
        } else {
            Material = &MaterialLibrary->Materials.Add();
            Material->Name = Entry.MaterialName;
        }
        // Also when empty: that clears a second texture the material had.
        Material->Texture2Name = Spec.Texture2Name;
    }
}

void ApplyMaterialProps(const TMaterialSaveRecsA& Names, const TMaterialPropsRecs& Props,
                        uint8_t MaterialType, TGLMaterialLibrary* MaterialLibrary) {
    assert(Props.size() == Names.size());
    if (!MaterialLibrary) return;
    for (size_t I = 0; I < Names.size(); ++I) {
        const TMaterialPropsRec3& R = Props[I];
        if (R.ApplyProps == 0) continue;
        TGLLibMaterial* Lib = MaterialLibrary->Materials.GetLibMaterialByName(Names[I].MaterialName);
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
    const uint8_t MaterialType = ReadU8(Stream);
    if (MaterialType > 3)
        RaiseAssertion("Wrong material type. Download a new version of UQuarnUtils file.", kUnitName, 334);
    if (MaterialType == 0) return;

    const int32_t MaterialCount = ReadI32(Stream);
    if (MaterialCount < 0) throw ERangeError("Negative material count");
    // A non-negative int32 times at most 109 cannot overflow 64 bits.
    if (int64_t{MaterialCount} * MinEntryBytes(MaterialType) > Stream.BytesLeft())
        throw EReadError("Material data runs past the end of the file");

    const bool HasProps = MaterialType >= 2;
    const int RecordSize = MaterialType == 3 ? kMaterialPropsRec3Size : kMaterialPropsRec2Size;
    TMaterialSaveRecsA Names(static_cast<size_t>(MaterialCount));
    TMaterialPropsRecs Props(HasProps ? static_cast<size_t>(MaterialCount) : 0);
    for (size_t I = 0; I < Names.size(); ++I) {
        Names[I].MaterialName = ReadString(Stream);
        Names[I].TextureSpec = ReadString(Stream);
        if (HasProps) {
            uint8_t Record[kMaterialPropsRec3Size];
            Stream.ReadBuffer(Record, RecordSize);
            Props[I] = ParseProps(Record, MaterialType == 3);
        }
    }

    ApplyMaterialNames(Names, MaterialLibrary);
    if (HasProps) ApplyMaterialProps(Names, Props, MaterialType, MaterialLibrary);
}

} // namespace UQuarnUtilsA1
