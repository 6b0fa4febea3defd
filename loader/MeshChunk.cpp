// SPDX-License-Identifier: MIT
// The "MSL1" mesh-group reader of unit UQuarnUtilsA1: one mesh group into one
// mesh object with its vector lists, bone bindings and face groups.

#include "loader/ChunkReader.h"
#include "loader/MeshNormals.h"
#include "loader/UQuarnUtilsA1.h"

#include "platform/Beep.h"
#include "platform/BlockAllocator.h"
#include "platform/Exceptions.h"

#include <bit>
#include <optional>
#include <string>
#include <type_traits>

namespace UQuarnUtilsA1 {

bool CalcMissingNormals = true;

using namespace tumbler;

namespace {

// Bytes a face-group record takes at the least: marker, mode, two empty
// strings, flag and three zero counts. Bounds the groups table by the file.
constexpr int64_t kMinFaceGroupBytes = 4 + 1 + 4 + 1 + 4 + 3 * 4;

// Width in bytes of an index into a list of ElementCount entries: the
// narrowest of 8, 16 and 32 bits that the count allows.
int IndexWidth(int32_t ElementCount) {
    return ElementCount <= 255 ? 1 : (ElementCount <= 65535 ? 2 : 4);
}

// Width of a stored bone index: 8 bits up to 254 bones, 16 bits from 255.
int BoneIndexWidth(int32_t BoneCount) {
    return BoneCount <= 254 ? 1 : 2;
}

constexpr bool kLittleEndianHost = std::endian::native == std::endian::little;

// Appends Count entries to List and fills them from one block of Count x
// StoredSize bytes, read by the stream straight into the new entries' storage
// so that each byte is copied once. An entry stored narrower than it is held
// is read into the end of that storage and Widen(First, Stored, Count) then
// spreads the entries out front to back: entry i is written at or before the
// stored entry i + 1 begins, so the spreading never overwrites a stored entry
// it still needs. When the read fails the list keeps only its old entries.
template <typename T, typename TWiden>
void AppendBlock(TChunkReader& Reader, int32_t Count, int32_t StoredSize, TBaseList<T>& List,
                 TWiden&& Widen) {
    if (Count <= 0) return;
    static_assert(std::is_trivially_copyable_v<T>);
    const size_t N = static_cast<size_t>(Count);
    const size_t Old = static_cast<size_t>(List.Count());
    T* First = nullptr;
    const uint8_t* Stored = nullptr;
    try {
        Reader.BlockInto(Count, StoredSize, [&](size_t Bytes) {
            First = List.Grow(N);
            PrefaultForWrite(First, N * sizeof(T));
            auto* At = reinterpret_cast<uint8_t*>(First) + (N * sizeof(T) - Bytes);
            Stored = At;
            return At;
        });
    } catch (...) {
        List.Truncate(Old);
        throw;
    }
    Widen(First, Stored, N);
}

// Appends Count 3-float vectors: the stored layout is the list's own.
void ReadVectors(TChunkReader& Reader, int32_t Count, TAffineVectorList& List) {
    static_assert(sizeof(TAffineVector) == 12);
    AppendBlock(Reader, Count, 12, List, [](TAffineVector* First, const uint8_t* Stored, size_t N) {
        if constexpr (!kLittleEndianHost)
            for (size_t I = 0; I < N; ++I)
                First[I] = {FieldAt<float>(Stored, 12 * I), FieldAt<float>(Stored, 12 * I + 4),
                            FieldAt<float>(Stored, 12 * I + 8)};
    });
}

// Appends Count stored (s, t) pairs as (s, t, 0).
void ReadTexCoords(TChunkReader& Reader, int32_t Count, TAffineVectorList& List) {
    AppendBlock(Reader, Count, 8, List, [](TAffineVector* First, const uint8_t* Stored, size_t N) {
        for (size_t I = 0; I < N; ++I) {
            const float S = FieldAt<float>(Stored, 8 * I);
            const float T = FieldAt<float>(Stored, 8 * I + 4);
            First[I] = {S, T, 0.0f};
        }
    });
}

// Appends Count indices of Width bytes: 8 and 16 bits unsigned, 32 bits
// signed (the list's own layout).
void ReadIndices(TChunkReader& Reader, int32_t Count, int Width, TIntegerList& List) {
    AppendBlock(Reader, Count, Width, List, [Width](int32_t* First, const uint8_t* Stored, size_t N) {
        switch (Width) {
        case 1:
            for (size_t I = 0; I < N; ++I)
                First[I] = Stored[I];
            break;
        case 2:
            for (size_t I = 0; I < N; ++I)
                First[I] = FieldAt<uint16_t>(Stored, 2 * I);
            break;
        default:
            if constexpr (!kLittleEndianHost)
                for (size_t I = 0; I < N; ++I)
                    First[I] = FieldAt<int32_t>(Stored, 4 * I);
            break;
        }
    });
}

// Binds vertex i to stored bone index i when it names a bone, else to bone 0,
// always with full weight.
void ReadBoneBindings(TChunkReader& Reader, int32_t Count, int32_t BoneCount, TSkeletonMeshObject& Mesh) {
    if (Count <= 0) return;
    const int Width = BoneIndexWidth(BoneCount);
    const uint8_t* P = Reader.Block(Count, Width);
    Mesh.VerticeBoneWeights.Reserve(static_cast<size_t>(Count));
    for (size_t I = 0; I < static_cast<size_t>(Count); ++I) {
        const int32_t Entry = Width == 1 ? P[I] : FieldAt<uint16_t>(P, 2 * I);
        // BoneCount - 1 is formed only for a positive count, so it cannot overflow.
        const bool Named = BoneCount > 0 && InRange(Entry, 0, BoneCount - 1);
        Mesh.AddWeightedBone(Named ? Entry : 0, 1.0f);
    }
}

} // namespace

void ReadMeshGroup(TStream& Stream, TMeshObjectList& MeshObjects, TQRNGroupsExs& Groups, bool SkeletonRead,
                   int32_t BoneCount) {
    TChunkReader Reader(Stream);
    std::string MeshName = Reader.String();
    Reader.U8(); // ReservedByte

    TSkeletonMeshObject* Skinned = SkeletonRead ? &TSkeletonMeshObject::CreateOwned(MeshObjects) : nullptr;
    TMeshObject& Mesh = Skinned ? *Skinned : TMeshObject::CreateOwned(MeshObjects);
    Mesh.Name = std::move(MeshName);
    Mesh.Mode = Reader.U8();
    Mesh.Visible = Reader.U8() != 0;

    const int32_t VertexCount = Reader.Count("vertex");
    ReadVectors(Reader, VertexCount, Mesh.Vertices);

    const int32_t NormalCount = Reader.Count("normal");
    if (Skinned) {
        // Stored normals are replaced by smooth ones summed from the faces.
        Reader.SkipBlock(NormalCount, 12);
        Mesh.Normals.Items().resize(Mesh.Normals.Items().size() + static_cast<size_t>(VertexCount),
                                    TAffineVector{0.0f, 0.0f, 0.0f});
    } else {
        ReadVectors(Reader, NormalCount, Mesh.Normals);
    }

    const int32_t TexCoordCount = Reader.Count("texture coordinate");
    ReadTexCoords(Reader, TexCoordCount, Mesh.TexCoords);

    const int32_t BoneIndexCount = Reader.Count("bone index");
    if (Skinned)
        ReadBoneBindings(Reader, BoneIndexCount, BoneCount, *Skinned);
    else
        Reader.SkipBlock(BoneIndexCount, BoneIndexWidth(BoneCount));

    Reader.I32(); // ReservedInt
    const int32_t FaceGroupCount = Reader.Count("face group");
    Reader.CheckLeft(FaceGroupCount * kMinFaceGroupBytes);
    Groups.resize(static_cast<size_t>(FaceGroupCount));

    const bool ComputeFlat = !Skinned && NormalCount == 0 && CalcMissingNormals;
    std::optional<TNormalIndex> FlatNormals; // built on first use, lives for this group read
    for (int32_t I = 0; I < FaceGroupCount; ++I) {
        if (Reader.I32() != 1) MessageBeep(0); // GroupMarker
        TFGVertexNormalTexIndexList& Group = Mesh.FaceGroups.AddNew();
        Group.Mode = Reader.U8();
        TQRNGroupsEx& Extra = Groups[static_cast<size_t>(I)];
        std::string GroupName = Reader.String();
        if (!GroupName.empty()) Extra.GroupName = std::move(GroupName);
        Extra.GroupFlag = Reader.U8();
        Group.MaterialName = Reader.String();

        const int32_t VertexIndexCount = Reader.Count("vertex index");
        ReadIndices(Reader, VertexIndexCount, IndexWidth(VertexCount), Group.VertexIndices);
        const int32_t NormalIndexCount = Reader.Count("normal index");
        ReadIndices(Reader, NormalIndexCount, IndexWidth(NormalCount), Group.NormalIndices);

        bool Computed = false;
        if (Skinned) {
            SmoothNormalPass(Mesh, Group);
            Computed = true;
        } else if (ComputeFlat && NormalIndexCount == 0) {
            if (!FlatNormals) FlatNormals.emplace(Mesh.Normals);
            FlatNormalPass(Mesh, *FlatNormals, Group);
            Computed = true;
        }
        if (Computed && Group.VertexIndices.Count() != Group.NormalIndices.Count()) MessageBeep(0);

        const int32_t TexCoordIndexCount = Reader.Count("texture-coordinate index");
        ReadIndices(Reader, TexCoordIndexCount, IndexWidth(TexCoordCount), Group.TexCoordIndices);
    }
}

} // namespace UQuarnUtilsA1
