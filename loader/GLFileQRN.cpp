// SPDX-License-Identifier: MIT
#include "loader/GLFileQRN.h"

#include "loader/ChunkReader.h"
#include "loader/ChunkSpans.h"

#include "platform/Exceptions.h"
#include "platform/scene/BaseMesh.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>

namespace GLFileQRN {

using namespace tumbler;
using namespace UQuarnUtilsA1;

// Defined in this order so that process exit releases Joints, Geoms, Bodys,
// then InfoText.
bool PhysicsWanted = false;
bool PhysicsLoaded = false;
std::string InfoText;
TQRN1Bodys Bodys;
TQRN1Geoms Geoms;
TQRN1Joints Joints;

TTables TTables::Take() {
    TTables T{GLFileQRN::PhysicsLoaded, std::move(GLFileQRN::InfoText), std::move(GLFileQRN::Bodys),
              std::move(GLFileQRN::Geoms), std::move(GLFileQRN::Joints)};
    Clear();
    return T;
}

void TTables::Put() && {
    GLFileQRN::PhysicsLoaded = PhysicsLoaded;
    GLFileQRN::InfoText = std::move(InfoText);
    GLFileQRN::Bodys = std::move(Bodys);
    GLFileQRN::Geoms = std::move(Geoms);
    GLFileQRN::Joints = std::move(Joints);
}

void TTables::Clear() {
    // Swapped with empty ones, so that the memory goes too.
    GLFileQRN::PhysicsLoaded = false;
    std::string().swap(GLFileQRN::InfoText);
    TQRN1Bodys().swap(GLFileQRN::Bodys);
    TQRN1Geoms().swap(GLFileQRN::Geoms);
    TQRN1Joints().swap(GLFileQRN::Joints);
}

namespace {

constexpr const char* kUnitName = "GLFileQRN";

// The header in front of each mesh group and of a material chunk's data;
// nothing in it is read.
constexpr int64_t kItemHeaderSize = 12;
// The bytes in front of an animation's FrameCount; nothing in them is read.
constexpr int64_t kAnimationHeaderSkipped = 8;

// How far a load got, for the detail of its failure: the chunk being read,
// and what a check of the load itself found wrong.
struct TWhere {
    int32_t Chunk = -1;
    int32_t ChunkCount = 0;
    int64_t ChunkOffset = 0;
    std::string Tag;
    int32_t DataSize = 0;
    std::string Problem;               // set by the load's own checks; else the failure's text
    int64_t ProblemAt = 0;             // where Problem was found
    const char* Stage = "file header"; // outside the chunk walk
};

// Bytes as text between double quotes, each byte outside printable ASCII
// (and the quote and backslash) as \xNN.
std::string Quoted(const void* Bytes, size_t N) {
    std::string Out = "\"";
    for (size_t I = 0; I < N; ++I) {
        const auto C = static_cast<const unsigned char*>(Bytes)[I];
        if (C >= 0x20 && C < 0x7F && C != '"' && C != '\\') {
            Out += static_cast<char>(C);
        } else {
            char Hex[8];
            std::snprintf(Hex, sizeof Hex, "\\x%02X", C);
            Out += Hex;
        }
    }
    return Out + "\"";
}

// State of one load; lives for one call of LoadFromStream.
struct TLoadState {
    bool SkeletonRead = false;
    bool MeshesSeen = false;
    int32_t BoneCount = 0;
    TQRNGroupsExs Groups;
    // Texture images of every material chunk of the load: each file decoded
    // once, the decoded pixels of the whole load bounded.
    TTextureImageCache Images;
};

bool MagicMatches(const uint8_t (&Magic)[8]) {
    static const char kMagic[8] = {'Q', 'u', 'a', 'r', 'n', '3', 'D', '1'};
    for (int I = 0; I < 8; ++I) {
        uint8_t A = Magic[I], B = static_cast<uint8_t>(kMagic[I]);
        if (A >= 'A' && A <= 'Z') A = static_cast<uint8_t>(A - 'A' + 'a');
        if (B >= 'A' && B <= 'Z') B = static_cast<uint8_t>(B - 'A' + 'a');
        if (A != B) return false;
    }
    return true;
}

// The tag as text up to its first zero byte, so a tag holding a zero byte
// matches no kind.
bool TagIs(const TQRNChunkHeader& H, const char* Kind) {
    return std::memchr(H.Tag, 0, 4) == nullptr && std::memcmp(H.Tag, Kind, 4) == 0;
}

// Sets the position to DataEnd = (position after the header) + DataSize. A
// negative DataSize is refused: it would walk backwards and could make a
// small file loop through its chunk count.
void SkipTo(TChunkReader& Reader, int64_t HeaderEnd, int32_t DataSize) {
    if (DataSize < 0) throw EReadError("Negative chunk size");
    Reader.SetPosition(HeaderEnd + DataSize);
}

// SkipTo for a chunk whose reader has already read part of it: the walk goes
// on at the chunk's end or where the reader stopped, whichever is further.
void SkipForwardTo(TChunkReader& Reader, int64_t HeaderEnd, int32_t DataSize) {
    if (DataSize < 0) throw EReadError("Negative chunk size");
    const int64_t DataEnd = HeaderEnd + DataSize;
    if (DataEnd > Reader.Position()) Reader.SetPosition(DataEnd);
}

void ReadInfoChunk(TChunkReader& Reader, int32_t DataSize) {
    if (DataSize <= 0) {
        InfoText.clear();
        return;
    }
    Reader.CheckLeft(DataSize);
    std::string Text(static_cast<size_t>(DataSize), '\0');
    Reader.Bytes(Text.data(), Text.size());
    InfoText = std::move(Text);
}

void CheckItemCount(int32_t ItemCount) {
    if (ItemCount < 0) throw ERangeError("Negative item count");
}

void WalkChunks(TChunkReader& Reader, TGLBaseMesh& Owner, int32_t ChunkCount, TLoadState& State,
                TWhere& Where) {
    Where.ChunkCount = ChunkCount;
    for (int32_t K = 0; K < ChunkCount; ++K) {
        Where.Chunk = K;
        Where.ChunkOffset = Reader.Position();
        Where.Tag.clear();
        Where.DataSize = 0;
        const TQRNChunkHeader H = ReadChunkHeader(Reader);
        Where.Tag = Quoted(H.Tag, 4);
        Where.DataSize = H.DataSize;
        const int64_t HeaderEnd = Reader.Position();
        if (TagIs(H, "PHS1")) {
            if (PhysicsWanted && H.ItemCount == 1) {
                // PhysicsLoaded reports that the reader ran, whatever it
                // answered; a failed read leaves the stream wherever it
                // stopped, and the chunk's size puts the walk back in step
                // when it ends further on. It never moves the walk back over
                // bytes the reader already consumed: a chunk claiming a small
                // size whose reader read far would otherwise have its data
                // walked again as further chunks, in time quadratic in the
                // file's size.
                const bool Read = ReadPhysicsChunk(Reader.Stream(), Bodys, Geoms, Joints);
                PhysicsLoaded = true;
                if (!Read) SkipForwardTo(Reader, HeaderEnd, H.DataSize);
            } else {
                SkipTo(Reader, HeaderEnd, H.DataSize);
            }
        } else if (TagIs(H, "INF1")) {
            if (H.ItemCount == 1)
                ReadInfoChunk(Reader, H.DataSize);
            else
                SkipTo(Reader, HeaderEnd, H.DataSize);
        } else if (TagIs(H, "MSL1")) {
            State.MeshesSeen = true;
            CheckItemCount(H.ItemCount);
            for (int32_t G = 0; G < H.ItemCount; ++G) {
                Reader.Skip(kItemHeaderSize);
                ReadMeshGroup(Reader.Stream(), Owner.MeshObjects, State.Groups, State.SkeletonRead,
                              State.BoneCount);
            }
        } else if (TagIs(H, "MAL1")) {
            // Always read, also without a material library: the reader then
            // reads the data to its end and discards it.
            Reader.Skip(kItemHeaderSize);
            ReadMaterialChunk(Reader.Stream(), Owner.MaterialLibrary, State.Images);
        } else if (TagIs(H, "SKL1")) {
            // A skeleton is read only before the first mesh chunk: the mesh
            // groups after it are then read as skinned meshes of its bones.
            if (State.MeshesSeen) {
                SkipTo(Reader, HeaderEnd, H.DataSize);
            } else {
                ReadSkeletonChunk(Reader.Stream(), Owner, H.ItemCount);
                State.BoneCount = H.ItemCount;
                State.SkeletonRead = true;
            }
        } else if (TagIs(H, "ANS1")) {
            // Animations need an actor and the bone count of a skeleton read
            // earlier. The records are read back to back; the walk goes on
            // where the last one ends, not at the chunk's size.
            auto* Actor = dynamic_cast<TGLActor*>(&Owner);
            if (Actor && State.SkeletonRead) {
                CheckItemCount(H.ItemCount);
                for (int32_t A = 0; A < H.ItemCount; ++A) {
                    Reader.Skip(kAnimationHeaderSkipped);
                    const int32_t FrameCount = Reader.I32();
                    ReadAnimation(Reader.Stream(), *Actor, FrameCount, State.BoneCount);
                }
            } else {
                SkipTo(Reader, HeaderEnd, H.DataSize);
            }
        } else {
            SkipTo(Reader, HeaderEnd, H.DataSize);
        }
    }
}

// The skeleton work after the last chunk: the bones' global matrices in the
// current frame (the first one), then the bone-space copies of the skinned
// mesh objects this load appended. A skeleton without frames has no pose to
// bind to: the work is skipped and the meshes keep their stored pose.
void PrepareSkeleton(TGLBaseMesh& Owner, int FirstNewMesh) {
    if (!Owner.Skeleton.ComputeGlobalMatrices()) return;
    // One lookup of the bones (and one inverse per bone) for all skinned
    // meshes: a file can hold many bones and many skinned meshes.
    std::optional<TBoneMatrixLookup> Bones;
    for (int I = FirstNewMesh; I < Owner.MeshObjects.Count(); ++I)
        if (auto* Skinned = dynamic_cast<TSkeletonMeshObject*>(&Owner.MeshObjects.Items(I))) {
            if (!Bones) Bones.emplace(Owner.Skeleton);
            Skinned->PrepareBoneMatrixInvertedMeshes(*Bones);
        }
}

void Load(TStream& Stream, TGLBaseMesh& Owner, TWhere& Where) {
    TChunkReader Reader(Stream);
    uint8_t Magic[8];
    Reader.Bytes(Magic, 8);
    if (!MagicMatches(Magic)) {
        Where.Problem =
            "not a qrn file: it starts with " + Quoted(Magic, 8) + ", a qrn file with \"Quarn3D1\"";
        Where.ProblemAt = Reader.Position() - 8;
        RaiseAssertion("Not valid *.QRN file.", kUnitName, 73);
    }

    TQRNFileHeader Header{};
    Reader.Bytes(Header.Version, 4);
    Header.Reserved = Reader.I32();
    Header.ChunkCount = Reader.I32();
    if (std::memcmp(Header.Version, "QRN1", 4) != 0) {
        Where.Problem = "version " + Quoted(Header.Version, 4) + ", where this loader reads \"QRN1\"";
        Where.ProblemAt = Reader.Position() - 12;
        RaiseAssertion("Wrong version of *.QRN file loader. Try to download a new version from Quarn's site",
                       kUnitName, 80);
    }

    PhysicsLoaded = false;
    InfoText.clear();
    TLoadState State;
    const int FirstNewMesh = Owner.MeshObjects.Count();
    WalkChunks(Reader, Owner, Header.ChunkCount, State, Where);
    Where.Chunk = -1;
    Where.Stage = "skeleton binding after the last chunk";
    if (State.SkeletonRead) PrepareSkeleton(Owner, FirstNewMesh);
}

// The detail of the failure in flight (called inside its catch).
TLoadFailureDetail DetailOfCurrentFailure(const TStream& Stream, const TWhere& Where, int64_t Start) {
    TLoadFailureDetail D;
    D.Offset = Stream.GetPosition();
    D.FileSize = Stream.GetSize();
    D.Chunk = Where.Chunk;
    D.ChunkCount = Where.ChunkCount;
    D.Tag = Where.Tag;
    D.ChunkOffset = Where.ChunkOffset;
    D.DataSize = Where.DataSize;
    D.Stage = Where.Stage;
    try {
        throw;
    } catch (const EDataPastEnd& E) {
        D.Offset = E.At();
        D.Problem = E.what();
        // Short of the file header: most likely not a qrn file at all.
        if (Where.Chunk < 0 && D.FileSize - Start < 20)
            D.Problem +=
                ", where a qrn file starts with a 20-byte header (\"Quarn3D1\", \"QRN1\", chunk count)";
    } catch (const std::bad_alloc&) {
        D.Problem = "out of memory";
    } catch (const std::exception& E) {
        D.Problem = E.what();
    } catch (...) {
        D.Problem = "unknown failure";
    }
    if (!Where.Problem.empty()) {
        D.Problem = Where.Problem;
        D.Offset = Where.ProblemAt;
    }
    return D;
}

} // namespace

tumbler::TVectorFileClass TGLQRNVectorFile::Class() {
    return {"TGLQRNVectorFile", &TGLQRNVectorFile::Capabilities,
            [](TGLBaseMesh* Owner) -> std::unique_ptr<TVectorFile> {
                return std::make_unique<TGLQRNVectorFile>(Owner);
            }};
}

std::string TLoadFailureDetail::Text() const {
    std::string Out;
    if (Chunk < 0) {
        Out = Stage;
    } else {
        Out = "chunk " + std::to_string(Chunk + 1) + " of " + std::to_string(ChunkCount);
        if (!Tag.empty()) Out += " " + Tag;
        Out += " (header at offset " + std::to_string(ChunkOffset);
        if (!Tag.empty()) Out += ", DataSize " + std::to_string(DataSize);
        Out += ")";
    }
    return Out + ", at offset " + std::to_string(Offset) + ": " + Problem + " (the file is " +
           std::to_string(FileSize) + " bytes)";
}

ELoadFailed::ELoadFailed(TLoadFailureDetail Detail)
    : EAssertionFailed(FormatAssertion("Something wrong in GLFileQRN .", kUnitName, 171)),
      FDetail(std::move(Detail)) {}

std::string LoadFailureDetail(const std::exception& E) {
    if (const auto* Failed = dynamic_cast<const ELoadFailed*>(&E))
        return Failed->Detail().Problem.empty() ? std::string() : Failed->Detail().Text();
    try {
        std::rethrow_if_nested(E);
    } catch (const std::exception& Inner) {
        return LoadFailureDetail(Inner);
    } catch (...) {
    }
    return "";
}

void TGLQRNVectorFile::LoadFromStream(TStream& Stream) {
    TGLBaseMesh* Owner = this->Owner();
    if (!Owner) return;
    TWhere Where;
    const int64_t Start = Stream.GetPosition();
    try {
        Load(Stream, *Owner, Where);
    } catch (...) {
        // The one report of a failed load, carrying the failure it replaces,
        // so that the caller can still tell a lack of memory, and where and
        // why it failed, for tools that say more than the fixed text.
        TLoadFailureDetail Detail;
        try {
            Detail = DetailOfCurrentFailure(Stream, Where, Start);
        } catch (...) {
            // No memory left to describe it: the report goes without.
        }
        std::throw_with_nested(ELoadFailed(std::move(Detail)));
    }
}

void Initialization() {
    static std::once_flag Once;
    std::call_once(Once, [] {
        RegisterVectorFileFormat("qrn", "Quarn 3d models editor files", TGLQRNVectorFile::Class());
    });
}

} // namespace GLFileQRN
