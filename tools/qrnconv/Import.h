// SPDX-License-Identifier: MIT
#pragma once
// Import: any model the Open Asset Import library reads becomes a `qrn`
// file written through the qrn writer. One mesh object per mesh node (its
// meshes merged, one face group per material), the materials it uses with
// their colours and diffuse texture, and optionally a physics world of one
// box body per mesh node.

#include "tools/qrnconv/Summary.h"
#include "tools/qrnwriter/QrnWriter.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct aiScene;
namespace Assimp {
class Importer;
}

namespace qrnconv {

// The up axis of a model: our scenes are Z-up; glTF (and COLLADA as the
// import library delivers it) is Y-up.
enum class TUpAxis { Auto, Y, Z };

struct TImportOptions {
    // --physics boxes: a body and a box geometry for every mesh node.
    bool PhysicsBoxes = false;
    double Density = 1;              // the body's Mass is Density times its box volume
    std::string Ground;              // name of the node that becomes the World body; "" for none
    std::string Engine = "ode";      // masses of a glTF file's own physics are set for this engine
    double Drop = 0;                 // every body but the World body is lifted this far along +Z
    std::optional<std::string> Info; // the "INF1" text, none when unset
    double Scale = 1;                // lengths are multiplied by it
    TUpAxis Up = TUpAxis::Auto;
    // Called now and then with a stage name and the fraction done (0 to 1);
    // may be empty.
    std::function<void(const char* Stage, double Fraction)> Progress;
};

// A file the scene refers to that the import writes beside the `qrn` file:
// an image the model carried inside itself.
struct TCompanionFile {
    std::string Name; // in Out's folder
    std::vector<uint8_t> Bytes;
};

struct TImportResult {
    qrnwriter::TQrnFile File;
    std::vector<TCompanionFile> Companions; // to be written beside Out before it
    TSummary Summary;                       // Bytes is left 0: the caller writes the file
    std::vector<std::string> Warnings;      // what was left out, for the user
};

// The import library's reader and the scene it read last.
class TModelReader {
  public:
    TModelReader();
    ~TModelReader();
    TModelReader(const TModelReader&) = delete;
    TModelReader& operator=(const TModelReader&) = delete;

    // Reads In with triangulation, joined identical vertices and flat normals
    // where a mesh has none. Raises TConvError with a message for the user
    // when the library cannot read it or finds no scene. The scene belongs to
    // this reader and lives until the next Read or the reader's end.
    const aiScene& Read(const std::filesystem::path& In, const TImportOptions& Options);

  private:
    std::unique_ptr<Assimp::Importer> FImporter;
};

// Builds the `qrn` file of a scene read from In (whose folder bounds the
// texture paths) that will be written to Out (texture paths are written
// relative to Out's folder, where the programs load the scene from). Raises
// TConvError for a scene that cannot become a `qrn` file: no meshes, a mesh
// of points or lines only, a texture outside the model's folder, non-finite
// numbers, counts beyond the format's widths.
TImportResult BuildQrnFile(const aiScene& Scene, const std::filesystem::path& In,
                           const std::filesystem::path& Out, const TImportOptions& Options);

// Checks that a mesh object of VertexCount vertices and a face group of
// IndexCount corners fit the format's int32 counts and indices. Raises
// TConvError naming Mesh otherwise.
void CheckMeshWidths(const std::string& Mesh, int64_t VertexCount, int64_t IndexCount);

// Checks that a chunk of DataSize bytes fits the format's int32 DataSize.
void CheckChunkSize(const char* Tag, uint64_t DataSize);

} // namespace qrnconv
