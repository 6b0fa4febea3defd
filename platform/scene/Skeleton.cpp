#include "platform/scene/Skeleton.h"

#include "platform/scene/BoneMatrices.h"
#include "platform/scene/SceneObject.h"

namespace tumbler {

namespace {

template <typename TList, typename TBone> TBone* FindByID(TList& Bones, int32_t ID) {
    for (int I = 0; I < Bones.Count(); ++I) {
        TBone& Bone = Bones.Items(I);
        if (Bone.BoneID == ID) return &Bone;
        if (TBone* Found = FindByID<TList, TBone>(Bone, ID)) return Found;
    }
    return nullptr;
}

void ComputeBranch(TSkeletonBoneList& Bones, const TSkeletonFrame& Frame, const TMatrix4f& Parent) {
    for (int I = 0; I < Bones.Count(); ++I) {
        TSkeletonBone& Bone = Bones.Items(I);
        Bone.GlobalMatrix = MatrixMultiply(Frame.LocalMatrix(Bone.BoneID), Parent);
        ComputeBranch(Bone, Frame, Bone.GlobalMatrix);
    }
}

constexpr int32_t kDenseIDs = 65536;

} // namespace

TSkeletonBone* TSkeletonBoneList::BoneByID(int32_t ID) {
    return FindByID<TSkeletonBoneList, TSkeletonBone>(*this, ID);
}

const TSkeletonBone* TSkeletonBoneList::BoneByID(int32_t ID) const {
    return FindByID<const TSkeletonBoneList, const TSkeletonBone>(*this, ID);
}

TMatrix4f TSkeletonFrame::LocalMatrix(int32_t BoneID) const {
    if (BoneID < 0 || BoneID >= Position.Count() || BoneID >= Rotation.Count()) return IdentityHmgMatrix();
    return BoneLocalMatrix(Position.Items()[static_cast<size_t>(BoneID)],
                           Rotation.Items()[static_cast<size_t>(BoneID)]);
}

TBoneMatrixLookup::TBoneMatrixLookup(const TSkeleton& Skeleton) {
    Add(Skeleton.RootBones);
}

void TBoneMatrixLookup::Add(const TSkeletonBoneList& Bones) {
    // Pre-order, keeping the first bone of each ID: the same answer as BoneByID.
    for (int I = 0; I < Bones.Count(); ++I) {
        const TSkeletonBone& Bone = Bones.Items(I);
        if (Bone.BoneID >= 0 && Bone.BoneID < kDenseIDs) {
            const size_t Slot = static_cast<size_t>(Bone.BoneID);
            if (Slot >= FDense.size()) FDense.resize(Slot + 1, nullptr);
            if (!FDense[Slot]) FDense[Slot] = &Bone;
        } else {
            FSparse.try_emplace(Bone.BoneID, &Bone);
        }
        Add(Bone);
    }
}

const TMatrix4f* TBoneMatrixLookup::Find(int32_t BoneID) const {
    const TSkeletonBone* Bone = nullptr;
    if (BoneID >= 0 && BoneID < kDenseIDs) {
        if (static_cast<size_t>(BoneID) < FDense.size()) Bone = FDense[static_cast<size_t>(BoneID)];
    } else if (auto It = FSparse.find(BoneID); It != FSparse.end()) {
        Bone = It->second;
    }
    return Bone ? &Bone->GlobalMatrix : nullptr;
}

const TMatrix4f* TBoneMatrixLookup::FindInverse(int32_t BoneID) {
    auto [It, Added] = FInverses.try_emplace(BoneID);
    if (Added) {
        const TMatrix4f* Global = Find(BoneID);
        It->second = {Global != nullptr, Global ? InvertMatrix(*Global) : IdentityHmgMatrix()};
    }
    return It->second.first ? &It->second.second : nullptr;
}

void TSkeleton::SetCurrentFrame(const TSkeletonFrame& Frame) {
    FCurrentFrame = std::make_unique<TSkeletonFrame>(Frame);
    ComputeGlobalMatrices();
}

bool TSkeleton::ComputeGlobalMatrices() {
    if (!FCurrentFrame) {
        if (Frames.Count() == 0) return false;
        FCurrentFrame = std::make_unique<TSkeletonFrame>(Frames.Items(0));
    }
    ComputeBranch(RootBones, *FCurrentFrame, IdentityHmgMatrix());
    return true;
}

void TSkeleton::Clear() {
    RootBones.Clear();
    Frames.Clear();
    FCurrentFrame.reset();
}

} // namespace tumbler
