// SPDX-License-Identifier: MIT
#pragma once
// Scene files for the application tests: a temporary current directory and
// small scenes written with the qrn writer.

#include "loader/GLFileQRN.h"
#include "tests/support/SceneBuilder.h"
#include "tests/support/TempDir.h"
#include "tools/demoscene/DemoScene.h"
#include "tools/qrnwriter/QrnWriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace apptest {

// A new empty directory, the current directory while the object lives.
class TSceneDir {
  public:
    const std::filesystem::path& Path() const { return FDir.Path(); }
    // Writes File as "ode_world_01.qrn" into the directory.
    void WriteScene(const qrnwriter::TQrnFile& File) const { Write("ode_world_01.qrn", File.Build()); }
    void Write(const std::string& Name, const qrnwriter::TByteVector& Bytes) const {
        qrnwriter::WriteFile(FDir.File(Name), Bytes);
    }

  private:
    testsupport::TTempDir FDir{"tumbler_app"};
    testsupport::TCurrentDir FCurrent{FDir.Path()};
};

// The loader keeps its tables across loads (a file without a physics chunk
// leaves them as they were): start every test from empty ones.
inline void ResetLoaderGlobals() {
    GLFileQRN::TTables::Clear();
    GLFileQRN::PhysicsWanted = false;
}

struct TGeomSpec {
    uint8_t Type = 1;
    int32_t Body = 0;
    std::vector<int32_t> Links; // the geometry's entries of the mesh-link list
};

// A physics chunk with one body per name (at the origin, unrotated, unit
// box) and the given geometries, named "Geom0", "Geom1", ...
inline qrnwriter::TPhysicsChunk Physics(const std::vector<std::string>& BodyNames,
                                        const std::vector<TGeomSpec>& Geoms, int Joints = 0) {
    testsupport::TSceneSpec Spec;
    for (const std::string& Name : BodyNames)
        Spec.Bodies.emplace_back(Name);
    for (const TGeomSpec& G : Geoms)
        Spec.Geoms.emplace_back(G.Body, qrnwriter::TVec3{1, 1, 1}, G.Type, G.Links,
                                "Geom" + std::to_string(Spec.Geoms.size()));
    Spec.JointCount = Joints;
    return testsupport::PhysicsChunk(Spec);
}

// Count box meshes named "Mesh0", "Mesh1", ... with material "Red"; mesh k
// is a cube of side k + 1, so copies show which mesh they came from.
inline qrnwriter::TChunk Meshes(int Count, bool Visible = true) {
    std::vector<qrnwriter::TMeshGroupRecord> Groups;
    for (int K = 0; K < Count; ++K) {
        const float Side = static_cast<float>(K + 1);
        Groups.push_back(demoscene::BoxMesh("Mesh" + std::to_string(K), {Side, Side, Side}, "Red"));
        Groups.back().Visible = Visible ? 1 : 0;
    }
    return qrnwriter::MeshChunk(Groups);
}

// A skeleton and, after it, one skinned mesh object "Skinned": a box whose
// geometry links to it cannot get a plain visual copy.
inline std::vector<qrnwriter::TChunk> SkinnedMeshChunks() {
    qrnwriter::TSkeletonChunk Skeleton;
    Skeleton.Bones = {{0, -1, "root"}};
    qrnwriter::TMeshGroupRecord Mesh = demoscene::BoxMesh("Skinned", {1, 1, 1}, "Red");
    Mesh.BoneCount = 1;
    Mesh.BoneIndices.assign(Mesh.Vertices.size(), 0);
    return {Skeleton.Chunk(), qrnwriter::MeshChunk({Mesh})};
}

inline qrnwriter::TQrnFile SceneOf(std::vector<qrnwriter::TChunk> Chunks) {
    qrnwriter::TQrnFile File;
    File.Chunks = std::move(Chunks);
    return File;
}

} // namespace apptest
