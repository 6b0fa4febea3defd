// SPDX-License-Identifier: MIT
#include "tools/qrnwriter/PhysicsTables.h"

namespace qrnwriter {

namespace {

// Keeps only the first three components of the loader's vector, the order the chunk writes them
// in.
TVec3 Vec(const tumbler::TAffineVector& V) {
    return {V[0], V[1], V[2]};
}

} // namespace

// Copies each record field by field in the loader's order, so the indices stay the same. Body and
// geom names are joined with the default CRLF separator. The joints go across as their raw bytes.
TChunk PhysicsChunkOf(const UQuarnUtilsA1::TQRN1Bodys& Bodys, const UQuarnUtilsA1::TQRN1Geoms& Geoms,
                      const UQuarnUtilsA1::TQRN1Joints& Joints) {
    TPhysicsChunk P;
    std::vector<std::string> BodyNames, GeomNames;
    for (const auto& B : Bodys) {
        BodyNames.push_back(B.Name);
        TBodyRecord R;
        R.Reserved0 = B.Reserved0;
        R.Position = Vec(B.Position);
        R.Size = Vec(B.Size);
        R.Orientation = {B.Orientation[0], B.Orientation[1], B.Orientation[2], B.Orientation[3]};
        R.Reserved1 = B.Reserved1;
        R.Reserved2 = B.Reserved2;
        R.Mass = B.Mass;
        R.Reserved3 = B.Reserved3;
        P.Bodies.push_back(R);
    }
    for (const auto& G : Geoms) {
        GeomNames.push_back(G.Name);
        TGeomRecord R;
        R.GeomType = G.GeomType;
        R.BodyIndex = G.BodyIndex;
        R.ReservedVector = G.ReservedVector;
        R.Size = Vec(G.Size);
        R.ReservedBlock = G.ReservedBlock;
        R.Reserved1 = G.Reserved1;
        R.Reserved2 = G.Reserved2;
        R.Reserved3 = G.Reserved3;
        R.Reserved4 = G.Reserved4;
        // AddGeom works out the geom's MeshLinkFirst and MeshLinkCount from where its links land
        // in the flat list, so they are not copied. Two geoms with 2 and 3 links get the ranges
        // (0,2) and (2,3).
        P.AddGeom(R, G.MeshLinks);
    }
    for (const auto& J : Joints) {
        TJointRecord R;
        R.Bytes = J.Bytes;
        P.Joints.push_back(R);
    }
    P.BodyNames = JoinLines(BodyNames);
    P.GeomNames = JoinLines(GeomNames);
    // ItemCount is 1: the whole physics set is one item.
    return P.Chunk(1);
}

} // namespace qrnwriter
