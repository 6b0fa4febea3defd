// SPDX-License-Identifier: MIT
#pragma once
// The up axis of a model file: our scenes are Z-up, most interchange formats
// are Y-up. One table serves import (which turns a Y-up model into our
// frame) and export (which turns our frame into the output's).

#include <filesystem>

namespace qrnconv {

enum class TUpAxis { Auto, Y, Z };

// The up axis that the format of File (by its extension, in any case) is
// written in, as the import library delivers it: Y or Z, never Auto. Formats
// without a settled convention count as Z-up, the frame of our scenes.
TUpAxis UpAxisOfFormat(const std::filesystem::path& File);

} // namespace qrnconv
