// The "MSL1" mesh-group reader of unit UQuarnUtilsA1: one mesh group into one
// mesh object with its vector lists, bone bindings and face groups.

#include "loader/MeshNormals.h"
#include "loader/UQuarnUtilsA1.h"

#include "platform/Beep.h"
#include "platform/Exceptions.h"

#include <bit>
#include <cassert>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace UQuarnUtilsA1 {

bool CalcMissingNormals = true;

using namespace tumbler;

namespace {

static_assert(std::endian::native == std::endian::little, "blocks are copied as stored, little-endian");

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

// Reads the fields of one mesh group. Every block is checked against the
// bytes the stream still holds before any buffer is sized for it, so a
// hostile count fails at once instead of allocating; a negative count ends
// the load. The scratch buffer is reused from block to block and released
// with the reader.
class TGroupReader {
  public:
    explicit TGroupReader(TStream& Stream) : FStream(Stream) {}

    uint8_t U8() {
        uint8_t V = 0;
        FStream.ReadBuffer(&V, 1);
        return V;
    }

    int32_t I32() {
        int32_t V = 0;
        FStream.ReadBuffer(&V, 4);
        return V;
    }

    // An element count; the format gives a negative count no meaning.
    int32_t Count(const char* What) {
        const int32_t N = I32();
        if (N < 0) throw ERangeError(std::string("Negative ") + What + " count");
        return N;
    }

    // int32 length and that many characters; empty when the length is <= 0.
    std::string String() {
        const int32_t Length = I32();
        if (Length <= 0) return {};
        CheckLeft(Length);
        std::string S(static_cast<size_t>(Length), '\0');
        FStream.ReadBuffer(S.data(), Length);
        return S;
    }

    // Count x Size bytes, fetched with one stream read into the scratch
    // buffer; valid until the next call. Count must not be negative.
    const uint8_t* Block(int32_t Count, int Size) {
        const int64_t Bytes = BlockBytes(Count, Size);
        CheckLeft(Bytes);
        if (static_cast<size_t>(Bytes) > FCapacity) {
            FScratch = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(Bytes));
            FCapacity = static_cast<size_t>(Bytes);
        }
        FStream.ReadBuffer(FScratch.get(), Bytes);
        return FScratch.get();
    }

    // Moves past Count x Size bytes without reading them; they must still lie
    // within the stream.
    void SkipBlock(int32_t Count, int Size) {
        const int64_t Bytes = BlockBytes(Count, Size);
        CheckLeft(Bytes);
        FStream.Skip(Bytes);
    }

  private:
    // A non-negative int32 times a size of at most 12 cannot overflow 64 bits.
    static int64_t BlockBytes(int32_t Count, int Size) {
        assert(Count >= 0 && Size > 0 && Size <= 12);
        return static_cast<int64_t>(Count) * Size;
    }

    void CheckLeft(int64_t Bytes) const {
        if (Bytes > FStream.BytesLeft()) throw EReadError("Mesh data runs past the end of the file");
    }

    TStream& FStream;
    std::unique_ptr<uint8_t[]> FScratch;
    size_t FCapacity = 0;
};

template <typename T> T Load(const uint8_t* P) {
    T V;
    std::memcpy(&V, P, sizeof(T));
    return V;
}

// Appends Count 3-float vectors from one block.
void ReadVectors(TGroupReader& Reader, int32_t Count, TAffineVectorList& List) {
    if (Count <= 0) return;
    const uint8_t* P = Reader.Block(Count, 12);
    List.Reserve(Count);
    std::vector<TAffineVector>& Items = List.Items();
    for (int32_t I = 0; I < Count; ++I)
        Items.push_back(Load<TAffineVector>(P + 12 * static_cast<size_t>(I)));
}

// Appends Count stored (s, t) pairs from one block as (s, t, 0).
void ReadTexCoords(TGroupReader& Reader, int32_t Count, TAffineVectorList& List) {
    if (Count <= 0) return;
    const uint8_t* P = Reader.Block(Count, 8);
    List.Reserve(Count);
    std::vector<TAffineVector>& Items = List.Items();
    for (int32_t I = 0; I < Count; ++I) {
        const uint8_t* E = P + 8 * static_cast<size_t>(I);
        Items.push_back({Load<float>(E), Load<float>(E + 4), 0.0f});
    }
}

// Appends Count indices of Width bytes from one block: 8 and 16 bits
// unsigned, 32 bits signed.
void ReadIndices(TGroupReader& Reader, int32_t Count, int Width, TIntegerList& List) {
    if (Count <= 0) return;
    const uint8_t* P = Reader.Block(Count, Width);
    List.Reserve(Count);
    std::vector<int32_t>& Items = List.Items();
    const size_t N = static_cast<size_t>(Count);
    switch (Width) {
    case 1:
        for (size_t I = 0; I < N; ++I)
            Items.push_back(P[I]);
        break;
    case 2:
        for (size_t I = 0; I < N; ++I)
            Items.push_back(Load<uint16_t>(P + 2 * I));
        break;
    default:
        for (size_t I = 0; I < N; ++I)
            Items.push_back(Load<int32_t>(P + 4 * I));
        break;
    }
}

// Binds vertex i to stored bone index i when it names a bone, else to bone 0,
// always with full weight.
void ReadBoneBindings(TGroupReader& Reader, int32_t Count, int32_t BoneCount, TSkeletonMeshObject& Mesh) {
    if (Count <= 0) return;
    const int Width = BoneIndexWidth(BoneCount);
    const uint8_t* P = Reader.Block(Count, Width);
    Mesh.VerticeBoneWeights.Reserve(static_cast<size_t>(Count));
    for (size_t I = 0; I < static_cast<size_t>(Count); ++I) {
        const int32_t Entry = Width == 1 ? P[I] : Load<uint16_t>(P + 2 * I);
        // BoneCount - 1 is formed only for a positive count, so it cannot overflow.
        const bool Named = BoneCount > 0 && InRange(Entry, 0, BoneCount - 1);
        Mesh.AddWeightedBone(Named ? Entry : 0, 1.0f);
    }
}

} // namespace

void ReadMeshGroup(TStream& Stream, TMeshObjectList& MeshObjects, TQRNGroupsExs& Groups, bool SkeletonRead,
                   int32_t BoneCount) {
    TGroupReader Reader(Stream);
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
    if (FaceGroupCount * kMinFaceGroupBytes > Stream.BytesLeft())
        throw EReadError("Face groups run past the end of the file");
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
