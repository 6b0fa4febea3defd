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
// names by a relative path.

#include <cstdint>
#include <filesystem>
#include <string>

struct aiScene;

namespace qrnconv {

// Writes Scene to Path: a .glb when Binary (one file, the images inside),
// else a .gltf with its data in BinName beside it (carried images as data
// URIs). Raises std::runtime_error when a file cannot be written.
void WriteGltf(const aiScene& Scene, const std::filesystem::path& Path, bool Binary);

} // namespace qrnconv
