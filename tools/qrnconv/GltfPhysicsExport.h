// SPDX-License-Identifier: MIT
#pragma once
// The physics of an exported scene in glTF, as the Khronos rigid-body
// extensions describe it (KHR_physics_rigid_bodies with the box shapes of
// KHR_implicit_shapes): every box of the world a node with a collider, a
// dynamic one with a motion carrying the mass the engine simulates, a
// static one (the World body, a body of mass 0) without. One physics
// material holds the engine's contact values.

#include "app/Simulation.h"
#include "tools/qrnconv/Transform.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tinygltf {
class Model;
}

namespace qrnconv {

// One box of the world. Position and Orientation are in the scene's Z-up
// frame; Box and Inertia along the body's own axes.
struct TPhysicsBody {
    int Node = -1; // the child of the scene's root that shows the body; -1: a node of its own is added
    std::string Name;
    bool Static = false;
    double Mass = 0;                         // the mass the engine simulates, for a dynamic body
    std::optional<qrnwriter::TVec3> Inertia; // written when it is not the collision box's own
    qrnwriter::TVec3 Box{1, 1, 1};           // the collision box's sides
    qrnwriter::TVec3 Position{0, 0, 0};
    qrnwriter::TVec4 Orientation{0, 0, 0, 1}; // a unit quaternion x, y, z, w
};

struct TGltfPhysics {
    bool ToYUp = true; // the file's frame is Y-up: positions and axes are turned into it
    // The engine's contact values, and how two bodies' values combine into
    // a contact's in the extension's terms.
    double Friction = 0, Restitution = 0;
    std::string Combine = "average";
    std::vector<TPhysicsBody> Bodies;
};

// The contact values of the engine named Engine ("ode" or "newton"), into
// Physics's material fields.
void SetEngineMaterial(const std::string& Engine, TGltfPhysics& Physics);

// The bodies of the boxes Boxes of the world the back-end Engine built from
// the loader's tables (Bodys, Geoms). A dynamic body stands at its record's
// pose when Stepped is false (where the simulation starts; a glTF physics
// engine starts there too), else at Pose(box index); a static one where the
// engine keeps it (ODE keeps the World body's box at the origin). Node is
// left -1.
std::vector<TPhysicsBody> BodiesOfWorld(const std::string& Engine,
                                        const std::vector<Unit1::TAttachedBox>& Boxes, bool Stepped,
                                        const std::function<tumbler::TMatrix4f(int)>& Pose);

// The scene-form matrix (rows 0 to 2 the axes, row 3 the position) of a
// body's Position and Orientation.
tumbler::TMatrix4f PoseMatrixOf(const TPhysicsBody& Body);

// Adds Physics to Model, whose last node is the scene's root with the
// shown nodes as its children: shapes, the material, a collider (and for
// a dynamic body a motion) on each body's node, which stands at the body's
// pose (a translation and a rotation in place of its matrix); a body
// without a node gets a node of its own under the root. Names both
// extensions in extensionsUsed.
void AddPhysics(tinygltf::Model& Model, const TGltfPhysics& Physics);

} // namespace qrnconv
