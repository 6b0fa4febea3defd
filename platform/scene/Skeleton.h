#pragma once
// The bone skeleton of a mesh component: a tree of bones under the root-bone
// list, a list of skeleton frames (one local position and rotation per bone
// ID), and the current frame whose pose the bones' global matrices hold.
// Bones own their children; the skeleton owns roots, frames and the current
// frame. Walks over the tree recurse once per level: the loader refuses
// skeletons deeper than kMaxSkeletonDepth, and code that builds bones by hand
// should stay within it too.

#include "platform/scene/OwnedList.h"
#include "platform/scene/VectorLists.h"
#include "platform/scene/VectorTypes.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace tumbler {

class TSkeleton;
class TSkeletonBone;

// Deepest bone tree the scene layer promises to walk (roots are level 1).
constexpr int kMaxSkeletonDepth = 1024;

// An ordered list of bones that owns them (the root-bone list, or the children
// of a bone).
class TSkeletonBoneList : public TOwnedList<TSkeletonBone> {
  public:
    // First bone, depth-first pre-order (a bone before its children, children
    // and roots in list order), whose BoneID is ID; nullptr when none.
    TSkeletonBone* BoneByID(int32_t ID);
    const TSkeletonBone* BoneByID(int32_t ID) const;
};

class TSkeletonBone : public TSkeletonBoneList {
  public:
    std::string Name;
    int32_t BoneID = 0;
    // The bone's pose in the skeleton's current frame: its local matrix times
    // its parent's global matrix. Set by TSkeleton::ComputeGlobalMatrices.
    TMatrix4f GlobalMatrix = IdentityHmgMatrix();
};

using TSkeletonRootBoneList = TSkeletonBoneList;

// One pose of the skeleton: entry k of Position and Rotation is the key of
// the bone whose BoneID is k.
class TSkeletonFrame {
  public:
    std::string Name;
    TAffineVectorList Position;
    TAffineVectorList Rotation; // radians about x, y and z
    // Local matrix of bone ID: Rx * Ry * Rz with the position as translation
    // (BoneLocalMatrix). A bone ID without an entry in both lists (negative,
    // or past their end) gets the identity, so a frame that misses a bone
    // leaves that bone at its parent's pose instead of failing.
    TMatrix4f LocalMatrix(int32_t BoneID) const;
};

class TSkeletonFrameList : public TOwnedList<TSkeletonFrame> {};

// Finds a bone's global matrix by bone ID, with TSkeletonBoneList::BoneByID's
// first-match rule, in constant time. Built from a skeleton in time linear in
// its bones, so it is built once for all the skinned meshes of a skeleton, not
// once per mesh. Holds pointers into the skeleton, so it is valid until a bone
// is added or removed.
class TBoneMatrixLookup {
  public:
    explicit TBoneMatrixLookup(const TSkeleton& Skeleton);
    // The global matrix of the first bone with this ID; nullptr when none.
    const TMatrix4f* Find(int32_t BoneID) const;
    // The inverse of that matrix (InvertMatrix), computed on the first request
    // for the ID and kept, so each bone is inverted once however many meshes
    // and vertices use it; nullptr when no bone has the ID. The global
    // matrices must not change while inverses are asked for.
    const TMatrix4f* FindInverse(int32_t BoneID);

  private:
    void Add(const TSkeletonBoneList& Bones);
    std::vector<const TSkeletonBone*> FDense; // IDs 0 .. 65535
    std::unordered_map<int32_t, const TSkeletonBone*> FSparse;
    std::unordered_map<int32_t, std::pair<bool, TMatrix4f>> FInverses;
};

class TSkeleton {
  public:
    TSkeletonRootBoneList RootBones;
    TSkeletonFrameList Frames;

    // The frame the bones' global matrices were last computed from; nullptr
    // until one is set or ComputeGlobalMatrices takes the first frame. A
    // copy: changing Frames afterwards does not change it.
    const TSkeletonFrame* CurrentFrame() const { return FCurrentFrame.get(); }
    // Makes a copy of Frame the current frame and recomputes the global matrices.
    void SetCurrentFrame(const TSkeletonFrame& Frame);

    // Computes every bone's GlobalMatrix from the current frame, each bone
    // before its children; a root's parent matrix is the identity. Without a
    // current frame it first takes a copy of the first frame. Returns false,
    // changing nothing, when there is no frame at all: the skeleton then has
    // no pose, and skinned meshes keep their stored one.
    bool ComputeGlobalMatrices();

    // Removes every bone and frame and the current frame.
    void Clear();

  private:
    std::unique_ptr<TSkeletonFrame> FCurrentFrame;
};

} // namespace tumbler
