// SPDX-License-Identifier: MIT
#pragma once
// Builds `qrn` model files chunk by chunk, in memory. Every count and size the
// format stores is written from the data unless an override is set, so tests
// can write deliberately wrong values; a built file can be truncated by
// resizing the returned bytes. The loader never uses this: the format has no
// writer of its own.
//
// Each record and chunk kind tells its size in bytes (ByteSize) without
// building it, so a caller can refuse a scene before it spends the memory.
// Every count, length and DataSize the format stores is an int32: the writer
// raises TWriteError for one past 2147483647 rather than write it wrapped.

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qrnwriter {

using TVec2 = std::array<float, 2>;
using TVec3 = std::array<float, 3>;
using TVec4 = std::array<float, 4>;
using TByteVector = std::vector<uint8_t>;

// A count or size that the format's int32 field cannot hold; the message
// names the chunk and the field.
class TWriteError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Value as the int32 field Field of chunk Chunk (a tag such as "MSL1").
// Raises TWriteError naming both when Value is past 2147483647.
int32_t CheckedInt32(uint64_t Value, const char* Chunk, const char* Field);

// Bytes of a length-prefixed string of Length characters.
constexpr uint64_t StrByteSize(uint64_t Length) {
    return 4 + Length;
}

// Little-endian appender.
class TBytes {
  public:
    TByteVector Data;

    TBytes& U8(uint8_t V);
    TBytes& U16(uint16_t V);
    TBytes& I16(int16_t V);
    TBytes& I32(int32_t V);
    TBytes& U32(uint32_t V);
    TBytes& F32(float V);
    TBytes& Vec(const TVec3& V);
    TBytes& Vec(const TVec4& V);
    // int32 length then the characters; Length overrides the written length
    // (the characters are written as they are). Raises TWriteError naming
    // Chunk and Field when S is too long for the length field.
    TBytes& Str(const std::string& S, std::optional<int32_t> Length = std::nullopt, const char* Chunk = "?",
                const char* Field = "string length");
    // The characters alone.
    TBytes& Text(const std::string& S);
    TBytes& Raw(const void* P, size_t N);
    TBytes& Raw(const TByteVector& B) { return Raw(B.data(), B.size()); }
    // Value at Width bytes (1 or 2 unsigned, 4 signed), as the mesh reader reads it.
    TBytes& Index(int64_t Value, int Width);
    size_t Size() const { return Data.size(); }
};

struct TChunk {
    std::string Tag; // written as 4 bytes, cut or padded with zeros
    int32_t ItemCount = 0;
    TByteVector Data;
    std::optional<int32_t> DataSize; // written in place of Data.size()

    // Tag, DataSize and ItemCount, then the data.
    uint64_t ByteSize() const { return 12 + Data.size(); }
};

struct TQrnFile {
    std::string Magic = "Quarn3D1"; // written as 8 bytes, cut or zero-padded
    std::string Version = "QRN1";   // written as 4 bytes, cut or zero-padded
    int32_t Reserved = 0;
    std::optional<int32_t> ChunkCount; // written in place of Chunks.size()
    std::vector<TChunk> Chunks;
    TByteVector Trailer; // bytes after the last chunk

    // Raises TWriteError when a chunk's data or the chunk count is too large
    // for its int32 field.
    TByteVector Build() const;
    // The size of Build()'s result.
    uint64_t ByteSize() const;
};

// ------------------------------------------------------------------ "INF1"
TChunk InfoChunk(const std::string& Text, int32_t ItemCount = 1);

// ------------------------------------------------------------------ "PHS1"
struct TBodyRecord {
    uint8_t Reserved0 = 0;
    TVec3 Position{0, 0, 0};
    TVec3 Size{1, 1, 1};
    TVec4 Orientation{0, 0, 0, 1}; // x, y, z, w
    uint32_t Reserved1 = 0;
    uint32_t Reserved2 = 0;
    float Mass = 1;
    uint32_t Reserved3 = 0;
};

struct TGeomRecord {
    uint8_t GeomType = 1;
    int32_t BodyIndex = 0;
    std::array<uint32_t, 3> ReservedVector{};
    TVec3 Size{1, 1, 1};
    std::array<uint8_t, 16> ReservedBlock{};
    uint32_t Reserved1 = 0;
    uint32_t Reserved2 = 0;
    uint32_t Reserved3 = 0;
    int32_t MeshLinkFirst = 0;
    int32_t MeshLinkCount = 0;
    uint32_t Reserved4 = 0;
};

struct TJointRecord {
    std::array<uint8_t, 101> Bytes{};
};

struct TPhysicsChunk {
    uint8_t PhysicsVersion = 1;
    std::string BodyNames; // the texts exactly as written
    std::string GeomNames;
    std::vector<int32_t> MeshLinks;
    std::vector<TBodyRecord> Bodies;
    std::vector<TGeomRecord> Geoms;
    std::vector<TJointRecord> Joints;
    // Written in place of the true values when set; the data written stays
    // what the vectors and texts hold.
    std::optional<int32_t> BodyNamesLength, GeomNamesLength, MeshLinkTotal, BodyCount, GeomCount, JointCount;

    // Appends Geom with Links as its own range at the end of the mesh-link
    // list (MeshLinkFirst and MeshLinkCount set to match).
    void AddGeom(TGeomRecord Geom, const std::vector<int32_t>& Links);

    TByteVector Payload() const;
    uint64_t ByteSize() const; // of Payload()
    TChunk Chunk(int32_t ItemCount = 1) const;
};

// Lines joined with Separator, without a final one.
std::string JoinLines(const std::vector<std::string>& Lines, const std::string& Separator = "\r\n");

// ------------------------------------------------------------------ "MSL1"
// Width in bytes of an index into a list of Count elements: 1 up to 255, 2 up
// to 65,535, 4 above.
int IndexWidth(int64_t Count);
// Width of a bone index for BoneCount bones: 1 up to 254, 2 from 255.
int BoneIndexWidth(int64_t BoneCount);

struct TFaceGroupRecord {
    int32_t GroupMarker = 1;
    uint8_t GroupMode = 0;
    std::string GroupName;
    uint8_t GroupFlag = 0;
    std::string MaterialName;
    std::vector<int64_t> VertexIndices, NormalIndices, TexCoordIndices;
    std::optional<int32_t> VertexIndexCount, NormalIndexCount, TexCoordIndexCount;

    // Bytes of the record when the mesh's vertex, normal and texture
    // coordinate counts (as written) are NV, NN and NT: they pick the widths.
    uint64_t ByteSize(int64_t NV, int64_t NN, int64_t NT) const;
};

struct TMeshGroupRecord {
    std::array<uint8_t, 12> MeshHeader{};
    std::string MeshName;
    uint8_t ReservedByte = 0;
    uint8_t MeshMode = 2;
    uint8_t Visible = 1;
    std::vector<TVec3> Vertices;
    std::vector<TVec3> Normals;
    std::vector<TVec2> TexCoords;
    std::vector<int64_t> BoneIndices;
    int32_t BoneCount = 0; // of the skeleton the file carries; picks the bone-index width
    int32_t ReservedInt = 0;
    std::vector<TFaceGroupRecord> FaceGroups;
    std::optional<int32_t> VertexCount, NormalCount, TexCoordCount, BoneIndexCount, FaceGroupCount;

    // The 12-byte mesh header followed by the group. Index widths follow the
    // counts as written (overrides included), as the reader picks them.
    TByteVector Bytes() const;
    uint64_t ByteSize() const; // of Bytes()
};

// Raises TWriteError when the chunk's data would pass the int32 DataSize.
TChunk MeshChunk(const std::vector<TMeshGroupRecord>& Groups,
                 std::optional<int32_t> ItemCount = std::nullopt);
// The size of MeshChunk(Groups).Data.
uint64_t MeshChunkByteSize(const std::vector<TMeshGroupRecord>& Groups);

// ------------------------------------------------------------------ "MAL1"
struct TMaterialPropsRec {
    TVec4 Ambient{0.2f, 0.2f, 0.2f, 1};
    TVec4 Diffuse{0.8f, 0.8f, 0.8f, 1};
    TVec4 Emission{0, 0, 0, 1};
    TVec4 Specular{0, 0, 0, 1};
    TVec4 EnvColor{0, 0, 0, 0};
    uint8_t Shininess = 0;
    float ImageBrightness = 1;
    float ImageGamma = 1;
    float NormalMapScale = 0.125f;
    uint8_t BlendingMode = 0;
    uint8_t ImageAlpha = 0;
    uint8_t TextureMode = 0;
    uint8_t TextureWrap = 0;
    uint8_t TextureFormat = 0;
    uint8_t TextureEnabled = 0;
    uint8_t ApplyProps = 1;
    uint8_t MappingMode = 0; // written for type 3 only
};

struct TMaterialEntry {
    std::string MaterialName;
    std::string TextureSpec; // "file" or "file:second texture material"
    TMaterialPropsRec Props;
};

struct TMaterialChunk {
    std::array<uint8_t, 12> MaterialHeader{};
    uint8_t MaterialType = 2;
    std::vector<TMaterialEntry> Entries;
    std::optional<int32_t> MaterialCount;

    TByteVector Payload() const; // material header included
    uint64_t ByteSize() const;   // of Payload()
    TChunk Chunk(int32_t ItemCount = 0) const;
};

// ------------------------------------------------------------------ "SKL1"
struct TBoneRecord {
    int16_t BoneID = 0;
    int16_t ParentID = -1;
    std::string Name;
};

struct TSkeletonChunk {
    uint8_t SkeletonType = 0;
    std::vector<TBoneRecord> Bones;
    std::optional<int32_t> BoneCount; // the chunk's ItemCount

    TChunk Chunk() const;
    uint64_t ByteSize() const; // of Chunk().Data
};

// ------------------------------------------------------------------ "ANS1"
struct TBoneKey {
    TVec3 Position{0, 0, 0};
    TVec3 Rotation{0, 0, 0};
};

struct TAnimationRecord {
    std::array<uint8_t, 8> HeaderBytes{};
    int32_t FrameCount = 0;
    uint8_t AnimationType = 1;
    std::array<uint8_t, 5> ExtraData{};
    std::string Name;
    std::vector<TBoneKey> Keys; // FrameCount x BoneCount, frame-major

    TByteVector Bytes() const; // animation header and body
    uint64_t ByteSize() const; // of Bytes()
};

TChunk AnimationChunk(const std::vector<TAnimationRecord>& Animations,
                      std::optional<int32_t> ItemCount = std::nullopt);
// The size of AnimationChunk(Animations).Data.
uint64_t AnimationChunkByteSize(const std::vector<TAnimationRecord>& Animations);

// Writes Bytes to FileName; raises std::runtime_error on failure.
void WriteFile(const std::string& FileName, const TByteVector& Bytes);

} // namespace qrnwriter
