#include "platform/scene/MeshObjects.h"

#include "platform/Exceptions.h"

namespace tumbler {

// ----------------------------------------------------------------- TFaceGroups

void TFaceGroups::Assign(const TFaceGroups& Source) {
    if (&Source == this) return;
    std::vector<std::unique_ptr<TFGVertexNormalTexIndexList>> Copy;
    Copy.reserve(Source.FItems.size());
    for (const auto& Group : Source.FItems)
        Copy.push_back(std::make_unique<TFGVertexNormalTexIndexList>(*Group));
    FItems = std::move(Copy);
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
    if (const auto* Skinned = dynamic_cast<const TSkeletonMeshObject*>(&Source)) {
        BonesPerVertex = Skinned->BonesPerVertex;
        VerticeBoneWeights = Skinned->VerticeBoneWeights;
    } else {
        BonesPerVertex = 0;
        VerticeBoneWeights.clear();
    }
}

void TSkeletonMeshObject::AddWeightedBone(int32_t BoneID, float Weight) {
    if (BonesPerVertex < 1) BonesPerVertex = 1;
    std::vector<TVertexBoneWeight> Row(static_cast<size_t>(BonesPerVertex));
    Row[0] = {BoneID, Weight};
    VerticeBoneWeights.push_back(std::move(Row));
}

} // namespace tumbler
