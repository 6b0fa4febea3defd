// SPDX-License-Identifier: MIT
#include "tools/qrnconv/GltfPhysicsExport.h"

#include "app/BodyRecords.h"
#include "app/ode/ODEBackEnd.h"
#include "loader/GLFileQRN.h"

#include <nlohmann/json.hpp>
#include <tiny_gltf.h>

#include <cmath>
#include <map>
#include <stdexcept>

namespace qrnconv {

namespace {

using nlohmann::json;
using qrnwriter::TVec3;
using qrnwriter::TVec4;

// Our Newton library gives every body friction 0.8 and restitution 0.3 and
// multiplies two bodies' values into a contact's (platform/newton/Newton.h).
constexpr double kNewtonFriction = 0.8;
constexpr double kNewtonRestitution = 0.3;

// A JSON value as tinygltf's: the extensions are built as JSON and handed
// to the writer in its own type.
tinygltf::Value ValueOf(const json& J) {
    if (J.is_boolean()) return tinygltf::Value(J.get<bool>());
    if (J.is_number_integer()) return tinygltf::Value(J.get<int>());
    if (J.is_number()) return tinygltf::Value(J.get<double>());
    if (J.is_string()) return tinygltf::Value(J.get<std::string>());
    if (J.is_array()) {
        tinygltf::Value::Array A;
        for (const json& E : J)
            A.push_back(ValueOf(E));
        return tinygltf::Value(std::move(A));
    }
    tinygltf::Value::Object O;
    for (const auto& [Key, E] : J.items())
        O[Key] = ValueOf(E);
    return tinygltf::Value(std::move(O));
}

// Z-up to the file's frame: (x, y, z) -> (x, z, -y) for Y-up output. A
// quaternion's axis turns with it, its angle stays.
TVec3 FilePoint(const TVec3& P, bool ToYUp) {
    return ToYUp ? TVec3{P[0], P[2], -P[1]} : P;
}
TVec4 FileQuaternion(const TVec4& Q, bool ToYUp) {
    return ToYUp ? TVec4{Q[0], Q[2], -Q[1], Q[3]} : Q;
}
// Sides or moments along the body's axes, seen along the node's: the
// node's Y axis is the body's Z, its Z the body's -Y.
TVec3 FileSides(const TVec3& S, bool ToYUp) {
    return ToYUp ? TVec3{S[0], S[2], S[1]} : S;
}

json Numbers(const TVec3& V) {
    return json::array({static_cast<double>(V[0]), static_cast<double>(V[1]), static_cast<double>(V[2])});
}

// The record's quaternion as a unit quaternion: kept as stored when it is
// one to float precision (so that it comes back bit for bit), else
// normalised; no rotation when it has no length.
TVec4 UnitQuaternion(const TVec4& Q) {
    const double Length = std::sqrt(static_cast<double>(Q[0]) * Q[0] + static_cast<double>(Q[1]) * Q[1] +
                                    static_cast<double>(Q[2]) * Q[2] + static_cast<double>(Q[3]) * Q[3]);
    if (!(Length > Unit1::kDegenerateQuaternionLength)) return {0, 0, 0, 1};
    if (std::abs(Length - 1) <= 1e-6) return Q;
    return {static_cast<float>(Q[0] / Length), static_cast<float>(Q[1] / Length),
            static_cast<float>(Q[2] / Length), static_cast<float>(Q[3] / Length)};
}

} // namespace

void SetEngineMaterial(const std::string& Engine, TGltfPhysics& Physics) {
    if (Engine == "newton") {
        Physics.Friction = kNewtonFriction;
        Physics.Restitution = kNewtonRestitution;
        Physics.Combine = "multiply";
    } else {
        // ODE gives every contact the same values, whichever boxes touch:
        // any combine mode but a product gives them back.
        Physics.Friction = Unit1::kODEFriction;
        Physics.Restitution = Unit1::kODEBounce;
        Physics.Combine = "average";
    }
}

std::vector<TPhysicsBody> BodiesOfWorld(const std::string& Engine,
                                        const std::vector<Unit1::TAttachedBox>& Boxes, bool Stepped,
                                        const std::function<tumbler::TMatrix4f(int)>& Pose) {
    std::vector<TPhysicsBody> Out;
    for (size_t I = 0; I < Boxes.size(); ++I) {
        const auto& B = GLFileQRN::Bodys[static_cast<size_t>(Boxes[I].Body)];
        const auto& G = GLFileQRN::Geoms[static_cast<size_t>(Boxes[I].Geom)];
        TPhysicsBody P;
        P.Name = B.Name;
        P.Box = G.Size;
        const bool World = Unit1::IsWorldBody(B.Name);
        P.Static = World || B.Mass == 0;
        if (!P.Static) {
            // ODE reads Mass as a density of the body's box.
            const double Volume = static_cast<double>(B.Size[0]) * B.Size[1] * B.Size[2];
            P.Mass = Engine == "ode" ? static_cast<double>(B.Mass) * Volume : static_cast<double>(B.Mass);
            // Both engines take the moments of the body's own box, which may
            // differ from the collision box.
            if (B.Size != G.Size) {
                const double X = B.Size[0], Y = B.Size[1], Z = B.Size[2];
                P.Inertia = TVec3{static_cast<float>(P.Mass * (Y * Y + Z * Z) / 12),
                                  static_cast<float>(P.Mass * (X * X + Z * Z) / 12),
                                  static_cast<float>(P.Mass * (X * X + Y * Y) / 12)};
            }
        }
        if (World && Engine == "ode") {
            // ODE never places the World body's box: it stays at the origin.
        } else if (!Stepped || P.Static) {
            P.Position = B.Position;
            P.Orientation = UnitQuaternion(B.Orientation);
        } else {
            const tumbler::TMatrix4f M = Pose(static_cast<int>(I));
            // Scene form holds the axes as rows; QuaternionOf takes them as
            // columns.
            TMat3 R{};
            for (int Row = 0; Row < 3; ++Row)
                for (int Col = 0; Col < 3; ++Col)
                    R[static_cast<size_t>(Row)][static_cast<size_t>(Col)] =
                        M[static_cast<size_t>(Col)][static_cast<size_t>(Row)];
            P.Position = {M[3][0], M[3][1], M[3][2]};
            P.Orientation = QuaternionOf(OrthonormalPart(R));
        }
        Out.push_back(std::move(P));
    }
    return Out;
}

tumbler::TMatrix4f PoseMatrixOf(const TPhysicsBody& Body) {
    tumbler::TMatrix4f M = Unit1::QuaternionToSceneMatrix(Body.Orientation);
    M[3] = {Body.Position[0], Body.Position[1], Body.Position[2], 1};
    return M;
}

void AddPhysics(tinygltf::Model& Model, const TGltfPhysics& Physics) {
    if (Model.nodes.empty()) throw std::runtime_error("the physics needs the scene's root node");
    const size_t Root = Model.nodes.size() - 1;
    json Shapes = json::array();
    std::map<TVec3, int> ShapeOf;
    for (const TPhysicsBody& Body : Physics.Bodies) {
        const TVec3 Sides = FileSides(Body.Box, Physics.ToYUp);
        auto [It, New] = ShapeOf.try_emplace(Sides, static_cast<int>(Shapes.size()));
        if (New) Shapes.push_back({{"type", "box"}, {"box", {{"size", Numbers(Sides)}}}});
        json Collider = {{"geometry", {{"shape", It->second}}}, {"physicsMaterial", 0}};
        json Extension = {{"collider", std::move(Collider)}};
        if (!Body.Static) {
            json Motion = {{"mass", Body.Mass}};
            if (Body.Inertia) Motion["inertiaDiagonal"] = Numbers(FileSides(*Body.Inertia, Physics.ToYUp));
            Extension["motion"] = std::move(Motion);
        }
        size_t Index;
        if (Body.Node >= 0 && static_cast<size_t>(Body.Node) < Root) {
            Index = static_cast<size_t>(Body.Node);
        } else {
            tinygltf::Node Own;
            Own.name = Body.Name.empty() ? "Body" + std::to_string(Model.nodes.size()) : Body.Name;
            Model.nodes.push_back(std::move(Own));
            Index = Model.nodes.size() - 1;
            Model.nodes[Root].children.push_back(static_cast<int>(Index));
        }
        tinygltf::Node& Node = Model.nodes[Index];
        // The body's pose as given, not through a matrix: position and
        // quaternion come back from the file bit for bit.
        Node.matrix.clear();
        const TVec3 T = FilePoint(Body.Position, Physics.ToYUp);
        const TVec4 Q = FileQuaternion(Body.Orientation, Physics.ToYUp);
        Node.translation.assign(T.begin(), T.end());
        Node.rotation.assign(Q.begin(), Q.end());
        Node.extensions["KHR_physics_rigid_bodies"] = ValueOf(Extension);
    }
    const json Material = {{"staticFriction", Physics.Friction},
                           {"dynamicFriction", Physics.Friction},
                           {"restitution", Physics.Restitution},
                           {"frictionCombine", Physics.Combine},
                           {"restitutionCombine", Physics.Combine}};
    Model.extensions["KHR_implicit_shapes"] = ValueOf({{"shapes", std::move(Shapes)}});
    Model.extensions["KHR_physics_rigid_bodies"] = ValueOf({{"physicsMaterials", json::array({Material})}});
    for (const char* Name : {"KHR_implicit_shapes", "KHR_physics_rigid_bodies"})
        Model.extensionsUsed.emplace_back(Name);
}

} // namespace qrnconv
