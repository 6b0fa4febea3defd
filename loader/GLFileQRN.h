// SPDX-License-Identifier: MIT
#pragma once
// The `qrn` model format: its registration with the vector-file format
// registry, the load operation (container walk and chunk dispatch) and the
// loader globals that report on the last load.

#include "loader/UQuarnUtilsA1.h"
#include "platform/Exceptions.h"
#include "platform/scene/VectorFileFormats.h"

#include <cstdint>
#include <exception>
#include <string>

namespace GLFileQRN {

// The loader globals: one set per process, shared by all loads, released at
// process exit (Joints, Geoms, Bodys, InfoText in that order). One load at a
// time; they are not guarded.
extern bool PhysicsWanted;   // "PHS1" chunks are read only while true; set by the application
extern bool PhysicsLoaded;   // true once the last load handed a "PHS1" chunk to its reader
extern std::string InfoText; // text of the last "INF1" chunk read by the last load
extern UQuarnUtilsA1::TQRN1Bodys Bodys;
extern UQuarnUtilsA1::TQRN1Geoms Geoms;
extern UQuarnUtilsA1::TQRN1Joints Joints;

// The report globals and the three tables (all the globals but
// PhysicsWanted, which is the application's setting) held as one value, so
// that a host that loads one file after another can set the shown file's
// aside, start a load from empty tables, and put them back. A load that
// reads no "PHS1" chunk leaves the tables as they were: a process that loads
// more than one file starts each from Clear() or Take().
struct TTables {
    bool PhysicsLoaded = false;
    std::string InfoText;
    UQuarnUtilsA1::TQRN1Bodys Bodys;
    UQuarnUtilsA1::TQRN1Geoms Geoms;
    UQuarnUtilsA1::TQRN1Joints Joints;

    // Moves the globals out, leaving them as before any load.
    static TTables Take();
    // Moves this value into the globals, replacing what they held.
    void Put() &&;
    // Empties the globals, as before any load; PhysicsWanted is kept.
    static void Clear();
};

// The 12-byte header in front of every chunk.
struct TQRNChunkHeader {
    char Tag[4];
    int32_t DataSize;
    int32_t ItemCount;
};

// The 12-byte header after the magic.
struct TQRNFileHeader {
    char Version[4];
    int32_t Reserved;
    int32_t ChunkCount;
};

// Where and why a load failed: the first failure inside the load, which its
// one report replaces. Offsets are stream positions (file offsets when the
// stream is a file).
struct TLoadFailureDetail {
    int64_t Offset = 0;      // where the failing read or check was
    int64_t FileSize = 0;    // the stream's size
    int32_t Chunk = -1;      // index of the chunk being read; -1 outside the chunk walk
    std::string Stage;       // outside the walk: "file header" or the skeleton binding after it
    int32_t ChunkCount = 0;  // the chunk count of the file header
    std::string Tag;         // the chunk's tag, non-printable bytes as \xNN
    int64_t ChunkOffset = 0; // where the chunk's header starts
    int32_t DataSize = 0;    // the chunk header's DataSize
    std::string Problem;     // what was wrong and what was expected; empty when unknown

    // One line: 'chunk 2 of 3 "MSL1" (header at offset 20, DataSize 96), at
    // offset 57: Data runs past the end of the file: 48 bytes needed, 12
    // left (the file is 69 bytes)'; outside the walk it names the Stage.
    std::string Text() const;
};

// The one report of a failed load (an EAssertionFailed whose text is the
// fixed "Something wrong in GLFileQRN . (GLFileQRN, line 171)"), keeping the
// detail of the failure it replaced. That failure is also nested in it
// (std::rethrow_if_nested).
class ELoadFailed : public tumbler::EAssertionFailed {
  public:
    explicit ELoadFailed(TLoadFailureDetail Detail);
    const TLoadFailureDetail& Detail() const { return FDetail; }

  private:
    TLoadFailureDetail FDetail;
};

// The detail line of E when E is a failed load's report (ELoadFailed, also
// nested in another exception); "" for any other exception.
std::string LoadFailureDetail(const std::exception& E);

// The format class. Reads "Quarn3D1" files into its owner; cannot write them.
class TGLQRNVectorFile : public tumbler::TVectorFile {
  public:
    using TVectorFile::TVectorFile;
    static tumbler::TDataFileCapabilities Capabilities() { return {true, false}; }
    static tumbler::TVectorFileClass Class();

    // Loads the file from Stream (positioned on the magic) into the owner.
    // Without an owner nothing is read. Every failure reaches the caller as
    // EAssertionFailed "Something wrong in GLFileQRN . (GLFileQRN, line 171)",
    // of class ELoadFailed, with the failure it replaced nested in it.
    void LoadFromStream(tumbler::TStream& Stream) override;
};

// Registers "qrn" ("Quarn 3d models editor files") with the format registry.
// Runs once per process however often it is called; call it at start-up,
// before the first load.
void Initialization();

} // namespace GLFileQRN
