// SPDX-License-Identifier: MIT
#pragma once
// The `qrn` model format: its registration with the vector-file format
// registry, the load operation (container walk and chunk dispatch) and the
// loader globals that report on the last load.

#include "loader/UQuarnUtilsA1.h"
#include "platform/scene/VectorFileFormats.h"

#include <cstdint>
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

// The format class. Reads "Quarn3D1" files into its owner; cannot write them.
class TGLQRNVectorFile : public tumbler::TVectorFile {
  public:
    using TVectorFile::TVectorFile;
    static tumbler::TDataFileCapabilities Capabilities() { return {true, false}; }
    static tumbler::TVectorFileClass Class();

    // Loads the file from Stream (positioned on the magic) into the owner.
    // Without an owner nothing is read. Every failure reaches the caller as
    // EAssertionFailed "Something wrong in GLFileQRN . (GLFileQRN, line 171)".
    void LoadFromStream(tumbler::TStream& Stream) override;
};

// Registers "qrn" ("Quarn 3d models editor files") with the format registry.
// Runs once per process however often it is called; call it at start-up,
// before the first load.
void Initialization();

} // namespace GLFileQRN
