#pragma once
// Export: a `qrn` file, loaded by our loader, written through the Open Asset
// Import library's exporter (glTF 2.0, OBJ and the library's other export
// formats, picked by the output's extension).

#include "tools/qrnconv/Import.h"
#include "tools/qrnconv/Summary.h"

#include <filesystem>
#include <functional>
#include <string>

namespace qrnconv {

struct TExportOptions {
    // When >= 0: build the physics world as the programs do, take this many
    // more steps, and write every box's visual copy at its pose instead of
    // the loaded mesh objects.
    long long PhysicsPoses = -1;
    std::string Engine = "ode";
    // The up axis of the output: Auto is Y for glTF, Z otherwise.
    TUpAxis Up = TUpAxis::Auto;
    std::function<void(const char* Stage, double Fraction)> Progress;
};

// The export format the library offers for Out's extension; raises
// TConvError when it offers none.
std::string ExportFormatFor(const std::filesystem::path& Out);

// Loads In (with the current directory set to In's folder while it loads,
// since the scene names its textures relative to the folder the programs run
// in) and writes Out with whatever files the format adds (a glTF buffer, an
// OBJ material file), each whole or not at all. Raises TConvError with a
// message for the user; nothing is written then. Summary.Bytes is the size
// of all files written.
TSummary ExportModel(const std::filesystem::path& In, const std::filesystem::path& Out,
                     const TExportOptions& Options);

} // namespace qrnconv
