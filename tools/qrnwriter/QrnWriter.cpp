#include "tools/qrnwriter/QrnWriter.h"

#include <cstring>
#include <fstream>
#include <stdexcept>

namespace qrnwriter {

namespace {
void FixedText(TBytes& Out, const std::string& S, size_t N) {
    for (size_t I = 0; I < N; ++I)
        Out.U8(I < S.size() ? static_cast<uint8_t>(S[I]) : 0);
}
int32_t CountOf(size_t N) {
    return static_cast<int32_t>(N);
}
} // namespace

// --------------------------------------------------------------------- TBytes

TBytes& TBytes::U8(uint8_t V) {
    Data.push_back(V);
    return *this;
}
TBytes& TBytes::U16(uint16_t V) {
    return U8(static_cast<uint8_t>(V)).U8(static_cast<uint8_t>(V >> 8));
}
TBytes& TBytes::I16(int16_t V) {
    return U16(static_cast<uint16_t>(V));
}
TBytes& TBytes::U32(uint32_t V) {
    return U16(static_cast<uint16_t>(V)).U16(static_cast<uint16_t>(V >> 16));
}
TBytes& TBytes::I32(int32_t V) {
    return U32(static_cast<uint32_t>(V));
}
TBytes& TBytes::F32(float V) {
    uint32_t Bits;
    std::memcpy(&Bits, &V, 4);
    return U32(Bits);
}
TBytes& TBytes::Vec(const TVec3& V) {
    return F32(V[0]).F32(V[1]).F32(V[2]);
}
TBytes& TBytes::Vec(const TVec4& V) {
    return F32(V[0]).F32(V[1]).F32(V[2]).F32(V[3]);
}
TBytes& TBytes::Str(const std::string& S, std::optional<int32_t> Length) {
    I32(Length.value_or(CountOf(S.size())));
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
    TBytes Out;
    FixedText(Out, Magic, 8);
    FixedText(Out, Version, 4);
    Out.I32(Reserved).I32(ChunkCount.value_or(CountOf(Chunks.size())));
    for (const TChunk& C : Chunks) {
        FixedText(Out, C.Tag, 4);
        Out.I32(C.DataSize.value_or(CountOf(C.Data.size()))).I32(C.ItemCount).Raw(C.Data);
    }
    Out.Raw(Trailer);
    return Out.Data;
}

TChunk InfoChunk(const std::string& Text, int32_t ItemCount) {
    return {"INF1", ItemCount, TByteVector(Text.begin(), Text.end()), std::nullopt};
}

// -------------------------------------------------------------------- physics

std::string JoinLines(const std::vector<std::string>& Lines, const std::string& Separator) {
    std::string Out;
    for (size_t I = 0; I < Lines.size(); ++I) {
        if (I) Out += Separator;
        Out += Lines[I];
    }
    return Out;
}

void TPhysicsChunk::AddGeom(TGeomRecord Geom, const std::vector<int32_t>& Links) {
    Geom.MeshLinkFirst = CountOf(MeshLinks.size());
    Geom.MeshLinkCount = CountOf(Links.size());
    MeshLinks.insert(MeshLinks.end(), Links.begin(), Links.end());
    Geoms.push_back(Geom);
}

TByteVector TPhysicsChunk::Payload() const {
    TBytes Out;
    Out.U8(PhysicsVersion)
        .I32(BodyNamesLength.value_or(CountOf(BodyNames.size())))
        .I32(GeomNamesLength.value_or(CountOf(GeomNames.size())))
        .I32(MeshLinkTotal.value_or(CountOf(MeshLinks.size())))
        .I32(BodyCount.value_or(CountOf(Bodies.size())))
        .I32(GeomCount.value_or(CountOf(Geoms.size())))
        .I32(JointCount.value_or(CountOf(Joints.size())));
    Out.Text(BodyNames).Text(GeomNames);
    for (int32_t L : MeshLinks)
        Out.I32(L);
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
        Out.Vec(G.Size).Raw(G.ReservedBlock.data(), G.ReservedBlock.size());
        Out.U32(G.Reserved1)
            .U32(G.Reserved2)
            .U32(G.Reserved3)
            .I32(G.MeshLinkFirst)
            .I32(G.MeshLinkCount)
            .U32(G.Reserved4);
    }
    for (const TJointRecord& J : Joints)
        Out.Raw(J.Bytes.data(), J.Bytes.size());
    return Out.Data;
}

TChunk TPhysicsChunk::Chunk(int32_t ItemCount) const {
    return {"PHS1", ItemCount, Payload(), std::nullopt};
}

// ----------------------------------------------------------------------- mesh

int IndexWidth(int64_t Count) {
    return Count <= 255 ? 1 : (Count <= 65535 ? 2 : 4);
}
int BoneIndexWidth(int64_t BoneCount) {
    return BoneCount <= 254 ? 1 : 2;
}

