// SPDX-License-Identifier: MIT
#pragma once
// Fixtures for the qrnconv tests: a fresh folder per test, OBJ and glTF
// models written by the tests themselves (glTF with its buffer inline), the
// command run in-process (as the built program through RunProgramArgs), and models read back
// through the import library as flat lists of triangle corners.

#include "tests/support/ProgramRun.h"
#include "tests/support/TempDir.h"
#include "tools/qrninfo/JsonReport.h"

#include <array>
#include <filesystem>
#include <string>
#include <vector>

namespace convtest {

namespace fs = std::filesystem;

using testsupport::RunProgramArgs;
using testsupport::TCurrentDir;
using testsupport::TRun;

// A new empty folder under the test temp folder, removed with its contents
// when the object ends.
class TScratch : public testsupport::TTempDir {
  public:
    TScratch() : TTempDir("qrnconv_test") {}
    fs::path operator/(const std::string& Name) const { return Path() / Name; }
    // The names in the folder, sorted.
    std::vector<std::string> Names() const;
};

void WriteText(const fs::path& Path, const std::string& Text);
std::string ReadText(const fs::path& Path);

// glTF 2.0 model: meshes of one primitive each, nodes with TRS, materials
// with a base colour and an optional texture file.
struct TGltfMesh {
    std::string Name;
    std::vector<float> Positions, Normals, UVs; // 3, 3 and 2 per vertex; Normals and UVs may be empty
    std::vector<uint32_t> Indices;              // triangles
    int Material = -1;
};
struct TGltfNode {
    TGltfNode(std::string NodeName, int MeshIndex, std::array<float, 3> T = {0, 0, 0},
              std::array<float, 4> R = {0, 0, 0, 1}, std::array<float, 3> S = {1, 1, 1},
              std::vector<int> Kids = {})
        : Name(std::move(NodeName)), Mesh(MeshIndex), Translation(T), Rotation(R), Scale(S),
          Children(std::move(Kids)) {}
    std::string Name;
    int Mesh = -1;
    std::array<float, 3> Translation;
    std::array<float, 4> Rotation; // x, y, z, w
    std::array<float, 3> Scale;
    std::vector<int> Children;
};
struct TGltfMaterial {
    std::string Name;
    std::array<float, 4> Colour{1, 1, 1, 1};
    std::string Texture;              // image uri, none when empty
    std::vector<uint8_t> EmbeddedPng; // an image inside the buffer, when not empty
};
struct TGltfModel {
    std::vector<TGltfMesh> Meshes;
    std::vector<TGltfNode> Nodes; // roots: nodes no other node lists as a child
    std::vector<TGltfMaterial> Materials;
};
void WriteGltf(const fs::path& Path, const TGltfModel& Model);

// A unit cube mesh (24 vertices, 12 triangles) of side lengths Size centred
// on Centre, with outward normals and texture coordinates.
TGltfMesh CubeMesh(const std::string& Name, std::array<float, 3> Size,
                   std::array<float, 3> Centre = {0, 0, 0}, int Material = -1);

// One triangle corner as the import library reads it, in world space.
struct TCorner {
    std::array<float, 3> Position{}, Normal{};
    std::array<float, 2> UV{};
    bool HasNormal = false, HasUV = false;
};
struct TReadModel {
    std::vector<std::string> MeshNodes; // names of nodes with meshes, depth first
    std::vector<int> TrianglesPerNode;  // in the same order
    std::vector<TCorner> Corners;       // all triangles' corners, depth first, in order
};
// Reads Path through the import library (triangulated, nothing else
// changed); fails the test when it cannot.
TReadModel ReadModel(const fs::path& Path);

// RunQrnConv in this process.
TRun Conv(const std::vector<std::string>& Args);

// What our loader makes of a qrn file, as qrninfo --json reports it (physics
// wanted). Texture files resolve against the current directory.
qrninfo::TJson Report(const fs::path& File);

// Small image files: a 1 x 1 white BMP and a 2 x 2 uncompressed TGA.
std::string BmpImage();
std::string TgaImage();

// The Khronos glTF validator's verdict on a .gltf or .glb file (the files it
// refers to read from beside it). Available is false when the validator is
// not installed; Report is its summary line and one line per error.
struct TValidation {
    bool Available = false;
    bool Valid = false;
    std::string Report;
};
TValidation ValidateGltf(const fs::path& File);

// The JSON chunk and the binary chunk of a .glb file (the test fails when
// it does not start as one).
struct TGlb {
    qrninfo::TJson Json;
    std::string Bin;
};
TGlb ReadGlb(const fs::path& File);

// Distance in float32 steps between A and B (0 when equal, also for 0 and -0).
int64_t UlpDistance(float A, float B);

} // namespace convtest
