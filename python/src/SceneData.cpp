// SPDX-License-Identifier: MIT
#include "python/src/SceneData.h"

#include "loader/GLFileQRN.h"
#include "platform/Beep.h"
#include "platform/Streams.h"
#include "tools/qrninfo/QrnInfo.h"
#include "tools/qrnwriter/PhysicsTables.h"
#include "tools/qrnwriter/QrnWriter.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace qrnpy {

using namespace tumbler;

namespace {

// The layout the chunk walk reads: an 8-byte magic, a 12-byte file header (4 bytes of version
// text, a 32-bit reserved field, a 32-bit chunk count), then chunks that each start with a 12-byte
// header (4-byte tag, 32-bit data size, 32-bit item count) followed by DataSize bytes of data.
constexpr size_t kMagicSize = 8, kFileHeaderSize = 12, kChunkHeaderSize = 12;

// The mesh holds only a raw pointer to the library, so the library is owned by the scene's
// shared_ptr and lives as long as the scene does.
std::shared_ptr<TSceneData> NewScene(bool Actor) {
    auto Scene = std::make_shared<TSceneData>();
    Scene->Library = std::make_shared<TGLMaterialLibrary>();
    if (Actor)
        Scene->Mesh = std::make_shared<TGLActor>();
    else
        Scene->Mesh = std::make_shared<TGLFreeForm>();
    Scene->Mesh->MaterialLibrary = Scene->Library.get();
    Scene->Actor = Actor;
    return Scene;
}

// The loader's globals as a process that has loaded nothing has them: a
// load that skips the physics chunk then leaves empty tables, as in qrninfo.
void ClearGlobals() {
    GLFileQRN::Bodys.clear();
    GLFileQRN::Geoms.clear();
    GLFileQRN::Joints.clear();
    GLFileQRN::InfoText.clear();
    GLFileQRN::PhysicsLoaded = false;
}

// Clearing after the moves matters: a moved-from vector is only left valid, not empty, and the
// next load must start from empty tables.
void TakeGlobals(TSceneData& Scene) {
    Scene.Bodys = std::move(GLFileQRN::Bodys);
    Scene.Geoms = std::move(GLFileQRN::Geoms);
    Scene.Joints = std::move(GLFileQRN::Joints);
    Scene.InfoText = GLFileQRN::InfoText;
    Scene.PhysicsLoaded = GLFileQRN::PhysicsLoaded;
    ClearGlobals();
}

// An unreadable file gives an empty vector, which CopiedChunks treats like a scene built in
// memory: nothing is copied.
std::vector<uint8_t> ReadBytes(const std::string& Path) {
    std::ifstream In(Path, std::ios::binary);
    if (!In) return {};
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

// Reads a little-endian 32-bit value with no bounds check, so callers make sure At + 4 fits; bytes
// 01 00 00 00 give 1, FF FF FF FF give -1 after the cast.
int32_t I32At(const std::vector<uint8_t>& Bytes, size_t At) {
    uint32_t V = 0;
    for (size_t K = 0; K < 4; ++K)
        V |= static_cast<uint32_t>(Bytes[At + K]) << (8 * K);
    return static_cast<int32_t>(V);
}

// Size raw bytes become text, zero bytes included.
std::string TextAt(const std::vector<uint8_t>& Bytes, size_t At, size_t Size) {
    return std::string(reinterpret_cast<const char*>(Bytes.data() + At), Size);
}

// The source file's chunks, walked by their DataSize through the header's
// ChunkCount, without its text and physics chunks (the scene writes its
// own). A scene built in memory without a file has none.
qrnwriter::TQrnFile CopiedChunks(const TSceneData& Scene) {
    qrnwriter::TQrnFile File;
    const std::vector<uint8_t>& Bytes = Scene.Source;
    if (Bytes.empty()) return File;
    if (Bytes.size() < kMagicSize + kFileHeaderSize)
        throw EFormatError("the loaded file is too short to copy");
    File.Magic = TextAt(Bytes, 0, kMagicSize);
    File.Version = TextAt(Bytes, kMagicSize, 4);
    File.Reserved = I32At(Bytes, kMagicSize + 4);
    const int32_t Count = I32At(Bytes, kMagicSize + 8);
    size_t At = kMagicSize + kFileHeaderSize;
    // A zero or negative Count skips the loop, so only the header fields are kept.
    for (int32_t I = 0; I < Count; ++I) {
        // Bytes.size() - At cannot wrap: At only advances past a header or data size that was
        // first checked against the bytes left.
        if (Bytes.size() - At < kChunkHeaderSize)
            throw EFormatError("the loaded file ends before its chunk " + std::to_string(I + 1) + " of " +
                               std::to_string(Count) + ", so its chunks cannot be copied");
        qrnwriter::TChunk Chunk;
        Chunk.Tag = TextAt(Bytes, At, 4);
        const int32_t DataSize = I32At(Bytes, At + 4);
        Chunk.ItemCount = I32At(Bytes, At + 8);
        At += kChunkHeaderSize;
        // Example: a 100-byte file whose first chunk header ends at At = 32 has 68 bytes left, so
        // DataSize 68 fits and 69 throws.
        if (DataSize < 0 || static_cast<uint64_t>(DataSize) > Bytes.size() - At)
            throw EFormatError("the size of the loaded file's chunk " + std::to_string(I + 1) +
                               " does not fit the file, so its chunks cannot be copied");
        // A scene loaded without its physics keeps the file's physics chunks.
        const bool Own = Chunk.Tag == "INF1" || (Chunk.Tag == "PHS1" && Scene.PhysicsWanted);
        if (!Own) {
            Chunk.Data.assign(Bytes.begin() + static_cast<std::ptrdiff_t>(At),
                              Bytes.begin() +
                                  static_cast<std::ptrdiff_t>(At + static_cast<size_t>(DataSize)));
            File.Chunks.push_back(std::move(Chunk));
        }
        At += static_cast<size_t>(DataSize);
    }
    return File;
}

void CheckName(const std::string& Name, const char* What, size_t Index) {
    // The length 3 is needed: a plain "\r\n\0" literal would end at the zero byte, which would
    // then never be searched for.
    if (Name.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
        throw EFormatError(std::string("the name of ") + What + " " + std::to_string(Index) +
                           " holds a line break or a zero byte, which a qrn file cannot hold in a name");
}

// Every body and geom name is checked before anything is encoded, so a bad name fails the save
// before any file exists; the error's index counts from 0.
qrnwriter::TChunk PhysicsChunk(const TSceneData& Scene) {
    for (size_t I = 0; I < Scene.Bodys.size(); ++I)
        CheckName(Scene.Bodys[I].Name, "body", I);
    for (size_t I = 0; I < Scene.Geoms.size(); ++I)
        CheckName(Scene.Geoms[I].Name, "geom", I);
    return qrnwriter::PhysicsChunkOf(Scene.Bodys, Scene.Geoms, Scene.Joints);
}

// Compares the stored bytes rather than values, so a NaN matches the same NaN and +0 differs from
// -0, where == would say the opposite.
template <typename T> bool Same(const T& A, const T& B) {
    return std::memcmp(&A, &B, sizeof(T)) == 0;
}

// A temporary file beside Path, removed unless Keep() is called.
class TTemporaryFile {
  public:
    // For Path "dir/scene.qrn" the pattern is "dir/.scene.qrn.XXXXXX.qrn"; mkstemps replaces the
    // six X's, keeps the 4-character ".qrn" suffix and creates the file so no other caller gets
    // the name. Being in Path's folder lets the later rename replace Path without crossing file
    // systems.
    explicit TTemporaryFile(const std::string& Path) {
        const std::filesystem::path Target(Path);
        std::filesystem::path Folder = Target.parent_path();
        // A bare file name has an empty parent path, so the current folder is used.
        if (Folder.empty()) Folder = ".";
        std::string Pattern = (Folder / ("." + Target.filename().string() + ".XXXXXX.qrn")).string();
        // mkstemps rewrites its argument in place, so it needs a writable, zero-terminated buffer
        // rather than the string's const data.
        std::vector<char> Name(Pattern.begin(), Pattern.end());
        Name.push_back('\0');
        const int Fd = mkstemps(Name.data(), 4);
        if (Fd < 0) throw EWriteError("Cannot write " + Path + ": " + std::strerror(errno));
        close(Fd);
        FName = Name.data();
    }
    // Any throw in SaveScene before Keep() removes the half-checked file, so Path is never left
    // touched.
    ~TTemporaryFile() {
        if (!FName.empty()) std::remove(FName.c_str());
    }
    TTemporaryFile(const TTemporaryFile&) = delete;
    TTemporaryFile& operator=(const TTemporaryFile&) = delete;
    const std::string& Name() const { return FName; }
    // Called only after the rename, when nothing remains under the temporary name.
    void Keep() { FName.clear(); }

  private:
    std::string FName;
};

} // namespace

// The globals are cleared before the load so tables from an earlier load cannot leak into this
// scene, and cleared again on failure so no half-read tables stay behind.
std::shared_ptr<TSceneData> LoadScene(const std::string& Path, bool Physics, bool Actor) {
    auto Scene = NewScene(Actor);
    ClearGlobals();
    const qrninfo::TLoadOutcome Outcome = qrninfo::LoadForReport(Path, *Scene->Mesh, Physics);
    if (!Outcome.Ok()) {
        ClearGlobals();
        throw ELoadError(*Outcome.Error);
    }
    TakeGlobals(*Scene);
    Scene->PhysicsWanted = Physics;
    Scene->Beeps = Outcome.Beeps;
    Scene->Path = Path;
    // Source is read in a second pass after the load; if it cannot be read, a later save copies no
    // chunks.
    Scene->Source = ReadBytes(Path);
    return Scene;
}

// Bytes is taken by value so it can be moved into Source without a second copy.
std::shared_ptr<TSceneData> LoadSceneBytes(std::vector<uint8_t> Bytes, const std::string& Name, bool Physics,
                                           bool Actor) {
    auto Scene = NewScene(Actor);
    ClearGlobals();
    // Unlike LoadScene, the loader's setup is done here: initialisation first, then the physics
    // flag the stream load reads.
    GLFileQRN::Initialization();
    GLFileQRN::PhysicsWanted = Physics;
    const uint64_t BeepsBefore = BeepCount();
    try {
        TMemoryStream Stream(Bytes);
        Scene->Mesh->LoadFromStream(Name, Stream);
    } catch (const std::exception& E) {
        ClearGlobals();
        throw ELoadError(E.what());
    }
    TakeGlobals(*Scene);
    Scene->PhysicsWanted = Physics;
    // Beeps is the rise of the process-wide beep counter across this load alone.
    Scene->Beeps = BeepCount() - BeepsBefore;
    Scene->Path = Name;
    Scene->Source = std::move(Bytes);
    return Scene;
}

// Copies rather than moves, so the scene keeps its tables for later runs and saves.
void PutTables(const TSceneData& Scene) {
    GLFileQRN::PhysicsWanted = Scene.PhysicsWanted;
    GLFileQRN::PhysicsLoaded = Scene.PhysicsLoaded;
    GLFileQRN::InfoText = Scene.InfoText;
    GLFileQRN::Bodys = Scene.Bodys;
    GLFileQRN::Geoms = Scene.Geoms;
    GLFileQRN::Joints = Scene.Joints;
}

// Chunk order in the result: the copied source chunks, then INF1, then PHS1. Example: physics
// wanted, the file had no PHS1 and all tables are empty, so no PHS1 is written; with physics not
// wanted the source's PHS1 was copied instead.
std::vector<uint8_t> SceneBytes(const TSceneData& Scene) {
    qrnwriter::TQrnFile File = CopiedChunks(Scene);
    try {
        if (!Scene.InfoText.empty()) File.Chunks.push_back(qrnwriter::InfoChunk(Scene.InfoText));
        const bool Physics = Scene.PhysicsWanted && (Scene.PhysicsLoaded || !Scene.Bodys.empty() ||
                                                     !Scene.Geoms.empty() || !Scene.Joints.empty());
        if (Physics) File.Chunks.push_back(PhysicsChunk(Scene));
        return File.Build();
    } catch (const qrnwriter::TWriteError& E) {
        throw EFormatError(std::string("the scene is too large for a qrn file: ") + E.what());
    }
}

// Field by field rather than one memcmp: names and vectors compare by value, floating fields go
// through Same so their bit patterns must match.
bool SameTables(const TSceneData& A, const TSceneData& B) {
    if (A.Bodys.size() != B.Bodys.size() || A.Geoms.size() != B.Geoms.size() ||
        A.Joints.size() != B.Joints.size())
        return false;
    for (size_t I = 0; I < A.Bodys.size(); ++I) {
        const auto &X = A.Bodys[I], &Y = B.Bodys[I];
        if (!(X.Name == Y.Name && X.Reserved0 == Y.Reserved0 && Same(X.Position, Y.Position) &&
              Same(X.Size, Y.Size) && Same(X.Orientation, Y.Orientation) && X.Reserved1 == Y.Reserved1 &&
              X.Reserved2 == Y.Reserved2 && Same(X.Mass, Y.Mass) && X.Reserved3 == Y.Reserved3))
            return false;
    }
    for (size_t I = 0; I < A.Geoms.size(); ++I) {
        const auto &X = A.Geoms[I], &Y = B.Geoms[I];
        if (!(X.GeomType == Y.GeomType && X.Name == Y.Name && X.BodyIndex == Y.BodyIndex &&
              X.ReservedVector == Y.ReservedVector && Same(X.Size, Y.Size) &&
              X.ReservedBlock == Y.ReservedBlock && X.Reserved1 == Y.Reserved1 &&
              X.Reserved2 == Y.Reserved2 && X.Reserved3 == Y.Reserved3 && X.Reserved4 == Y.Reserved4 &&
              X.MeshLinks == Y.MeshLinks))
            return false;
    }
    for (size_t I = 0; I < A.Joints.size(); ++I)
        if (A.Joints[I].Bytes != B.Joints[I].Bytes) return false;
    return true;
}

// The bytes are built first, so a scene the format cannot hold throws before any file is created.
void SaveScene(const TSceneData& Scene, const std::string& Path) {
    const std::vector<uint8_t> Bytes = SceneBytes(Scene);
    TTemporaryFile Temporary(Path);
    {
        // The stream is scoped so it is closed before the file is loaded back.
        std::ofstream Out(Temporary.Name(), std::ios::binary | std::ios::trunc);
        Out.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
        Out.flush();
        if (!Out) throw EWriteError("Cannot write " + Path);
    }
    std::shared_ptr<TSceneData> Back;
    try {
        // LoadScene takes and clears the loader's globals, so the check leaves them empty as
        // before.
        Back = LoadScene(Temporary.Name(), Scene.PhysicsWanted, Scene.Actor);
    } catch (const ELoadError& E) {
        throw EFormatError("the file written for " + Path + " does not load (" + E.what() +
                           "); nothing was saved");
    }
    // Only the number of mesh objects is compared, not their contents.
    if (!SameTables(Scene, *Back) || Back->InfoText != Scene.InfoText ||
        Back->Mesh->MeshObjects.Count() != Scene.Mesh->MeshObjects.Count())
        throw EFormatError(
            "the file written for " + Path +
            " does not read back to the same scene (the loaded file's chunk sizes may not match "
            "its contents); nothing was saved");
    std::error_code Error;
    std::filesystem::rename(Temporary.Name(), Path, Error);
    if (Error) throw EWriteError("Cannot write " + Path + ": " + Error.message());
    // Keep() comes after a successful rename, so a failed rename still lets the destructor remove
    // the temporary file.
    Temporary.Keep();
}

} // namespace qrnpy
