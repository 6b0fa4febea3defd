// SPDX-License-Identifier: MIT
#include "tools/qrnwriter/QrnWriter.h"

#include <cstring>
#include <fstream>
#include <limits>

namespace qrnwriter {

namespace {
// Writes exactly N bytes: the first N characters of S, then zeros. With N=4, "QRN" becomes
// 'Q','R','N',0, and a 10-character magic with N=8 loses its last two characters.
void FixedText(TBytes& Out, const std::string& S, size_t N) {
    for (size_t I = 0; I < N; ++I)
        Out.U8(I < S.size() ? static_cast<uint8_t>(S[I]) : 0);
}
// The fixed parts of the records, in bytes.
constexpr uint64_t kPhysicsHeaderSize = 1 + 6 * 4;
// One reserved byte, position and size (vec3 each), orientation (vec4), then four 32-bit fields:
// 1+12+12+16+16 = 57. It must match the body loop in Payload, or the DataSize pre-check will
// measure the wrong size.
constexpr uint64_t kBodyRecordSize = 1 + 3 * 4 + 3 * 4 + 4 * 4 + 4 * 4;
// Type byte, BodyIndex, three reserved words, size vec3, 16-byte block, then six 32-bit fields:
// 1+4+12+12+16+24 = 69.
constexpr uint64_t kGeomRecordSize = 1 + 4 + 3 * 4 + 3 * 4 + 16 + 6 * 4;
// Five vec4 colours (80), the shininess byte (1), three floats (12) and seven single-byte fields,
// 100 in all. Type 3's extra byte is MappingMode.
constexpr uint64_t kPropsSize = 5 * 16 + 1 + 3 * 4 + 7; // of material type 2; type 3 adds one
// A position vec3 and a rotation vec3, 24 bytes per key.
constexpr uint64_t kBoneKeySize = 2 * 3 * 4;
} // namespace

// The compare is done in uint64, so 2147483647 passes and 2147483648 raises. Override values never
// pass through here, so wrong or negative counts can still be written on purpose.
int32_t CheckedInt32(uint64_t Value, const char* Chunk, const char* Field) {
    constexpr auto Max = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
    if (Value > Max)
        throw TWriteError(std::string("\"") + Chunk + "\" chunk: " + Field + " " + std::to_string(Value) +
                          " is past the format's int32 limit of 2147483647");
    // After the check the value fits, so the cast does not change it.
    return static_cast<int32_t>(Value);
}

// --------------------------------------------------------------------- TBytes

TBytes& TBytes::U8(uint8_t V) {
    // Every wider writer reduces to this call, low byte first.
    Data.push_back(V);
    return *this;
}
// Low byte first: 0x1234 is written as 34 12.
TBytes& TBytes::U16(uint16_t V) {
    return U8(static_cast<uint8_t>(V)).U8(static_cast<uint8_t>(V >> 8));
}
// Reuses the unsigned bit pattern, so -1 becomes FF FF.
TBytes& TBytes::I16(int16_t V) {
    return U16(static_cast<uint16_t>(V));
}
TBytes& TBytes::U32(uint32_t V) {
    // Low half first, so 0x11223344 is written as 44 33 22 11.
    return U16(static_cast<uint16_t>(V)).U16(static_cast<uint16_t>(V >> 16));
}
TBytes& TBytes::I32(int32_t V) {
    return U32(static_cast<uint32_t>(V));
}
TBytes& TBytes::F32(float V) {
    uint32_t Bits;
    // memcpy copies the float's bit pattern into an integer without type punning, and it is then
    // stored little-endian like any U32.
    std::memcpy(&Bits, &V, 4);
    return U32(Bits);
}
TBytes& TBytes::Vec(const TVec3& V) {
    return F32(V[0]).F32(V[1]).F32(V[2]);
}
TBytes& TBytes::Vec(const TVec4& V) {
    return F32(V[0]).F32(V[1]).F32(V[2]).F32(V[3]);
}
TBytes& TBytes::Str(const std::string& S, std::optional<int32_t> Length, const char* Chunk,
                    const char* Field) {
    // An override is written as the length while S's characters go out unchanged, so the two can
    // disagree. The int32 check runs only when there is no override.
    I32(Length ? *Length : CheckedInt32(S.size(), Chunk, Field));
    return Text(S);
}
TBytes& TBytes::Text(const std::string& S) {
    return Raw(S.data(), S.size());
}
TBytes& TBytes::Raw(const void* P, size_t N) {
    const auto* B = static_cast<const uint8_t*>(P);
    Data.insert(Data.end(), B, B + N);
    return *this;
}
// Widths 1 and 2 keep only the low 8 or 16 bits: 300 at width 1 is written as 44. Any other width
// writes a signed int32.
TBytes& TBytes::Index(int64_t Value, int Width) {
    switch (Width) {
    case 1:
        return U8(static_cast<uint8_t>(Value));
    case 2:
        return U16(static_cast<uint16_t>(Value));
    default:
        return I32(static_cast<int32_t>(Value));
    }
}

// ------------------------------------------------------------------- TQrnFile

TByteVector TQrnFile::Build() const {
    // Layout: 8-byte magic, 4-byte version, Reserved, chunk count, then for each chunk its tag,
    // DataSize, ItemCount and data, and last the Trailer.
    TBytes Out;
    FixedText(Out, Magic, 8);
    FixedText(Out, Version, 4);
    // A ChunkCount override is written even when it does not match the number of chunks written.
    Out.I32(Reserved).I32(ChunkCount ? *ChunkCount : CheckedInt32(Chunks.size(), "file", "ChunkCount"));
    for (const TChunk& C : Chunks) {
        FixedText(Out, C.Tag, 4);
        // The tag is cut to four characters so that error messages name it as it is written.
        const std::string Tag = C.Tag.substr(0, 4);
        // A DataSize override changes only the stored size field. Data is still written in full.
        Out.I32(C.DataSize ? *C.DataSize : CheckedInt32(C.Data.size(), Tag.c_str(), "DataSize"))
            .I32(C.ItemCount)
            .Raw(C.Data);
    }
    Out.Raw(Trailer);
    return Out.Data;
}

uint64_t TQrnFile::ByteSize() const {
    // Magic 8, version 4, Reserved 4 and chunk count 4, plus the trailer. Each chunk adds its
    // 12-byte header and its data, matching Build.
    uint64_t Size = 8 + 4 + 4 + 4 + Trailer.size();
    for (const TChunk& C : Chunks)
        Size += C.ByteSize();
    return Size;
}

TChunk InfoChunk(const std::string& Text, int32_t ItemCount) {
    // The data is the text's bytes alone, with no length prefix or terminator. Build fills in
    // DataSize.
    return {"INF1", ItemCount, TByteVector(Text.begin(), Text.end()), std::nullopt};
}

// -------------------------------------------------------------------- physics

std::string JoinLines(const std::vector<std::string>& Lines, const std::string& Separator) {
    // A separator goes before every line but the first: {"a","b"} gives "a\r\nb", one line is
    // unchanged and no lines give "".
    std::string Out;
    for (size_t I = 0; I < Lines.size(); ++I) {
        if (I) Out += Separator;
        Out += Lines[I];
    }
    return Out;
}

// Geom is taken by value, so the caller's record keeps its own range fields.
void TPhysicsChunk::AddGeom(TGeomRecord Geom, const std::vector<int32_t>& Links) {
    // Read before the insert, so the range starts at the current end: with 5 links already stored
    // and 3 new ones, First is 5 and Count is 3.
    Geom.MeshLinkFirst = CheckedInt32(MeshLinks.size(), "PHS1", "MeshLinkFirst");
    Geom.MeshLinkCount = CheckedInt32(Links.size(), "PHS1", "MeshLinkCount");
    MeshLinks.insert(MeshLinks.end(), Links.begin(), Links.end());
    Geoms.push_back(Geom);
}

TByteVector TPhysicsChunk::Payload() const {
    TBytes Out;
    // Uses the override when it is set, and otherwise the true count checked against int32.
    const auto Count = [](std::optional<int32_t> Override, uint64_t N, const char* Field) {
        return Override ? *Override : CheckedInt32(N, "PHS1", Field);
    };
    // Checks the size from ByteSize before any bytes are built; the value itself is thrown away.
    CheckedInt32(ByteSize(), "PHS1", "DataSize");
    // Version byte, then six int32 counts in this order: 25 bytes, the physics header size.
    Out.U8(PhysicsVersion)
        .I32(Count(BodyNamesLength, BodyNames.size(), "BodyNamesLength"))
        .I32(Count(GeomNamesLength, GeomNames.size(), "GeomNamesLength"))
        .I32(Count(MeshLinkTotal, MeshLinks.size(), "MeshLinkTotal"))
        .I32(Count(BodyCount, Bodies.size(), "BodyCount"))
        .I32(Count(GeomCount, Geoms.size(), "GeomCount"))
        .I32(Count(JointCount, Joints.size(), "JointCount"));
    // The name texts have no length prefix; only the header's lengths mark where each ends.
    Out.Text(BodyNames).Text(GeomNames);
    for (int32_t L : MeshLinks)
        Out.I32(L);
    // The field order here must match kBodyRecordSize.
    for (const TBodyRecord& B : Bodies)
        Out.U8(B.Reserved0)
            .Vec(B.Position)
            .Vec(B.Size)
            .Vec(B.Orientation)
            .U32(B.Reserved1)
            .U32(B.Reserved2)
            .F32(B.Mass)
            .U32(B.Reserved3);
    for (const TGeomRecord& G : Geoms) {
        Out.U8(G.GeomType).I32(G.BodyIndex);
        for (uint32_t R : G.ReservedVector)
            Out.U32(R);
        // The 16 reserved bytes are written raw, exactly as held.
        Out.Vec(G.Size).Raw(G.ReservedBlock.data(), G.ReservedBlock.size());
        Out.U32(G.Reserved1)
            .U32(G.Reserved2)
            .U32(G.Reserved3)
            .I32(G.MeshLinkFirst)
            .I32(G.MeshLinkCount)
            .U32(G.Reserved4);
    }
    // Each joint is its 101 bytes, written unchanged.
    for (const TJointRecord& J : Joints)
        Out.Raw(J.Bytes.data(), J.Bytes.size());
    return Out.Data;
}

uint64_t TPhysicsChunk::ByteSize() const {
    // Mirrors Payload: names take one byte per character, each link 4 bytes, each joint sizeof the
    // 101-byte array. Two bodies and one geom with no names, links or joints give 25+114+69 = 208.
    return kPhysicsHeaderSize + BodyNames.size() + GeomNames.size() + 4 * MeshLinks.size() +
           kBodyRecordSize * Bodies.size() + kGeomRecordSize * Geoms.size() +
           sizeof(TJointRecord::Bytes) * Joints.size();
}

TChunk TPhysicsChunk::Chunk(int32_t ItemCount) const {
    // May raise TWriteError from Payload's checks.
    return {"PHS1", ItemCount, Payload(), std::nullopt};
}

// ----------------------------------------------------------------------- mesh

int IndexWidth(int64_t Count) {
    // The width follows the element count, not the largest index: 255 gives 1, 256 gives 2, 65536
    // gives 4. A negative override count gives 1.
    return Count <= 255 ? 1 : (Count <= 65535 ? 2 : 4);
}
int BoneIndexWidth(int64_t BoneCount) {
    // The threshold is one below IndexWidth's: 254 bones give 1, 255 give 2.
    return BoneCount <= 254 ? 1 : 2;
}

namespace {
int32_t MeshCount(std::optional<int32_t> Override, uint64_t N, const char* Field) {
    return Override ? *Override : CheckedInt32(N, "MSL1", Field);
}
// A count as the reader sees it, for picking widths: the override when set.
int64_t WrittenCount(std::optional<int32_t> Override, uint64_t N) {
    return Override ? *Override : static_cast<int64_t>(N);
}
} // namespace

uint64_t TFaceGroupRecord::ByteSize(int64_t NV, int64_t NN, int64_t NT) const {
    // Marker 4, mode 1, group name string, flag 1, material string, three int32 counts, then
    // indices at the widths from the mesh counts. Three vertex indices with NV=300 take 6 bytes.
    return 4 + 1 + StrByteSize(GroupName.size()) + 1 + StrByteSize(MaterialName.size()) + 3 * 4 +
           VertexIndices.size() * static_cast<uint64_t>(IndexWidth(NV)) +
           NormalIndices.size() * static_cast<uint64_t>(IndexWidth(NN)) +
           TexCoordIndices.size() * static_cast<uint64_t>(IndexWidth(NT));
}

uint64_t TMeshGroupRecord::ByteSize() const {
    // Overrides count here: a VertexCount of 70000 with 3 real vertices makes every vertex index 4
    // bytes, as Bytes writes it.
    const int64_t NV = WrittenCount(VertexCount, Vertices.size());
    const int64_t NN = WrittenCount(NormalCount, Normals.size());
    const int64_t NT = WrittenCount(TexCoordCount, TexCoords.size());
    // Header 12, name string, 3 flag bytes, then each list after its int32 count (12 bytes per
    // vertex or normal, 8 per texture coordinate, bone indices at bone width), then ReservedInt
    // and the face group count.
    uint64_t Size = MeshHeader.size() + StrByteSize(MeshName.size()) + 3 + 4 + 12 * Vertices.size() + 4 +
                    12 * Normals.size() + 4 + 8 * TexCoords.size() + 4 +
                    BoneIndices.size() * static_cast<uint64_t>(BoneIndexWidth(BoneCount)) + 4 + 4;
    for (const TFaceGroupRecord& G : FaceGroups)
        Size += G.ByteSize(NV, NN, NT);
    return Size;
}

TByteVector TMeshGroupRecord::Bytes() const {
    TBytes Out;
    Out.Raw(MeshHeader.data(), MeshHeader.size());
    Out.Str(MeshName, std::nullopt, "MSL1", "MeshName length").U8(ReservedByte).U8(MeshMode).U8(Visible);
    // Computed once and reused below to pick each face group's index widths.
    const int32_t NV = MeshCount(VertexCount, Vertices.size(), "VertexCount");
    const int32_t NN = MeshCount(NormalCount, Normals.size(), "NormalCount");
    const int32_t NT = MeshCount(TexCoordCount, TexCoords.size(), "TexCoordCount");
    Out.I32(NV);
    for (const TVec3& V : Vertices)
        Out.Vec(V);
    Out.I32(NN);
    for (const TVec3& N : Normals)
        Out.Vec(N);
    Out.I32(NT);
    for (const TVec2& T : TexCoords)
        Out.F32(T[0]).F32(T[1]);
    Out.I32(MeshCount(BoneIndexCount, BoneIndices.size(), "BoneIndexCount"));
    // BoneCount itself is not written here. It only sets the width of each bone index.
    for (int64_t B : BoneIndices)
        Out.Index(B, BoneIndexWidth(BoneCount));
    Out.I32(ReservedInt).I32(MeshCount(FaceGroupCount, FaceGroups.size(), "FaceGroupCount"));
    for (const TFaceGroupRecord& G : FaceGroups) {
        Out.I32(G.GroupMarker).U8(G.GroupMode).Str(G.GroupName, std::nullopt, "MSL1", "GroupName length");
        Out.U8(G.GroupFlag).Str(G.MaterialName, std::nullopt, "MSL1", "MaterialName length");
        Out.I32(MeshCount(G.VertexIndexCount, G.VertexIndices.size(), "VertexIndexCount"));
        for (int64_t I : G.VertexIndices)
            Out.Index(I, IndexWidth(NV));
        Out.I32(MeshCount(G.NormalIndexCount, G.NormalIndices.size(), "NormalIndexCount"));
        for (int64_t I : G.NormalIndices)
            Out.Index(I, IndexWidth(NN));
        Out.I32(MeshCount(G.TexCoordIndexCount, G.TexCoordIndices.size(), "TexCoordIndexCount"));
        for (int64_t I : G.TexCoordIndices)
            Out.Index(I, IndexWidth(NT));
    }
    return Out.Data;
}

uint64_t MeshChunkByteSize(const std::vector<TMeshGroupRecord>& Groups) {
    uint64_t Size = 0;
    for (const TMeshGroupRecord& G : Groups)
        Size += G.ByteSize();
    return Size;
}

TChunk MeshChunk(const std::vector<TMeshGroupRecord>& Groups, std::optional<int32_t> ItemCount) {
    // Refused before the bytes are built: a chunk past the limit would be
    // gigabytes in memory first.
    CheckedInt32(MeshChunkByteSize(Groups), "MSL1", "DataSize");
    // With no override, ItemCount is the number of groups.
    const int32_t Items = ItemCount ? *ItemCount : CheckedInt32(Groups.size(), "MSL1", "ItemCount");
    TBytes Out;
    // The chunk data is the groups back to back, with no header of its own.
    for (const TMeshGroupRecord& G : Groups)
        Out.Raw(G.Bytes());
    return {"MSL1", Items, Out.Data, std::nullopt};
}

// ------------------------------------------------------------------ materials

TByteVector TMaterialChunk::Payload() const {
    TBytes Out;
    Out.Raw(MaterialHeader.data(), MaterialHeader.size()).U8(MaterialType);
    // Type 0 ends after the type byte, with no count and no entries, even if Entries holds some.
    if (MaterialType == 0) return Out.Data;
    CheckedInt32(ByteSize(), "MAL1", "DataSize");
    Out.I32(MaterialCount ? *MaterialCount : CheckedInt32(Entries.size(), "MAL1", "MaterialCount"));
    for (const TMaterialEntry& E : Entries) {
        Out.Str(E.MaterialName, std::nullopt, "MAL1", "MaterialName length");
        Out.Str(E.TextureSpec, std::nullopt, "MAL1", "TextureSpec length");
        // Types other than 2 and 3 write only the two strings for each entry.
        if (MaterialType != 2 && MaterialType != 3) continue;
        const TMaterialPropsRec& P = E.Props;
        Out.Vec(P.Ambient).Vec(P.Diffuse).Vec(P.Emission).Vec(P.Specular).Vec(P.EnvColor).U8(P.Shininess);
        Out.F32(P.ImageBrightness).F32(P.ImageGamma).F32(P.NormalMapScale);
        Out.U8(P.BlendingMode).U8(P.ImageAlpha).U8(P.TextureMode).U8(P.TextureWrap).U8(P.TextureFormat);
        Out.U8(P.TextureEnabled).U8(P.ApplyProps);
        // Only type 3 writes this byte, which is why ByteSize adds one for it.
        if (MaterialType == 3) Out.U8(P.MappingMode);
    }
    return Out.Data;
}

uint64_t TMaterialChunk::ByteSize() const {
    uint64_t Size = MaterialHeader.size() + 1;
    if (MaterialType == 0) return Size;
    Size += 4;
    // Type 2, one entry "M" with spec "t.png": 12+1+4 + 5+9+100 = 131.
    const uint64_t Props = MaterialType == 2 ? kPropsSize : (MaterialType == 3 ? kPropsSize + 1 : 0);
    for (const TMaterialEntry& E : Entries)
        Size += StrByteSize(E.MaterialName.size()) + StrByteSize(E.TextureSpec.size()) + Props;
    return Size;
}

TChunk TMaterialChunk::Chunk(int32_t ItemCount) const {
    return {"MAL1", ItemCount, Payload(), std::nullopt};
}

// ------------------------------------------------------------------- skeleton

TChunk TSkeletonChunk::Chunk() const {
    CheckedInt32(ByteSize(), "SKL1", "DataSize");
    // A BoneCount override goes only into the chunk's ItemCount, since the payload has no count of
    // its own.
    const int32_t Items = BoneCount ? *BoneCount : CheckedInt32(Bones.size(), "SKL1", "ItemCount");
    TBytes Out;
    Out.U8(SkeletonType);
    for (const TBoneRecord& B : Bones)
        Out.I16(B.BoneID).I16(B.ParentID).Str(B.Name, std::nullopt, "SKL1", "Name length");
    return {"SKL1", Items, Out.Data, std::nullopt};
}

uint64_t TSkeletonChunk::ByteSize() const {
    // One type byte, then 4 + 4 + the name's length per bone: bones "root" and "arm" give 1+12+11
    // = 24.
    uint64_t Size = 1;
    for (const TBoneRecord& B : Bones)
        Size += 2 + 2 + StrByteSize(B.Name.size());
    return Size;
}

TByteVector TAnimationRecord::Bytes() const {
    TBytes Out;
    // FrameCount comes from the field, not from Keys, so the two can disagree.
    Out.Raw(HeaderBytes.data(), HeaderBytes.size()).I32(FrameCount);
    Out.U8(AnimationType)
        .Raw(ExtraData.data(), ExtraData.size())
        .Str(Name, std::nullopt, "ANS1", "Name length");
    for (const TBoneKey& K : Keys)
        Out.Vec(K.Position).Vec(K.Rotation);
    return Out.Data;
}

uint64_t TAnimationRecord::ByteSize() const {
    // Header 8, FrameCount 4, type 1, extra 5, the name string, then 24 bytes per key.
    return HeaderBytes.size() + 4 + 1 + ExtraData.size() + StrByteSize(Name.size()) +
           kBoneKeySize * Keys.size();
}

uint64_t AnimationChunkByteSize(const std::vector<TAnimationRecord>& Animations) {
    uint64_t Size = 0;
    for (const TAnimationRecord& A : Animations)
        Size += A.ByteSize();
    return Size;
}

TChunk AnimationChunk(const std::vector<TAnimationRecord>& Animations, std::optional<int32_t> ItemCount) {
    // Refused before any bytes are built, as in MeshChunk.
    CheckedInt32(AnimationChunkByteSize(Animations), "ANS1", "DataSize");
    const int32_t Items = ItemCount ? *ItemCount : CheckedInt32(Animations.size(), "ANS1", "ItemCount");
    TBytes Out;
    for (const TAnimationRecord& A : Animations)
        Out.Raw(A.Bytes());
    return {"ANS1", Items, Out.Data, std::nullopt};
}

void WriteFile(const std::string& FileName, const TByteVector& Bytes) {
    // trunc replaces any file that already has this name.
    std::ofstream Out(FileName, std::ios::binary | std::ios::trunc);
    if (!Out) throw std::runtime_error("cannot create \"" + FileName + "\"");
    Out.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
    // The stream is checked again after writing, so a failed write raises.
    if (!Out) throw std::runtime_error("cannot write \"" + FileName + "\"");
}

} // namespace qrnwriter
