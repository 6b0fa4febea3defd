#include "platform/scene/Skeleton.h"

namespace tumbler {

TSkeletonBone* TSkeletonBoneList::BoneByID(int32_t ID) {
    for (auto& Bone : FItems) {
        if (Bone->BoneID == ID) return Bone.get();
        if (TSkeletonBone* Found = Bone->BoneByID(ID)) return Found;
    }
    return nullptr;
}

void TSkeleton::Clear() {
    RootBones.Clear();
    Frames.Clear();
}

} // namespace tumbler
