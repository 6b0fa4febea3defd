// SPDX-License-Identifier: MIT
#pragma once
// The physics a glTF file describes with the Khronos rigid-body extensions
// (KHR_physics_rigid_bodies, KHR_implicit_shapes), read from the file's
// JSON: the import library reads neither. A node with a motion becomes a
// dynamic body, a collider without a motion above it a static one (mass 0),
// each with the one box a qrn body has: the collider's box as it is, any
// other shape as the box that bounds it. What a qrn scene cannot hold is
// left out with one warning per kind.

#include "tools/qrnconv/Import.h"
#include "tools/qrnconv/Transform.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct aiNode;
struct aiScene;

namespace qrnconv {

// One body: its frame (a rotation and the centre of its box, in the
// scene's converted frame) and its box along that frame's axes.
struct TGltfBody {
    std::string Name;
    TMat3 Rotation = Identity3(); // body axes as columns, in the scene frame
    qrnwriter::TVec4 Orientation{0, 0, 0, 1};
    TVec3D Position{0, 0, 0};
    TVec3D Size{1, 1, 1};
    float Mass = 0;      // the record's Mass for the engine (0: static)
    bool Ground = false; // the World body
    int32_t Mesh = -1;   // the mesh object that shows it, set while the scene is built
};

struct TGltfPhysicsPlan {
    std::vector<TGltfBody> Bodies;
    // The body each node of the import library's tree moves with; a node
    // not in it moves with none.
    std::map<const aiNode*, int> BodyOfNode;
    int BodyOf(const aiNode* Node) const;
    // Moves every body (not the meshes in their frames): the ground's box
    // to the origin.
    TVec3D Shift{0, 0, 0};
};

// True when the glTF file In (.gltf or .glb) names KHR_physics_rigid_bodies
// in extensionsUsed; false for other files and ones that are not glTF.
bool UsesGltfPhysics(const std::filesystem::path& In);

// The bodies of In, whose scene the import library read as Scene, in the
// frame Convert turns the file's into (the up axis and --scale): masses for
// Options.Engine, the ground by Options.Ground or else the largest static
// collider below all others, named "World", unturned, the whole scene
// moved so that its box is centred on the origin. Adds one warning per
// kind of what was approximated or left out. Raises TConvError for a file
// whose physics is broken (an index that leads nowhere, a number that is
// not finite, a size that is not positive) or holds no body.
TGltfPhysicsPlan ReadGltfPhysics(const std::filesystem::path& In, const aiScene& Scene,
                                 const TAffine& Convert, const TImportOptions& Options,
                                 std::vector<std::string>& Warnings);

// The "PHS1" chunk of the plan's bodies (Mesh set for each body shown).
qrnwriter::TPhysicsChunk PhysicsChunkOf(const TGltfPhysicsPlan& Plan);

} // namespace qrnconv
