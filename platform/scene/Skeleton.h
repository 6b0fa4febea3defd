#pragma once
// The bone skeleton of a mesh component: a tree of bones under the root-bone
// list, and a list of skeleton frames (one local position and rotation per
// bone). Bones own their children; the skeleton owns roots and frames.

#include "platform/scene/OwnedList.h"
#include "platform/scene/VectorLists.h"

#include <memory>
#include <string>
#include <vector>

namespace tumbler {

class TSkeletonBone;

// An ordered list of bones that owns them (the root-bone list, or the children
// of a bone).
class TSkeletonBoneList : public TOwnedList<TSkeletonBone> {
  public:
    // First bone, depth-first pre-order, whose BoneID is ID; nullptr when none.
    TSkeletonBone* BoneByID(int32_t ID);
};

class TSkeletonBone : public TSkeletonBoneList {
  public:
    std::string Name;
    int32_t BoneID = 0;
};

using TSkeletonRootBoneList = TSkeletonBoneList;

class TSkeletonFrame {
  public:
    std::string Name;
    TAffineVectorList Position;
    TAffineVectorList Rotation;
};

class TSkeletonFrameList : public TOwnedList<TSkeletonFrame> {};

class TSkeleton {
  public:
    TSkeletonRootBoneList RootBones;
    TSkeletonFrameList Frames;
    // Removes every bone and frame.
    void Clear();
};

} // namespace tumbler
