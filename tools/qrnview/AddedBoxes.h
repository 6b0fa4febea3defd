// SPDX-License-Identifier: MIT
#pragma once
// Boxes the user throws and drops into the running world. Each is a unit box
// (side 1, mass 1) appended to the loader's tables as a body record with one
// box geometry, joined to the world between two steps and shown like the
// file's own boxes, so the outline lists it and Save as writes it. Reset
// takes the tables back to the file's and rebuilds the world without them.
//
// The box's look travels with it: a mesh object and a material of its own,
// kept as the `qrn` chunks a saved file carries and loaded from those same
// chunks into a component of their own, whose mesh object the boxes' visual
// copies show. The shown file's component is never changed.

#include "platform/scene/BaseMesh.h"
#include "platform/scene/MaterialLibrary.h"
#include "platform/scene/VectorTypes.h"
#include "tools/qrnview/PhysicsSession.h"
#include "tools/qrnwriter/QrnWriter.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qrnview {

// The name of the added boxes' mesh object and material.
inline constexpr const char* kAddedBoxMaterial = "qrnview added box";

// The added boxes' look: their "MAL1" and "MSL1" chunks, and a component
// loaded from them.
class TBoxKit {
  public:
    // Loads the chunks; the loader's globals are left as they were.
    TBoxKit();
    TBoxKit(const TBoxKit&) = delete;
    TBoxKit& operator=(const TBoxKit&) = delete;

    // The material chunk, then the mesh chunk of one unit box mesh object.
    static std::vector<qrnwriter::TChunk> Chunks();
    // The component holding that mesh object (and its material).
    const tumbler::TGLFreeForm& Shape() const { return *FShape; }

  private:
    // The materials outlive the component that refers to them.
    std::unique_ptr<tumbler::TGLMaterialLibrary> FLibrary;
    std::unique_ptr<tumbler::TGLFreeForm> FShape;
};

// How boxes are added.
inline constexpr float kAddedBoxSide = 1;
inline constexpr float kAddedBoxMass = 1;
// A thrown box starts this far in front of the eye, so the camera is not
// inside it; a dropped one this far above the point it is dropped on.
inline constexpr float kThrowStartDistance = 1.5f;
inline constexpr float kDropHeight = 2;

class TAddedBoxes {
  public:
    // The tables as they are now become the file's: what Remove goes back to.
    // Called after every load.
    void Rebase();
    // Boxes added since.
    int Count() const { return FAdded; }

    // Appends a unit box body named Name at Position (unturned) and its box
    // geometry, linked to mesh object MeshLink (the index the kit's mesh
    // object gets in a saved file: the shown component's mesh count), and
    // joins it to Session's world shown by Kit. Returns the new box's index
    // in the world; none, the tables as before and Session's OnError saying
    // why, when there is no world or the engine refuses it.
    std::optional<int> Add(TPhysicsSession& Session, const TBoxKit& Kit,
                           const tumbler::TAffineVector& Position, int MeshLink, const std::string& Name);
    // Throws a box from Eye along the unit direction Direction at Speed
    // (units per second of simulated time).
    std::optional<int> Throw(TPhysicsSession& Session, const TBoxKit& Kit, const tumbler::TAffineVector& Eye,
                             const tumbler::TAffineVector& Direction, float Speed, int MeshLink);
    // Drops a box from kDropHeight above Point, at rest.
    std::optional<int> Drop(TPhysicsSession& Session, const TBoxKit& Kit, const tumbler::TAffineVector& Point,
                            int MeshLink);

    // Removes the added records from the tables; the world that holds them
    // must be built again. True when there were any.
    bool Remove();

  private:
    size_t FBodies = 0, FGeoms = 0; // the file's table lengths
    int FAdded = 0;
    int FNamed = 0; // boxes named since the load or Remove: names stay unique
};

} // namespace qrnview
