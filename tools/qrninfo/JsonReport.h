// SPDX-License-Identifier: MIT
#pragma once
// What a load produced, as the JSON object that `qrninfo --json` prints: the
// outcome of the load, the loader's report globals, the component's mesh
// objects, materials, skeleton and animations, and the physics tables.

#include "platform/scene/BaseMesh.h"
#include "tools/float32json/Float32Json.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace qrninfo {

// The report writes its numbers as float32 JSON.
using float32json::DumpJson;
using float32json::FloatJson;
using float32json::TJson;

// The outcome of one load by name.
struct TLoadOutcome {
    std::string File;                 // the name the load was asked for
    std::optional<std::string> Error; // the text of the exception the load raised; none on success
    std::string ErrorDetail; // where and why a failed load failed (GLFileQRN::LoadFailureDetail); may be ""
    uint64_t Beeps = 0;      // warning beeps sounded during the load
    bool Ok() const { return !Error.has_value(); }
};

// Text of 8-bit characters as UTF-8, each byte taken as the character of the
// same code (Latin-1).
std::string Latin1ToUtf8(const std::string& Text);

// The report object, keys in this order: file, ok, error, errorDetail, beeps,
// physicsLoaded, infoText, meshObjects, materials, skeleton, animations,
// bodys, geoms, joints. Reads the loader globals of GLFileQRN, the mesh
// objects and skeleton of Mesh, the materials of Mesh.MaterialLibrary (none
// when unassigned) and the animations when Mesh is a TGLActor.
//
// With an ArrayLimit, the report of a file of any size stays small: every
// array of more than ArrayLimit entries holds its first ArrayLimit entries
// and then one summary entry {"more": N}, N the entries left out (a viewer's
// outline shows no more), and the bone tree shows at most ArrayLimit squared
// bones in all (the lists past the bound hold only their summary).
// ReportedLength gives such an array's full length.
inline constexpr size_t kWholeArrays = static_cast<size_t>(-1);
TJson BuildJsonReport(const TLoadOutcome& Outcome, const tumbler::TGLBaseMesh& Mesh,
                      size_t ArrayLimit = kWholeArrays);

// The number of entries Array stands for: its size, or for an array that
// ends in a summary {"more": N}, the entries before it plus N.
size_t ReportedLength(const TJson& Array);

// Writes DumpJson(BuildJsonReport(Outcome, Mesh)) to Out, the same text,
// element by element: the report is never held whole, so a file whose
// tables expand (a few bytes can make a geometry name millions of mesh
// links) costs the tool little more memory than the load itself.
void WriteJsonReport(std::ostream& Out, const TLoadOutcome& Outcome, const tumbler::TGLBaseMesh& Mesh);

} // namespace qrninfo
