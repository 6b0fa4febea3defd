// SPDX-License-Identifier: MIT
#pragma once
// File > Save as: the shown scene as a new `qrn` file, the boxes the user
// added included. The loaded file's chunks are copied as they are (meshes,
// materials, skeleton, animations, text and chunks of other kinds keep
// their bytes), except its physics: the current tables are written as one
// new "PHS1" chunk at the end, after the added boxes' mesh and material
// chunks when there are any. The loaded file is only read.
//
// The new file is written under a temporary name beside the target, loaded
// back with the loader, and moved into place only when it gives the same
// tables and the expected number of mesh objects: a failure leaves the
// target as it was.

#include "loader/UQuarnUtilsA1.h"
#include "tools/qrnwriter/QrnWriter.h"

#include <QString>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace qrnview {

// A save that cannot be done; the message is for the user.
class ESaveError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The chunks of a loaded file (GLFileQRN::ChunkSpans): magic, version and
// reserved field as stored, then every chunk whose tag is not "PHS1". Raises
// ESaveError when the bytes do not hold the chunks the header counts (the
// loader may still have read such a file, but its chunks cannot be told
// apart).
qrnwriter::TQrnFile ChunksWithoutPhysics(const std::vector<uint8_t>& Bytes);

// The "PHS1" chunk of the loader's tables (GLFileQRN), with Bodys in place
// of its body table: names one per line, every record's fields as loaded,
// each geometry's mesh links as its own range.
qrnwriter::TChunk PhysicsChunkOfTables(const UQuarnUtilsA1::TQRN1Bodys& Bodys);

// Writes the scene loaded from Loaded, whose bytes as loaded are
// LoadedBytes (the file is not read again), with the current tables, to
// Target.
// WithKit: the added boxes' chunks go in (TBoxKit::Chunks). MeshObjects:
// how many mesh objects the new file must load (the shown component's, plus
// one with the kit). Raises ESaveError, leaving Target as it was, when
// Target is Loaded (by any name), Loaded cannot be read, the new file
// cannot be written or does not load back to the same tables.
// Bodys, when given, stands in for the loader's body table (the bodies
// where the world has moved them).
void SaveSceneAs(const QString& Loaded, const std::vector<uint8_t>& LoadedBytes, const QString& Target,
                 bool WithKit, int MeshObjects, const UQuarnUtilsA1::TQRN1Bodys* Bodys = nullptr);

} // namespace qrnview
