// SPDX-License-Identifier: MIT
#pragma once
// The mesh object model: a mesh component owns a TMeshObjectList; each mesh
// object owns its vector lists and its face groups (TFaceGroups), each face
// group its index lists. Owner lists own their items; creating an item with an
// owner appends it at once, so a failure later leaves what was created so far.

#include "platform/scene/OwnedList.h"
#include "platform/scene/VectorLists.h"

#include <memory>
#include <span>
#include <string>
#include <vector>

namespace tumbler {

class TMeshObject;
class TMeshObjectList;
class TSkeleton;
class TBoneMatrixLookup;

// A face group that draws corners through separate vertex, normal and
// texture-coordinate index lists.
class TFGVertexNormalTexIndexList {
  public:
    uint8_t Mode = 0; // 0 and 2 triangles, 1 triangle strip, 3 triangle fan
    std::string MaterialName;
    TIntegerList VertexIndices;
    TIntegerList NormalIndices;
    TIntegerList TexCoordIndices;

    bool operator==(const TFGVertexNormalTexIndexList&) const = default;
};

// The face groups of one mesh object, in creation order. A copy (Assign)
// shares the groups until either list changes them (copy on write), so a
// mesh shown many times holds its groups once. The groups live on the heap:
// a reference to one stays valid while it is in the list and the list is not
// copied.
class TFaceGroups {
  public:
    int Count() const { return FGroups ? static_cast<int>(FGroups->size()) : 0; }
    // The group at Index; an index outside 0 .. Count() - 1 raises EListError.
    const TFGVertexNormalTexIndexList& Items(int Index) const { return *(*FGroups)[Checked(Index)]; }
    // The group at Index to change: the list's own (copied first when shared).
    TFGVertexNormalTexIndexList& Items(int Index);
    // Creates an empty group (mode 0, empty lists) as the last item.
    TFGVertexNormalTexIndexList& AddNew();
    void Clear() { FGroups.reset(); }
    // Replaces the groups by Source's, shared.
    void Assign(const TFaceGroups& Source);

  private:
    using TGroups = std::vector<std::shared_ptr<TFGVertexNormalTexIndexList>>;
    size_t Checked(int Index) const;
    TGroups& Own();
    std::shared_ptr<TGroups> FGroups; // nullptr: no groups
};

// One (bone, weight) slot of a vertex's skin binding.
struct TVertexBoneWeight {
    int32_t BoneID = 0;
    float Weight = 0;
    bool operator==(const TVertexBoneWeight&) const = default;
};

class TMeshObject {
  public:
    // Creates a mesh object appended to Owner: visible, mode 0, lists empty.
    static TMeshObject& CreateOwned(TMeshObjectList& Owner);
    TMeshObject() = default;
    virtual ~TMeshObject() = default;
    TMeshObject(const TMeshObject&) = delete;
    TMeshObject& operator=(const TMeshObject&) = delete;

    virtual const char* ClassName() const { return "TMeshObject"; }

    // Makes this a full copy of Source: name, mode, visible flag, vertices,
    // normals, texture coordinates, colours, face groups and rendering options.
    // A source of a class derived from this one's cannot be taken over: raises
    // EConvertError "Cannot assign a <source class> to a <this class>".
    virtual void Assign(const TMeshObject& Source);

    std::string Name;
    uint8_t Mode = 0; // 0 triangle list of the vertex list, 1 strip, 2 by face groups
    bool Visible = true;
    uint32_t RenderingOptions = 0;
    TAffineVectorList Vertices;
    TAffineVectorList Normals;
    TAffineVectorList TexCoords; // three components: s, t, r
    TVectorList Colors;
    TFaceGroups FaceGroups;

