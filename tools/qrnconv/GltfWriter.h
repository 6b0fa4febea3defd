// SPDX-License-Identifier: MIT
#pragma once
// The glTF 2.0 output of the export. The export library's own glTF writer
// copies its whole data buffer for every piece of data it adds, which makes
// writing a scene of many meshes take time quadratic in their number (a pile
// of 1,000 boxes took minutes); this builds a tinygltf model of the scene in
// time linear in it and has tinygltf serialise it.
//
// It writes what the export puts into the scene: nodes under the root (with
// their transforms), meshes of triangles with positions, normals and one set
// of texture coordinates, materials (base colour, opacity, emission, the
// diffuse texture) and images the scene carries ("*N" texture paths) or
// names by a relative path; and at most one animation of the root's
// children (a physics bake).

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct aiScene;

namespace qrnconv {

// The keys of one child of the scene's root, linearly interpolated (the
// rotations spherically): times in seconds, increasing, and the values of
// each key, x, y, z for a translation and a unit quaternion x, y, z, w for
// a rotation. Each channel holds at least one key.
struct TNodeMotion {
    unsigned Child = 0; // among the root's children
    std::vector<float> TranslationTimes, Translations;
    std::vector<float> RotationTimes, Rotations;
};
struct TGltfPhysics;

struct TGltfAnimation {
    std::string Name;
    std::vector<TNodeMotion> Motions; // one per child at most
};

// Writes Scene to Path: a .glb when Binary (one file, the images inside),
// else a .gltf with its data in BinName beside it (carried images as data
// URIs). With Animation, its children move: each such node stands at its
// first keys (a translation and a rotation instead of its transform, as
// glTF wants of an animated node), and channels that share their key times
// share them in the file. Animation's motions are taken (emptied) as they
// go into the file's buffer, so a large bake is held once, not twice.
// Raises std::runtime_error when a file cannot be written or Animation
// names a child that is not there or a channel without keys. With Physics,
// the scene's bodies go into the file as AddPhysics (GltfPhysicsExport.h)
// writes them.
void WriteGltf(const aiScene& Scene, const std::filesystem::path& Path, bool Binary,
               TGltfAnimation* Animation = nullptr, const TGltfPhysics* Physics = nullptr);

} // namespace qrnconv
