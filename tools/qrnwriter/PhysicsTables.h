// SPDX-License-Identifier: MIT
#pragma once
// The loader's physics tables written back as a "PHS1" chunk: every field of
// every record as it was read (reserved ones included), names joined one per
// line, mesh links kept, so that a load of the chunk gives the same tables.

#include "loader/UQuarnUtilsA1.h"
#include "tools/qrnwriter/QrnWriter.h"

namespace qrnwriter {

TChunk PhysicsChunkOf(const UQuarnUtilsA1::TQRN1Bodys& Bodys, const UQuarnUtilsA1::TQRN1Geoms& Geoms,
                      const UQuarnUtilsA1::TQRN1Joints& Joints);

} // namespace qrnwriter