  protected:
    void CopyMeshData(const TMeshObject& Source);
};

// The skin bindings of a mesh object: one row of BonesPerVertex() (bone ID,
// weight) slots per vertex, all rows in one flat table (8 bytes a slot), so
// a million bound vertices cost 8 MB and one allocation, not a million.
class TVertexBoneWeightList {
  public:
    int BonesPerVertex() const { return FBonesPerVertex; }
    // Changes the slots per row; every row keeps its leading slots and new
    // slots are (0, 0). A negative count counts as 0.
    void SetBonesPerVertex(int Count);
    // Number of rows (bound vertices).
    size_t size() const {
        return FBonesPerVertex > 0 ? FSlots.size() / static_cast<size_t>(FBonesPerVertex) : 0;
    }
    bool empty() const { return size() == 0; }
    // The slots of row Row < size(); valid until the table changes.
    std::span<const TVertexBoneWeight> operator[](size_t Row) const {
        return {FSlots.data() + Row * static_cast<size_t>(FBonesPerVertex),
                static_cast<size_t>(FBonesPerVertex)};
    }
    // Appends a row whose first slot is First and whose other slots are
    // (0, 0). BonesPerVertex() must be at least 1.
    void AddRow(const TVertexBoneWeight& First);
    // Room for Rows more rows without reallocation.
    void Reserve(size_t Rows);
    void clear();
    // The rows as separate vectors, for reports and comparisons.
    std::vector<std::vector<TVertexBoneWeight>> Rows() const;
    // Heap bytes the table holds.
    size_t CapacityBytes() const { return FSlots.capacity() * sizeof(TVertexBoneWeight); }
    bool operator==(const TVertexBoneWeightList&) const = default;

  private:
    int FBonesPerVertex = 0;
    std::vector<TVertexBoneWeight> FSlots;
};

// A mesh object whose vertices are bound to skeleton bones.
//
// Skinning: PrepareBoneMatrixInvertedMeshes takes the mesh as it is stored
// to lie in the pose of the skeleton's current frame and keeps, per binding
// slot, a copy of the bound vertices and normals moved into the space of the
// slot's bone (through the inverse of the bone's global matrix). From then on
// ApplyCurrentSkeletonFrame rewrites Vertices and Normals for whatever pose
// the skeleton's global matrices hold. A vertex past the end of the binding
// table, or bound only to bone IDs no bone has, is not moved.
class TSkeletonMeshObject : public TMeshObject {
  public:
    static TSkeletonMeshObject& CreateOwned(TMeshObjectList& Owner);
    const char* ClassName() const override { return "TSkeletonMeshObject"; }
    // Takes the bindings of a skinned Source (none from a plain one); the
    // bone-space copies are not taken: the copy must be prepared itself.
    void Assign(const TMeshObject& Source) override;

    // Binds the next vertex: BonesPerVertex becomes at least 1, the binding
    // table grows by one row, and the row's first slot gets (BoneID, Weight).
    void AddWeightedBone(int32_t BoneID, float Weight);

    int BonesPerVertex() const { return VerticeBoneWeights.BonesPerVertex(); }
    void SetBonesPerVertex(int Count) { VerticeBoneWeights.SetBonesPerVertex(Count); }

    TVertexBoneWeightList VerticeBoneWeights; // one row per vertex

    // Discards earlier bone-space copies and makes new ones from the current
    // Vertices and Normals and Skeleton's global matrices (which the caller
    // has computed for the pose the mesh is stored in).
    void PrepareBoneMatrixInvertedMeshes(const TSkeleton& Skeleton);
    // The same through a lookup of Skeleton's bones built once for all its
    // skinned meshes (it also keeps the inverses between them).
    void PrepareBoneMatrixInvertedMeshes(TBoneMatrixLookup& Bones);
    bool Prepared() const { return FPrepared; }
    // Deforms Vertices and Normals to the pose of Skeleton's global matrices:
    // with one slot per vertex a vertex follows its bone's matrix; with more,
    // it is the weighted sum of its slots (slots of weight 0 are left out;
    // with no weighted slot the vertex stays). Nothing before preparation.
    // Each call that runs counts one DeformVersion().
    void ApplyCurrentSkeletonFrame(const TSkeleton& Skeleton);
    // The same through a lookup of the skeleton's bones built once per pose.
    void ApplyCurrentSkeletonFrame(const TBoneMatrixLookup& Bones);
    // Counts the deformations applied; a view re-reads the geometry when it changes.
    uint64_t DeformVersion() const { return FDeformVersion; }
    // Heap bytes the bone-space copies hold.
    size_t BoneSpaceBytes() const;

  private:
    bool FPrepared = false;
    uint64_t FDeformVersion = 0;
    size_t FBoundVertices = 0, FBoundNormals = 0;
    std::vector<TAffineVector> FBoneSpaceVertices; // slot-major: slot s, vertex j at s * FBoundVertices + j
    std::vector<TAffineVector> FBoneSpaceNormals;  // slot-major likewise
};

// The mesh objects of one mesh component, in list order. Owns its items.
class TMeshObjectList : public TOwnedList<TMeshObject> {};

} // namespace tumbler
