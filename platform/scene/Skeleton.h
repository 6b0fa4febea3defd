#pragma once
// The bone skeleton of a mesh component: a tree of bones under the root-bone
// list, and a list of skeleton frames (one local position and rotation per
// bone). Bones own their children; the skeleton owns roots and frames.

#include "platform/scene/VectorLists.h"

#include <memory>
#include <string>
#include <vector>

namespace tumbler {

class TSkeletonBone;

// An ordered list of bones that owns them (the root-bone list, or the children
// of a bone).
class TSkeletonBoneList {
public:
    int Count() const { return static_cast<int>(FItems.size()); }
    TSkeletonBone& Items(int Index);
    const TSkeletonBone& Items(int Index) const;
    // Creates a bone appended as the last item.
    TSkeletonBone& AddNew();
    void Clear();
    // First bone, depth-first pre-order, whose BoneID is ID; nullptr when none.
    TSkeletonBone* BoneByID(int32_t ID);

private:
    std::vector<std::unique_ptr<TSkeletonBone>> FItems;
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

class TSkeletonFrameList {
public:
    int Count() const { return static_cast<int>(FItems.size()); }
    TSkeletonFrame& Items(int Index);
    const TSkeletonFrame& Items(int Index) const;
    TSkeletonFrame& AddNew();
    void Clear() { FItems.clear(); }

private:
    std::vector<std::unique_ptr<TSkeletonFrame>> FItems;
};

class TSkeleton {
public:
    TSkeletonRootBoneList RootBones;
    TSkeletonFrameList Frames;
    // Removes every bone and frame.
    void Clear();
};

} // namespace tumbler
