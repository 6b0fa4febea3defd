// SPDX-License-Identifier: MIT
#pragma once
// A `qrn` scene held in memory for the Python module: what one load by name
// produced (the mesh component with its materials and skeleton, the loader's
// tables and text), kept apart from the loader's globals so that several
// scenes live side by side, and written back through the qrn writer.

#include "loader/UQuarnUtilsA1.h"
#include "platform/scene/BaseMesh.h"
#include "platform/scene/MaterialLibrary.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace qrnpy {

// A load that failed: the message is the one qrninfo and qrnsim print.
class ELoadError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A scene the format cannot hold, or a file written that does not read back
// the same; nothing was written in its place.
class EFormatError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A file that cannot be written (a folder that does not exist, no room, no
// right); Python sees an OSError.
class EWriteError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct TSceneData {
    // The materials outlive the component that refers to them.
    std::shared_ptr<tumbler::TGLMaterialLibrary> Library;
    std::shared_ptr<tumbler::TGLBaseMesh>
        Mesh; // a TGLActor when loaded as an actor; never changed after the load, so copies share it
    UQuarnUtilsA1::TQRN1Bodys Bodys;
    UQuarnUtilsA1::TQRN1Geoms Geoms;
    UQuarnUtilsA1::TQRN1Joints Joints;
    bool PhysicsWanted = true; // the load read the physics chunk
    bool PhysicsLoaded = false;
    std::string InfoText;
    uint64_t Beeps = 0;
    std::string Path;            // the name it was loaded by ("" for one built in memory)
    std::vector<uint8_t> Source; // the file's bytes: Save copies its chunks
    bool Actor = false;

    bool IsActor() const { return Actor; }
};

// Loads Path by name exactly as qrninfo does (the format registered,
// PhysicsWanted := Physics, a TGLFreeForm or, with Actor, a TGLActor with a
// material library), then takes the loader's tables and text into the scene
// and leaves the globals empty. Raises ELoadError with the load's message.
std::shared_ptr<TSceneData> LoadScene(const std::string& Path, bool Physics, bool Actor);

// The same from file bytes in memory; Name only picks the format by its
// extension and is kept as the scene's path.
std::shared_ptr<TSceneData> LoadSceneBytes(std::vector<uint8_t> Bytes, const std::string& Name, bool Physics,
                                           bool Actor);

// The scene's tables and text become the loader's globals (PhysicsWanted,
// PhysicsLoaded, InfoText, Bodys, Geoms, Joints), as a load of its file
// would leave them.
void PutTables(const TSceneData& Scene);

// Writes Scene to Path: the source file's chunks are copied as they are
// (meshes, materials, skeleton, animations, chunks of other kinds) except its
// text and physics, which are written from the scene ("INF1" when the text
// is not empty, "PHS1" when the scene has physics). Names and the text must
// be 8-bit text without line breaks or zero bytes in names. The file is
// written under a temporary name beside Path, loaded back, and renamed onto
// Path only when it reads back to the same tables, text and mesh objects.
// Raises EFormatError (nothing written) when the format cannot hold the
// scene or it does not read back the same, EWriteError when the file cannot
// be written.
void SaveScene(const TSceneData& Scene, const std::string& Path);

// The bytes SaveScene writes.
std::vector<uint8_t> SceneBytes(const TSceneData& Scene);

// Whether the two hold the same tables, bit for bit (NaNs and signed zeros
// as stored).
bool SameTables(const TSceneData& A, const TSceneData& B);

} // namespace qrnpy
