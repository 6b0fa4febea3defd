// SPDX-License-Identifier: MIT
#pragma once
// Export: a `qrn` file, loaded by our loader, written through the Open Asset
// Import library's exporter (glTF 2.0, OBJ and the library's other export
// formats, picked by the output's extension).

#include "tools/qrnconv/Import.h"
#include "tools/qrnconv/PhysicsBake.h"
#include "tools/qrnconv/Summary.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace qrnconv {

struct TExportOptions {
    // A scene with bodies is written as the programs show it: its physics
    // world built as at start-up, this many more steps taken (0 unless
    // --physics-poses), and every box's visual copy at its pose.
    long long PhysicsPoses = 0;
    // --physics-bake: the scene at its start-up poses and one animation of
    // the boxes over Bake.Steps more steps (glTF only; not with
    // PhysicsPoses or Meshes).
    TBakeOptions Bake;
    // glTF output of a scene with bodies carries its physics (the Khronos
    // rigid-body extensions, GltfPhysicsExport.h) unless this is false
    // (--no-physics) or the physics is baked into an animation.
    bool Physics = true;
    // --meshes: the mesh objects as stored, physics or not.
    bool Meshes = false;
    // --embed: a .gltf carries its images inside itself as data URIs instead
    // of beside it (a .glb always carries them).
    bool Embed = false;
    // --force: companion files (a .bin, a .mtl) may replace files of their
    // names that hold something else.
    bool Force = false;
    std::string Engine = "ode";
    // The up axis of the output: Auto is Y for glTF, Z otherwise.
    TUpAxis Up = TUpAxis::Auto;
    std::function<void(const char* Stage, double Fraction)> Progress;
};

// The export format the library offers for Out's extension; raises
// TConvError when it offers none.
std::string ExportFormatFor(const std::filesystem::path& Out);

struct TExportResult {
    TSummary Summary; // Bytes: the size of all files written
    std::vector<std::string> Warnings;
};

// Loads In (with the current directory set to In's folder while it loads,
// since the scene names its textures relative to the folder the programs run
// in) and writes Out with whatever files the format adds (a glTF buffer, an
// OBJ material file, images beside a .gltf), all of them or none: each is
// written under a temporary name and moved in place once all are complete.
// glTF output carries its images (PNG and JPEG as stored, others made PNG),
// unit normals only (triangles without area are left out with a warning),
// and a unique name per mesh. Raises TConvError with a message for the user;
// nothing is written then.
TExportResult ExportModel(const std::filesystem::path& In, const std::filesystem::path& Out,
                          const TExportOptions& Options);

} // namespace qrnconv
