#pragma once
// The mesh object model: a mesh component owns a TMeshObjectList; each mesh
// object owns its vector lists and its face groups (TFaceGroups), each face
// group its index lists. Owner lists own their items; creating an item with an
// owner appends it at once, so a failure later leaves what was created so far.

#include "platform/scene/OwnedList.h"
#include "platform/scene/VectorLists.h"

#include <memory>
#include <string>
#include <vector>

namespace tumbler {

class TMeshObject;
class TMeshObjectList;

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

// The face groups of one mesh object, in creation order.
// AddNew() creates an empty group (mode 0, empty lists) as the last item.
class TFaceGroups : public TOwnedList<TFGVertexNormalTexIndexList> {
  public:
    // Replaces the groups by deep copies of Source's.
    void Assign(const TFaceGroups& Source);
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

// A mesh object whose vertices are bound to skeleton bones.
class TSkeletonMeshObject : public TMeshObject {
  public:
    static TSkeletonMeshObject& CreateOwned(TMeshObjectList& Owner);
    const char* ClassName() const override { return "TSkeletonMeshObject"; }
    void Assign(const TMeshObject& Source) override;

    // Binds the next vertex: BonesPerVertex becomes at least 1, the binding
    // table grows by one row, and the row's first slot gets (BoneID, Weight).
    void AddWeightedBone(int32_t BoneID, float Weight);

    int BonesPerVertex = 0;
    std::vector<std::vector<TVertexBoneWeight>> VerticeBoneWeights; // one row per vertex
};

// The mesh objects of one mesh component, in list order. Owns its items.
class TMeshObjectList : public TOwnedList<TMeshObject> {};

} // namespace tumbler
