#pragma once
// Scene files for the application tests: a temporary current directory and
// small scenes written with the qrn writer.

#include "loader/GLFileQRN.h"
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
    TSceneDir() : FPrevious(std::filesystem::current_path()) {
        std::string Template = (std::filesystem::path(testing::TempDir()) / "tumbler_app_XXXXXX").string();
        if (!mkdtemp(Template.data())) throw std::runtime_error("mkdtemp failed");
        FPath = Template;
        std::filesystem::current_path(FPath);
    }
    ~TSceneDir() {
        std::error_code Ignored;
        std::filesystem::current_path(FPrevious, Ignored);
        std::filesystem::remove_all(FPath, Ignored);
    }
    TSceneDir(const TSceneDir&) = delete;
    TSceneDir& operator=(const TSceneDir&) = delete;

    const std::filesystem::path& Path() const { return FPath; }
    // Writes File as "ode_world_01.qrn" into the directory.
    void WriteScene(const qrnwriter::TQrnFile& File) const { Write("ode_world_01.qrn", File.Build()); }
    void Write(const std::string& Name, const qrnwriter::TByteVector& Bytes) const {
        qrnwriter::WriteFile((FPath / Name).string(), Bytes);
    }

  private:
    std::filesystem::path FPrevious;
    std::filesystem::path FPath;
};

// The loader keeps its tables across loads (a file without a physics chunk
// leaves them as they were): start every test from empty ones.
inline void ResetLoaderGlobals() {
    GLFileQRN::Bodys.clear();
    GLFileQRN::Geoms.clear();
    GLFileQRN::Joints.clear();
    GLFileQRN::InfoText.clear();
    GLFileQRN::PhysicsWanted = false;
    GLFileQRN::PhysicsLoaded = false;
}

struct TGeomSpec {
    uint8_t Type = 1;
    int32_t Body = 0;
    std::vector<int32_t> Links; // the geometry's entries of the mesh-link list
};

// A physics chunk with one body per name (at the origin, unrotated, unit
// box) and the given geometries.
inline qrnwriter::TPhysicsChunk Physics(const std::vector<std::string>& BodyNames,
                                        const std::vector<TGeomSpec>& Geoms, int Joints = 0) {
    qrnwriter::TPhysicsChunk P;
    P.BodyNames = qrnwriter::JoinLines(BodyNames);
    P.Bodies.resize(BodyNames.size());
    std::vector<std::string> GeomNames;
    for (const TGeomSpec& G : Geoms) {
        qrnwriter::TGeomRecord R;
        R.GeomType = G.Type;
        R.BodyIndex = G.Body;
        P.AddGeom(R, G.Links);
        GeomNames.push_back("Geom" + std::to_string(GeomNames.size()));
    }
    P.GeomNames = qrnwriter::JoinLines(GeomNames);
    P.Joints.resize(static_cast<size_t>(Joints));
    return P;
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

inline qrnwriter::TQrnFile SceneOf(std::vector<qrnwriter::TChunk> Chunks) {
    qrnwriter::TQrnFile File;
    File.Chunks = std::move(Chunks);
    return File;
}

} // namespace apptest
