// SPDX-License-Identifier: MIT
#include "tools/qrnview/SaveAs.h"

#include "loader/GLFileQRN.h"
#include "tools/cli/OutputFile.h"
#include "tools/qrnview/AddedBoxes.h"
#include "tools/qrnview/Document.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace qrnview {

using namespace tumbler;

namespace {

constexpr size_t kMagicSize = 8, kFileHeaderSize = 12, kChunkHeaderSize = 12;

int32_t I32At(const std::vector<uint8_t>& Bytes, size_t At) {
    uint32_t V = 0;
    for (size_t K = 0; K < 4; ++K)
        V |= static_cast<uint32_t>(Bytes[At + K]) << (8 * K);
    return static_cast<int32_t>(V);
}

std::string Text(const std::vector<uint8_t>& Bytes, size_t At, size_t Size) {
    return std::string(reinterpret_cast<const char*>(Bytes.data() + At), Size);
}

qrnwriter::TVec3 Vec(const TAffineVector& V) {
    return {V[0], V[1], V[2]};
}

// Bit for bit, so that NaNs and signed zeros compare as stored.
template <typename T> bool Same(const T& A, const T& B) {
    return std::memcmp(&A, &B, sizeof(T)) == 0;
}

bool SameBody(const UQuarnUtilsA1::TQRN1Body& A, const UQuarnUtilsA1::TQRN1Body& B) {
    return A.Name == B.Name && A.Reserved0 == B.Reserved0 && Same(A.Position, B.Position) &&
           Same(A.Size, B.Size) && Same(A.Orientation, B.Orientation) && A.Reserved1 == B.Reserved1 &&
           A.Reserved2 == B.Reserved2 && Same(A.Mass, B.Mass) && A.Reserved3 == B.Reserved3;
}

bool SameGeom(const UQuarnUtilsA1::TQRN1Geom& A, const UQuarnUtilsA1::TQRN1Geom& B) {
    return A.GeomType == B.GeomType && A.Name == B.Name && A.BodyIndex == B.BodyIndex &&
           A.ReservedVector == B.ReservedVector && Same(A.Size, B.Size) &&
           A.ReservedBlock == B.ReservedBlock && A.Reserved1 == B.Reserved1 && A.Reserved2 == B.Reserved2 &&
           A.Reserved3 == B.Reserved3 && A.Reserved4 == B.Reserved4 && A.MeshLinks == B.MeshLinks;
}

// Whether Loaded's tables are the loader globals'.
bool SameTables(const TLoaderTables& Loaded) {
    const auto& Bodys = GLFileQRN::Bodys;
    const auto& Geoms = GLFileQRN::Geoms;
    const auto& Joints = GLFileQRN::Joints;
    if (Loaded.Bodys.size() != Bodys.size() || Loaded.Geoms.size() != Geoms.size() ||
        Loaded.Joints.size() != Joints.size())
        return false;
    for (size_t I = 0; I < Bodys.size(); ++I)
        if (!SameBody(Loaded.Bodys[I], Bodys[I])) return false;
    for (size_t I = 0; I < Geoms.size(); ++I)
        if (!SameGeom(Loaded.Geoms[I], Geoms[I])) return false;
    for (size_t I = 0; I < Joints.size(); ++I)
        if (Loaded.Joints[I].Bytes != Joints[I].Bytes) return false;
    return true;
}

bool SameFile(const QString& A, const QString& B) {
    std::error_code Error;
    const bool Same =
        std::filesystem::equivalent(A.toStdString(), B.toStdString(), Error); // false when either is missing
    return !Error && Same;
}

} // namespace

qrnwriter::TQrnFile ChunksWithoutPhysics(const std::vector<uint8_t>& Bytes) {
    if (Bytes.size() < kMagicSize + kFileHeaderSize) throw ESaveError("the loaded file is too short");
    qrnwriter::TQrnFile File;
    File.Magic = Text(Bytes, 0, kMagicSize);
    File.Version = Text(Bytes, kMagicSize, 4);
    File.Reserved = I32At(Bytes, kMagicSize + 4);
    const int32_t Count = I32At(Bytes, kMagicSize + 8);
    size_t At = kMagicSize + kFileHeaderSize;
    for (int32_t I = 0; I < Count; ++I) {
        if (Bytes.size() - At < kChunkHeaderSize)
            throw ESaveError("the loaded file ends before its chunk " + std::to_string(I + 1) + " of " +
                             std::to_string(Count));
        qrnwriter::TChunk Chunk;
        Chunk.Tag = Text(Bytes, At, 4);
        const int32_t DataSize = I32At(Bytes, At + 4);
        Chunk.ItemCount = I32At(Bytes, At + 8);
        At += kChunkHeaderSize;
        if (DataSize < 0 || static_cast<uint64_t>(DataSize) > Bytes.size() - At)
            throw ESaveError("the size of the loaded file's chunk " + std::to_string(I + 1) +
                             " does not fit the file");
        if (Chunk.Tag != "PHS1") {
            Chunk.Data.assign(Bytes.begin() + static_cast<std::ptrdiff_t>(At),
                              Bytes.begin() +
                                  static_cast<std::ptrdiff_t>(At + static_cast<size_t>(DataSize)));
            File.Chunks.push_back(std::move(Chunk));
        }
        At += static_cast<size_t>(DataSize);
    }
    return File;
}

