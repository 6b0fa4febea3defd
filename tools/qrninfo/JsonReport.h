#pragma once
// What a load produced, as the JSON object that `qrninfo --json` prints: the
// outcome of the load, the loader's report globals, the component's mesh
// objects, materials, skeleton and animations, and the physics tables.

#include "platform/scene/BaseMesh.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace qrninfo {

using TJson = nlohmann::ordered_json;

// The outcome of one load by name.
struct TLoadOutcome {
    std::string File;                 // the name the load was asked for
    std::optional<std::string> Error; // the text of the exception the load raised; none on success
    uint64_t Beeps = 0;               // warning beeps sounded during the load
    bool Ok() const { return !Error.has_value(); }
};

// A float32 as JSON: a number holding exactly the float's value, or the
// strings "NaN", "Infinity", "-Infinity". Print it with DumpJson, which writes
// the shortest digits of the float32 itself. Neither nlohmann's own writer
// (its digits are not always the shortest: -3.2489844e20f comes out as
// -3.2489843999999997e+20) nor a double parsed from the shortest text (that
// double rounds to a neighbouring float32 for 7.038531e-26f) would do.
TJson FloatJson(float Value);

// Value as compact JSON text. Every floating-point number in it is taken as a
// float32 and written in the shortest decimal that reads back as that float32,
// whole numbers with ".0" so that readers keep them floating-point ("0.1",
// "-0.0", "1.0", "1e-45", "3.4028235e+38"); strings are escaped by nlohmann,
// with bytes that are not UTF-8 replaced by U+FFFD.
std::string DumpJson(const TJson& Value);

// Text of 8-bit characters as UTF-8, each byte taken as the character of the
// same code (Latin-1).
std::string Latin1ToUtf8(const std::string& Text);

// The report object, keys in this order: file, ok, error, beeps,
// physicsLoaded, infoText, meshObjects, materials, skeleton, animations,
// bodys, geoms, joints. Reads the loader globals of GLFileQRN, the mesh
// objects and skeleton of Mesh, the materials of Mesh.MaterialLibrary (none
// when unassigned) and the animations when Mesh is a TGLActor.
TJson BuildJsonReport(const TLoadOutcome& Outcome, const tumbler::TGLBaseMesh& Mesh);

} // namespace qrninfo
