#include "platform/scene/Skeleton.h"

namespace tumbler {

TSkeletonBone& TSkeletonBoneList::Items(int Index) {
    if (Index < 0 || Index >= Count()) RaiseListIndexError(Index);
    return *FItems[static_cast<size_t>(Index)];
}

const TSkeletonBone& TSkeletonBoneList::Items(int Index) const {
    if (Index < 0 || Index >= Count()) RaiseListIndexError(Index);
    return *FItems[static_cast<size_t>(Index)];
}

TSkeletonBone& TSkeletonBoneList::AddNew() {
    FItems.push_back(std::make_unique<TSkeletonBone>());
    return *FItems.back();
}

void TSkeletonBoneList::Clear() { FItems.clear(); }

TSkeletonBone* TSkeletonBoneList::BoneByID(int32_t ID) {
    for (auto& Bone : FItems) {
        if (Bone->BoneID == ID) return Bone.get();
        if (TSkeletonBone* Found = Bone->BoneByID(ID)) return Found;
    }
    return nullptr;
}

TSkeletonFrame& TSkeletonFrameList::Items(int Index) {
    if (Index < 0 || Index >= Count()) RaiseListIndexError(Index);
    return *FItems[static_cast<size_t>(Index)];
}

const TSkeletonFrame& TSkeletonFrameList::Items(int Index) const {
    if (Index < 0 || Index >= Count()) RaiseListIndexError(Index);
    return *FItems[static_cast<size_t>(Index)];
}

TSkeletonFrame& TSkeletonFrameList::AddNew() {
    FItems.push_back(std::make_unique<TSkeletonFrame>());
    return *FItems.back();
}

void TSkeleton::Clear() {
    RootBones.Clear();
    Frames.Clear();
}

} // namespace tumbler