qrnwriter::TChunk PhysicsChunkOfTables() {
    qrnwriter::TPhysicsChunk P;
    std::vector<std::string> BodyNames, GeomNames;
    for (const auto& B : GLFileQRN::Bodys) {
        BodyNames.push_back(B.Name);
        qrnwriter::TBodyRecord R;
        R.Reserved0 = B.Reserved0;
        R.Position = Vec(B.Position);
        R.Size = Vec(B.Size);
        R.Orientation = {B.Orientation[0], B.Orientation[1], B.Orientation[2], B.Orientation[3]};
        R.Reserved1 = B.Reserved1;
        R.Reserved2 = B.Reserved2;
        R.Mass = B.Mass;
        R.Reserved3 = B.Reserved3;
        P.Bodies.push_back(R);
    }
    for (const auto& G : GLFileQRN::Geoms) {
        GeomNames.push_back(G.Name);
        qrnwriter::TGeomRecord R;
        R.GeomType = G.GeomType;
        R.BodyIndex = G.BodyIndex;
        R.ReservedVector = G.ReservedVector;
        R.Size = Vec(G.Size);
        R.ReservedBlock = G.ReservedBlock;
        R.Reserved1 = G.Reserved1;
        R.Reserved2 = G.Reserved2;
        R.Reserved3 = G.Reserved3;
        R.Reserved4 = G.Reserved4;
        P.AddGeom(R, G.MeshLinks);
    }
    for (const auto& J : GLFileQRN::Joints) {
        qrnwriter::TJointRecord R;
        R.Bytes = J.Bytes;
        P.Joints.push_back(R);
    }
    P.BodyNames = qrnwriter::JoinLines(BodyNames);
    P.GeomNames = qrnwriter::JoinLines(GeomNames);
    return P.Chunk(1);
}

void SaveSceneAs(const QString& Loaded, const QString& Target, bool WithKit, int MeshObjects) {
    if (SameFile(Loaded, Target))
        throw ESaveError("Save as never writes over the loaded file " + Loaded.toStdString() +
                         ": choose another name");
    QFile In(Loaded);
    if (!In.open(QIODevice::ReadOnly))
        throw ESaveError("Cannot read the loaded file " + Loaded.toStdString() + ": " +
                         In.errorString().toStdString());
    const QByteArray Raw = In.readAll();
    In.close();
    qrnwriter::TQrnFile File;
    try {
        File = ChunksWithoutPhysics(std::vector<uint8_t>(Raw.begin(), Raw.end()));
    } catch (const ESaveError& E) {
        throw ESaveError("Cannot copy " + Loaded.toStdString() + ": " + E.what());
    }
    if (WithKit)
        for (qrnwriter::TChunk& C : TBoxKit::Chunks())
            File.Chunks.push_back(std::move(C));
    const bool Physics = GLFileQRN::PhysicsLoaded || !GLFileQRN::Bodys.empty() || !GLFileQRN::Geoms.empty() ||
                         !GLFileQRN::Joints.empty();
    std::vector<uint8_t> Bytes;
    try {
        if (Physics) File.Chunks.push_back(PhysicsChunkOfTables());
        Bytes = File.Build();
    } catch (const qrnwriter::TWriteError& E) {
        throw ESaveError(std::string("The scene is too large for a qrn file: ") + E.what());
    }

    const std::string TargetName = QFile::encodeName(Target).toStdString();
    std::optional<cli::TOutputFile> Temporary;
    try {
        Temporary.emplace(TargetName, ".qrn"); // the loader goes by the extension
        Temporary->Write(Bytes.data(), Bytes.size());
    } catch (const cli::EOutputError& E) {
        throw ESaveError("Cannot write " + Target.toStdString() + ": " + E.Reason());
    }

    // The loader reads the new file as the viewer would, the shown tables
    // set aside meanwhile.
    const TLoadedFile Back = TDocument::Load(QFile::decodeName(Temporary->TemporaryPath().c_str()));
    if (!Back.Ok())
        throw ESaveError("The file written for " + Target.toStdString() + " does not load (" + Back.Error +
                         "); nothing was saved");
    if (!SameTables(Back.Tables) || Back.Model->MeshObjects.Count() != MeshObjects)
        throw ESaveError("The file written for " + Target.toStdString() +
                         " does not load back to the scene shown (the loaded file's chunk sizes may not "
                         "match its contents); nothing was saved");
    try {
        Temporary->Commit();
    } catch (const cli::EOutputError& E) {
        throw ESaveError("Cannot write " + Target.toStdString() + ": " + E.Reason());
    }
}

} // namespace qrnview