TByteVector TMeshGroupRecord::Bytes() const {
    TBytes Out;
    Out.Raw(MeshHeader.data(), MeshHeader.size());
    Out.Str(MeshName).U8(ReservedByte).U8(MeshMode).U8(Visible);
    const int32_t NV = VertexCount.value_or(CountOf(Vertices.size()));
    const int32_t NN = NormalCount.value_or(CountOf(Normals.size()));
    const int32_t NT = TexCoordCount.value_or(CountOf(TexCoords.size()));
    Out.I32(NV);
    for (const TVec3& V : Vertices)
        Out.Vec(V);
    Out.I32(NN);
    for (const TVec3& N : Normals)
        Out.Vec(N);
    Out.I32(NT);
    for (const TVec2& T : TexCoords)
        Out.F32(T[0]).F32(T[1]);
    Out.I32(BoneIndexCount.value_or(CountOf(BoneIndices.size())));
    for (int64_t B : BoneIndices)
        Out.Index(B, BoneIndexWidth(BoneCount));
    Out.I32(ReservedInt).I32(FaceGroupCount.value_or(CountOf(FaceGroups.size())));
    for (const TFaceGroupRecord& G : FaceGroups) {
        Out.I32(G.GroupMarker).U8(G.GroupMode).Str(G.GroupName).U8(G.GroupFlag).Str(G.MaterialName);
        Out.I32(G.VertexIndexCount.value_or(CountOf(G.VertexIndices.size())));
        for (int64_t I : G.VertexIndices)
            Out.Index(I, IndexWidth(NV));
        Out.I32(G.NormalIndexCount.value_or(CountOf(G.NormalIndices.size())));
        for (int64_t I : G.NormalIndices)
            Out.Index(I, IndexWidth(NN));
        Out.I32(G.TexCoordIndexCount.value_or(CountOf(G.TexCoordIndices.size())));
        for (int64_t I : G.TexCoordIndices)
            Out.Index(I, IndexWidth(NT));
    }
    return Out.Data;
}

TChunk MeshChunk(const std::vector<TMeshGroupRecord>& Groups, std::optional<int32_t> ItemCount) {
    TBytes Out;
    for (const TMeshGroupRecord& G : Groups)
        Out.Raw(G.Bytes());
    return {"MSL1", ItemCount.value_or(CountOf(Groups.size())), Out.Data, std::nullopt};
}

// ------------------------------------------------------------------ materials

TByteVector TMaterialChunk::Payload() const {
    TBytes Out;
    Out.Raw(MaterialHeader.data(), MaterialHeader.size()).U8(MaterialType);
    if (MaterialType == 0) return Out.Data;
    Out.I32(MaterialCount.value_or(CountOf(Entries.size())));
    for (const TMaterialEntry& E : Entries) {
        Out.Str(E.MaterialName).Str(E.TextureSpec);
        if (MaterialType != 2 && MaterialType != 3) continue;
        const TMaterialPropsRec& P = E.Props;
        Out.Vec(P.Ambient).Vec(P.Diffuse).Vec(P.Emission).Vec(P.Specular).Vec(P.EnvColor).U8(P.Shininess);
        Out.F32(P.ImageBrightness).F32(P.ImageGamma).F32(P.NormalMapScale);
        Out.U8(P.BlendingMode).U8(P.ImageAlpha).U8(P.TextureMode).U8(P.TextureWrap).U8(P.TextureFormat);
        Out.U8(P.TextureEnabled).U8(P.ApplyProps);
        if (MaterialType == 3) Out.U8(P.MappingMode);
    }
    return Out.Data;
}

TChunk TMaterialChunk::Chunk(int32_t ItemCount) const {
    return {"MAL1", ItemCount, Payload(), std::nullopt};
}

// ------------------------------------------------------------------- skeleton

TChunk TSkeletonChunk::Chunk() const {
    TBytes Out;
    Out.U8(SkeletonType);
    for (const TBoneRecord& B : Bones)
        Out.I16(B.BoneID).I16(B.ParentID).Str(B.Name);
    return {"SKL1", BoneCount.value_or(CountOf(Bones.size())), Out.Data, std::nullopt};
}

TByteVector TAnimationRecord::Bytes() const {
    TBytes Out;
    Out.Raw(HeaderBytes.data(), HeaderBytes.size()).I32(FrameCount);
    Out.U8(AnimationType).Raw(ExtraData.data(), ExtraData.size()).Str(Name);
    for (const TBoneKey& K : Keys)
        Out.Vec(K.Position).Vec(K.Rotation);
    return Out.Data;
}

TChunk AnimationChunk(const std::vector<TAnimationRecord>& Animations, std::optional<int32_t> ItemCount) {
    TBytes Out;
    for (const TAnimationRecord& A : Animations)
        Out.Raw(A.Bytes());
    return {"ANS1", ItemCount.value_or(CountOf(Animations.size())), Out.Data, std::nullopt};
}

void WriteFile(const std::string& FileName, const TByteVector& Bytes) {
    std::ofstream Out(FileName, std::ios::binary | std::ios::trunc);
    if (!Out) throw std::runtime_error("cannot create \"" + FileName + "\"");
    Out.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
    if (!Out) throw std::runtime_error("cannot write \"" + FileName + "\"");
}

} // namespace qrnwriter
