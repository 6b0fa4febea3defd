// SPDX-License-Identifier: MIT
#pragma once
// Scene files for tests: bodies, box geometries with their mesh links, joints
// and optional mesh groups, written as a `qrn` file by the qrn writer.

#include "tools/qrnwriter/QrnWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct TBodySpec {
    TBodySpec(std::string AName, qrnwriter::TVec3 APosition = {0, 0, 0}, qrnwriter::TVec3 ASize = {1, 1, 1},
              qrnwriter::TVec4 AOrientation = {0, 0, 0, 1}, float AMass = 1)
        : Name(std::move(AName)), Position(APosition), Size(ASize), Orientation(AOrientation), Mass(AMass) {}
    std::string Name;
    qrnwriter::TVec3 Position{0, 0, 0};
    qrnwriter::TVec3 Size{1, 1, 1};
    qrnwriter::TVec4 Orientation{0, 0, 0, 1};
    float Mass = 1;
};

struct TGeomSpec {
    TGeomSpec(int32_t ABodyIndex, qrnwriter::TVec3 ASize = {1, 1, 1}, uint8_t AGeomType = 1,
              std::vector<int32_t> AMeshLinks = {}, std::string AName = "Geom")
        : BodyIndex(ABodyIndex), Size(ASize), GeomType(AGeomType), MeshLinks(std::move(AMeshLinks)),
          Name(std::move(AName)) {}
    int32_t BodyIndex = 0;
    qrnwriter::TVec3 Size{1, 1, 1};
    uint8_t GeomType = 1;
    std::vector<int32_t> MeshLinks; // the geometry's entries of the mesh-link list
    std::string Name = "Geom";
};

struct TSceneSpec {
    TSceneSpec() = default;
    TSceneSpec(std::vector<TBodySpec> ABodies, std::vector<TGeomSpec> AGeoms)
        : Bodies(std::move(ABodies)), Geoms(std::move(AGeoms)) {}
    std::vector<TBodySpec> Bodies;
    std::vector<TGeomSpec> Geoms;
    // Mesh groups of an "MSL1" chunk written before the physics; none: no chunk.
    std::vector<qrnwriter::TMeshGroupRecord> MeshGroups;
    int JointCount = 0; // zero-filled joint records
};

// The physics chunk of Spec: its bodies, geometries (each with its range of
// the mesh-link list), joints and the two names texts.
inline qrnwriter::TPhysicsChunk PhysicsChunk(const TSceneSpec& Spec) {
    qrnwriter::TPhysicsChunk P;
    std::vector<std::string> BodyNames, GeomNames;
    for (const TBodySpec& B : Spec.Bodies) {
        qrnwriter::TBodyRecord R;
        R.Position = B.Position;
        R.Size = B.Size;
        R.Orientation = B.Orientation;
        R.Mass = B.Mass;
        P.Bodies.push_back(R);
        BodyNames.push_back(B.Name);
    }
    for (const TGeomSpec& G : Spec.Geoms) {
        qrnwriter::TGeomRecord R;
        R.GeomType = G.GeomType;
        R.BodyIndex = G.BodyIndex;
        R.Size = G.Size;
        P.AddGeom(R, G.MeshLinks);
        GeomNames.push_back(G.Name);
    }
    P.Joints.resize(static_cast<size_t>(Spec.JointCount));
    P.BodyNames = qrnwriter::JoinLines(BodyNames);
    P.GeomNames = qrnwriter::JoinLines(GeomNames);
    return P;
}

// The file bytes of Spec: the mesh chunk (when there are mesh groups), then
// the physics chunk.
inline qrnwriter::TByteVector BuildScene(const TSceneSpec& Spec) {
    qrnwriter::TQrnFile File;
    if (!Spec.MeshGroups.empty()) File.Chunks.push_back(qrnwriter::MeshChunk(Spec.MeshGroups));
    File.Chunks.push_back(PhysicsChunk(Spec).Chunk());
    return File.Build();
}

// A mesh group of one triangle named Name, for scenes that need mesh links.
inline qrnwriter::TMeshGroupRecord Triangle(const std::string& Name) {
    qrnwriter::TMeshGroupRecord G;
    G.MeshName = Name;
    G.Vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    qrnwriter::TFaceGroupRecord F;
    F.VertexIndices = {0, 1, 2};
    G.FaceGroups = {F};
    return G;
}

// A two-bone arm of one skinned mesh (a 2 x 1 quad in the plane z = 0 whose
// far half follows bone 1) and an animation "bend" of two frames: in frame 1
// bone 1 turns a quarter about z.
inline qrnwriter::TQrnFile BendingArm() {
    qrnwriter::TSkeletonChunk Skeleton;
    Skeleton.Bones = {{0, -1, "root"}, {1, 0, "arm"}};
    qrnwriter::TMeshGroupRecord Arm;
    Arm.MeshName = "arm";
    Arm.BoneCount = 2;
    Arm.Vertices = {{0, 0, 0}, {0, 1, 0}, {2, 0, 0}, {2, 1, 0}};
    Arm.BoneIndices = {0, 0, 1, 1};
    qrnwriter::TFaceGroupRecord Faces;
    Faces.VertexIndices = {0, 2, 3, 0, 3, 1};
    Arm.FaceGroups = {Faces};
    qrnwriter::TAnimationRecord Bend;
    Bend.Name = "bend";
    Bend.FrameCount = 2;
    Bend.Keys = {{{0, 0, 0}, {0, 0, 0}},
                 {{1, 0, 0}, {0, 0, 0}},
                 {{0, 0, 0}, {0, 0, 0}},
                 {{1, 0, 0}, {0, 0, 1.5707964f}}};
    qrnwriter::TQrnFile File;
    File.Chunks = {Skeleton.Chunk(), qrnwriter::MeshChunk({Arm}), qrnwriter::AnimationChunk({Bend})};
    return File;
}

} // namespace testsupport
