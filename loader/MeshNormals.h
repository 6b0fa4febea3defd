// SPDX-License-Identifier: MIT
#pragma once
// Normals of the mesh reader: the face normal of a triangle and a hash index
// that finds computed normals in a mesh object's normal list by bit pattern.

#include "platform/scene/MeshObjects.h"
#include "platform/scene/VectorLists.h"
#include "platform/scene/VectorTypes.h"

#include <cstdint>
#include <vector>

namespace UQuarnUtilsA1 {

// Unit normal of the triangle (P1, P2, P3) in single precision: u = P2 - P1,
// v = P3 - P1, c = u x v, n = c * (1 / sqrt(c.x^2 + c.y^2 + c.z^2)). A
// degenerate triangle gives (0, 0, 0): one whose squared length of c comes
// out zero (a zero cross product, or one so small that its square
// underflows), infinite or NaN (extreme or non-finite coordinates). So no NaN
// or infinity ever reaches a normal list.
tumbler::TAffineVector FaceNormal(const tumbler::TAffineVector& P1, const tumbler::TAffineVector& P2,
                                  const tumbler::TAffineVector& P3);

// Find-or-append over a TAffineVectorList in expected constant time, with the
// same result as TAffineVectorList::FindOrAdd: the first entry from index 0
// whose three components are bit-for-bit equal (so -0 and +0 differ, and NaN
// patterns match themselves), else the vector is appended. The index covers
// the entries the list held when it was created and everything appended
// through it; the list must not be changed by other means while the index is
// in use. Not owned: the list must outlive the index.
class TNormalIndex {
  public:
    explicit TNormalIndex(tumbler::TAffineVectorList& List);

    // Index of the first entry bit-equal to Normal; appends it when none is.
    int FindOrAdd(const tumbler::TAffineVector& Normal) { return FindOrAdd(Normal, HashOf(Normal)); }
    // The same, with Hash = HashOf(Normal) computed beforehand.
    int FindOrAdd(const tumbler::TAffineVector& Normal, uint32_t Hash);

    static uint32_t HashOf(const tumbler::TAffineVector& V);
    // Asks the processor to fetch the first slot a search for Hash looks at.
    // Only a hint: results never depend on it.
    void Prefetch(uint32_t Hash) const { __builtin_prefetch(&FSlots[Hash & (FSlots.size() - 1)]); }
    // Makes room for Extra more entries without rebuilding the table.
    void Reserve(size_t Extra);

  private:
    struct TSlot {
        uint32_t Hash = 0;
        int32_t Index = -1; // -1: empty
    };

    // Slot holding an entry bit-equal to V, or the empty slot where it belongs.
    TSlot& Probe(const tumbler::TAffineVector& V, uint32_t Hash);
    // Rebuilds the table with Size slots (a power of two above 2 x used).
    void Rehash(size_t Size);

    tumbler::TAffineVectorList* FList; // not owned
    std::vector<TSlot> FSlots;         // open addressing, power-of-two size, at most half full
    size_t FUsed = 0;
};

// The passes below take the group's vertex indices as VertexIndices.Count()
// div 3 triangles (3t, 3t + 1, 3t + 2), whatever the group's mode says, and
// raise EListError, leaving what they did so far, when a triangle names a
// vertex outside the vertex list.

// Smooth normals of a skinned mesh object: clears the group's normal indices;
// for each triangle (a, b, c) adds its face normal to the normal-list entries
// a, b and c, in that order (raising when one is outside the normal list),
// and appends a, b, c to the normal indices. The sums are not normalised.
void SmoothNormalPass(tumbler::TMeshObject& Mesh, tumbler::TFGVertexNormalTexIndexList& Group);

// Flat normals of a plain mesh object: for each triangle, finds or appends its
// face normal in the mesh object's normal list through Index (which must be
// an index over Mesh.Normals) and appends the resulting index three times.
void FlatNormalPass(tumbler::TMeshObject& Mesh, TNormalIndex& Index,
                    tumbler::TFGVertexNormalTexIndexList& Group);

} // namespace UQuarnUtilsA1
