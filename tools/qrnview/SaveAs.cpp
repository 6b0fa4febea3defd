// SPDX-License-Identifier: MIT
#include "tools/qrnview/SaveAs.h"

#include "loader/ChunkSpans.h"
#include "loader/GLFileQRN.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "tools/cli/OutputFile.h"
#include "tools/qrnview/AddedBoxes.h"
#include "tools/qrnview/Document.h"
#include "tools/qrnwriter/PhysicsTables.h"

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

// Bit for bit, so that NaNs and signed zeros compare as stored.
template <typename T> bool Same(const T& A, const T& B) {
    // With a byte compare, 0.0 and -0.0 differ and a NaN equals the same NaN, where == would say
    // the opposite in both cases.
    return std::memcmp(&A, &B, sizeof(T)) == 0;
}

bool SameBody(const UQuarnUtilsA1::TQRN1Body& A, const UQuarnUtilsA1::TQRN1Body& B) {
    // Every field is compared, reserved ones included; only the floating ones go through Same.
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
bool SameTables(const GLFileQRN::TTables& Loaded, const UQuarnUtilsA1::TQRN1Bodys& Bodys) {
    // Geometries and joints come from the loader's globals, while bodies come from the caller,
    // which may pass the bodies where the world moved them.
    const auto& Geoms = GLFileQRN::Geoms;
    const auto& Joints = GLFileQRN::Joints;
    // Sizes first, so the index loops below stay inside both tables.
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
    // The error_code overload does not throw; a target that does not exist yet sets Error, so a
    // new name is never taken for the loaded file.
    std::error_code Error;
    const bool Same =
        std::filesystem::equivalent(A.toStdString(), B.toStdString(), Error); // false when either is missing
    return !Error && Same;
}

} // namespace

qrnwriter::TQrnFile ChunksWithoutPhysics(const std::vector<uint8_t>& Bytes) {
    TMemoryStream Stream(Bytes);
    GLFileQRN::TFileSpans Spans;
    try {
        // Loader exceptions become ESaveError, so SaveSceneAs can add the file name to the
        // message.
        Spans = GLFileQRN::ChunkSpans(Stream);
    } catch (const tumbler::Exception& E) {
        throw ESaveError(E.Message());
    }
    qrnwriter::TQrnFile File;
    File.Magic = std::string(reinterpret_cast<const char*>(Spans.Magic), sizeof Spans.Magic);
    File.Version = std::string(Spans.Header.Version, 4);
    File.Reserved = Spans.Header.Reserved;
    for (const GLFileQRN::TChunkSpan& Span : Spans.Chunks) {
        qrnwriter::TChunk Chunk;
        Chunk.Tag = std::string(Span.Header.Tag, 4);
        // The old physics chunk is dropped here because a new one is built from the current
        // tables, so the file holds only one.
        if (Chunk.Tag == "PHS1") continue;
        Chunk.ItemCount = Span.Header.ItemCount;
        // The data is copied by the span's offsets into Bytes; chunk order is kept.
        Chunk.Data.assign(Bytes.begin() + static_cast<std::ptrdiff_t>(Span.DataStart),
                          Bytes.begin() + static_cast<std::ptrdiff_t>(Span.DataEnd()));
        File.Chunks.push_back(std::move(Chunk));
    }
    return File;
}

void SaveSceneAs(const QString& Loaded, const std::vector<uint8_t>& LoadedBytes, const QString& Target,
                 bool WithKit, int MeshObjects, const UQuarnUtilsA1::TQRN1Bodys* Bodys) {
    // Without a body table of its own, the loader's is both written and checked against.
    if (!Bodys) Bodys = &GLFileQRN::Bodys;
    // This check comes before any work, so nothing is written when it fails.
    if (SameFile(Loaded, Target))
        throw ESaveError("Save as never writes over the loaded file " + Loaded.toStdString() +
                         ": choose another name");
    qrnwriter::TQrnFile File;
    try {
        File = ChunksWithoutPhysics(LoadedBytes);
    } catch (const ESaveError& E) {
        throw ESaveError("Cannot copy " + Loaded.toStdString() + ": " + E.what());
    }
    if (WithKit)
        for (qrnwriter::TChunk& C : TBoxKit::Chunks())
            File.Chunks.push_back(std::move(C));
    // A physics chunk is written when the loader read one or any table holds records; a file with
    // neither gets none.
    const bool Physics = GLFileQRN::PhysicsLoaded || !GLFileQRN::Bodys.empty() || !GLFileQRN::Geoms.empty() ||
                         !GLFileQRN::Joints.empty();
    std::vector<uint8_t> Bytes;
    try {
        if (Physics)
            File.Chunks.push_back(qrnwriter::PhysicsChunkOf(*Bodys, GLFileQRN::Geoms, GLFileQRN::Joints));
        Bytes = File.Build();
    } catch (const qrnwriter::TWriteError& E) {
        throw ESaveError(std::string("The scene is too large for a qrn file: ") + E.what());
    }

    // encodeName gives the path in the local 8-bit file encoding; decodeName below turns the
    // temporary path back.
    const std::string TargetName = QFile::encodeName(Target).toStdString();
    std::optional<cli::TOutputFile> Temporary;
    try {
        Temporary.emplace(TargetName, ".qrn"); // the loader goes by the extension
        // Up to Commit only the temporary file is written, so any throw before it leaves Target
        // untouched.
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
    // Reading back is compared with the same Bodys that were written, and the mesh count confirms
    // the kit's mesh loads too (the shown count plus one with the kit).
    if (!SameTables(Back.Tables, *Bodys) || Back.Model->MeshObjects.Count() != MeshObjects)
        throw ESaveError("The file written for " + Target.toStdString() +
                         " does not load back to the scene shown (the loaded file's chunk sizes may not "
                         "match its contents); nothing was saved");
    try {
        // Commit moves the checked file onto Target; its failure is reported like a write failure.
        Temporary->Commit();
    } catch (const cli::EOutputError& E) {
        throw ESaveError("Cannot write " + Target.toStdString() + ": " + E.Reason());
    }
}

} // namespace qrnview
