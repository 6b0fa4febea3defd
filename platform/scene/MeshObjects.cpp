// SPDX-License-Identifier: MIT
#include "platform/scene/MeshObjects.h"

#include "platform/Exceptions.h"

#include <algorithm>

namespace tumbler {

// ----------------------------------------------------------------- TFaceGroups

size_t TFaceGroups::Checked(int Index) const {
    if (Index < 0 || Index >= Count()) RaiseListIndexError(Index);
    return static_cast<size_t>(Index);
}

TFaceGroups::TGroups& TFaceGroups::Own() {
    // The outer vector is created when absent and copied when another TFaceGroups shares it. The
    // copy holds the same group pointers, so the groups themselves stay shared.
    if (!FGroups)
        FGroups = std::make_shared<TGroups>();
    else if (FGroups.use_count() > 1)
        FGroups = std::make_shared<TGroups>(*FGroups);
    return *FGroups;
}

TFGVertexNormalTexIndexList& TFaceGroups::Items(int Index) {
    const size_t At = Checked(Index);
    auto& Group = Own()[At];
    // The group is copied too when still shared. Own runs first, so the pointer replaced here
    // belongs to this list alone, and a write through the result never reaches another list.
    if (Group.use_count() > 1) Group = std::make_shared<TFGVertexNormalTexIndexList>(*Group);
    return *Group;
}

TFGVertexNormalTexIndexList& TFaceGroups::AddNew() {
    TGroups& Groups = Own();
    Groups.push_back(std::make_shared<TFGVertexNormalTexIndexList>());
    return *Groups.back();
}

void TFaceGroups::Assign(const TFaceGroups& Source) {
    // Shares the outer vector; the first change on either side copies it through Own.
    FGroups = Source.FGroups;
}

// ----------------------------------------------------------------- TMeshObject

TMeshObject& TMeshObject::CreateOwned(TMeshObjectList& Owner) {
    return Owner.AddNew();
}

void TMeshObject::CopyMeshData(const TMeshObject& Source) {
    Name = Source.Name;
    Mode = Source.Mode;
    Visible = Source.Visible;
    RenderingOptions = Source.RenderingOptions;
    Vertices = Source.Vertices;
    Normals = Source.Normals;
    TexCoords = Source.TexCoords;
    Colors = Source.Colors;
    FaceGroups.Assign(Source.FaceGroups);
}

void TMeshObject::Assign(const TMeshObject& Source) {
    if (&Source == this) return;
    // Only a skinned source into a plain object raises. The reverse case goes to
    // TSkeletonMeshObject::Assign, which takes a plain source.
    if (dynamic_cast<const TSkeletonMeshObject*>(&Source) && !dynamic_cast<const TSkeletonMeshObject*>(this))
        throw EConvertError(std::string("Cannot assign a ") + Source.ClassName() + " to a " + ClassName());
    CopyMeshData(Source);
}

// --------------------------------------------------------- TSkeletonMeshObject

TSkeletonMeshObject& TSkeletonMeshObject::CreateOwned(TMeshObjectList& Owner) {
    return Owner.AddNew<TSkeletonMeshObject>();
}

void TSkeletonMeshObject::Assign(const TMeshObject& Source) {
    if (&Source == this) return;
    CopyMeshData(Source);
    if (const auto* Skinned = dynamic_cast<const TSkeletonMeshObject*>(&Source))
        VerticeBoneWeights = Skinned->VerticeBoneWeights;
    else
        VerticeBoneWeights.clear();
    // The bone-space copies describe the old vertices. Dropping them and releasing their memory
    // leaves the object unprepared until it is prepared again.
    FPrepared = false;
    FBoundVertices = FBoundNormals = 0;
    FBoneSpaceVertices.clear();
    FBoneSpaceVertices.shrink_to_fit();
    FBoneSpaceNormals.clear();
    FBoneSpaceNormals.shrink_to_fit();
}

void TSkeletonMeshObject::AddWeightedBone(int32_t BoneID, float Weight) {
    // A table with no slots gets one, because AddRow throws without a slot.
    if (VerticeBoneWeights.BonesPerVertex() < 1) VerticeBoneWeights.SetBonesPerVertex(1);
    VerticeBoneWeights.AddRow({BoneID, Weight});
}

// ------------------------------------------------------ TVertexBoneWeightList

void TVertexBoneWeightList::SetBonesPerVertex(int Count) {
    if (Count < 0) Count = 0;
    if (Count == FBonesPerVertex) return;
    // size() is read before FBonesPerVertex changes, because size() divides by it.
    const size_t Rows = size();
    const size_t Keep = static_cast<size_t>(std::min(Count, FBonesPerVertex));
    // Going from 3 slots to 2, each row keeps its first 2. Going from 3 to 4, each row keeps all 3
    // and gains one value-initialized (0, 0) slot.
    std::vector<TVertexBoneWeight> Slots(Rows * static_cast<size_t>(Count));
    for (size_t R = 0; R < Rows; ++R)
        for (size_t S = 0; S < Keep; ++S)
            Slots[R * static_cast<size_t>(Count) + S] = FSlots[R * static_cast<size_t>(FBonesPerVertex) + S];
    FSlots = std::move(Slots);
    FBonesPerVertex = Count;
}

void TVertexBoneWeightList::AddRow(const TVertexBoneWeight& First) {
    if (FBonesPerVertex < 1) throw EListError("A binding row needs at least one slot");
    FSlots.push_back(First);
    // resize value-initializes the row's remaining slots to (0, 0).
    FSlots.resize(FSlots.size() + static_cast<size_t>(FBonesPerVertex - 1));
}

void TVertexBoneWeightList::Reserve(size_t Rows) {
    // With no slots per vertex yet, the reserve assumes one slot per row.
    FSlots.reserve(FSlots.size() + Rows * static_cast<size_t>(std::max(FBonesPerVertex, 1)));
}

void TVertexBoneWeightList::clear() {
    FSlots.clear();
    FSlots.shrink_to_fit();
    // Slots per vertex are reset as well, so a later AddWeightedBone starts again at one.
    FBonesPerVertex = 0;
}

std::vector<std::vector<TVertexBoneWeight>> TVertexBoneWeightList::Rows() const {
    std::vector<std::vector<TVertexBoneWeight>> Out;
    Out.reserve(size());
    for (size_t R = 0; R < size(); ++R) {
        // Row is a span into FSlots, copied here into a vector of its own.
        const auto Row = (*this)[R];
        Out.emplace_back(Row.begin(), Row.end());
    }
    return Out;
}

} // namespace tumbler
