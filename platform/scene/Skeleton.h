// SPDX-License-Identifier: MIT
#pragma once
// The bone skeleton of a mesh component: a tree of bones under the root-bone
// list, a list of skeleton frames (one local position and rotation per bone
// ID), and the current frame whose pose the bones' global matrices hold.
//
// A file can hold hundreds of thousands of bones in a few bytes each, so the
// skeleton keeps its bones in one table of 28 bytes a bone (the names in one
// block beside it, the global matrices only once a pose has been computed),
// and TSkeletonBone and TSkeletonBoneList are small handles onto that table,
// passed by value. Bones are only ever appended, so a handle stays valid as
// bones are added, until the skeleton is cleared. Walks over the tree recurse
// once per level in callers such as the reports: the loader refuses skeletons
// deeper than kMaxSkeletonDepth, and code that builds bones by hand should
// stay within it too.

#include "platform/scene/OwnedList.h"
#include "platform/scene/VectorLists.h"
#include "platform/scene/VectorTypes.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tumbler {

class TSkeleton;
class TSkeletonBone;
class TBoneTable;

// Deepest bone tree the scene layer promises to walk (roots are level 1).
constexpr int kMaxSkeletonDepth = 1024;

// An ordered list of bones: the root-bone list, or the children of a bone.
// The skeleton owns the bones; the list is a handle onto them.
class TSkeletonBoneList {
  public:
    int Count() const;
    // The bone at Index; an index outside 0 .. Count() - 1 raises EListError.
    // The children of a bone are chained, so the list remembers where it was
    // last asked: stepping through it in order (or asking the same index
    // again) costs constant time a step, other jumps walk from the start.
    TSkeletonBone Items(int Index);
    const TSkeletonBone Items(int Index) const;
    // Appends a new bone (ID 0, empty name) as the list's last entry.
    TSkeletonBone AddNew();
    // First bone, depth-first pre-order (a bone before its children, children
    // and roots in list order), whose BoneID is ID; none when no bone has it.
    std::optional<TSkeletonBone> BoneByID(int32_t ID);
    std::optional<const TSkeletonBone> BoneByID(int32_t ID) const;

  protected:
    static constexpr uint32_t kRootList = UINT32_MAX;
    TSkeletonBoneList(TBoneTable* Table, uint32_t Bone) : FTable(Table), FBone(Bone) {}
    uint32_t BoneAt(int Index) const;

    TBoneTable* FTable;
    uint32_t FBone; // the bone whose children these are; kRootList for the roots

  private:
    friend class TSkeleton;
    // Where Items was last asked, valid while the table's generation is
    // FCursorGeneration (clearing the skeleton starts a new generation).
    mutable int FCursorIndex = -1;
    mutable uint32_t FCursorBone = 0;
    mutable uint32_t FCursorGeneration = 0;
};

// One bone of a skeleton, and the list of its children.
class TSkeletonBone : public TSkeletonBoneList {
  public:
    int32_t BoneID() const;
    void SetBoneID(int32_t ID);
    std::string_view Name() const;
    void SetName(std::string_view Name);
    // The bone's pose in the skeleton's current frame: its local matrix times
    // its parent's global matrix. Set by TSkeleton::ComputeGlobalMatrices;
    // the identity until then. Valid until the next computation or new bone.
    const TMatrix4f& GlobalMatrix() const;
    // The same bone of the same skeleton.
    bool operator==(const TSkeletonBone& Other) const {
        return FTable == Other.FTable && FBone == Other.FBone;
    }

  private:
    friend class TSkeletonBoneList;
    friend class TSkeleton;
    TSkeletonBone(TBoneTable* Table, uint32_t Bone) : TSkeletonBoneList(Table, Bone) {}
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
// once per mesh. Valid until a bone is added or the skeleton is cleared; the
// matrices it hands out until the global matrices are computed again.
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
    const TBoneTable* FTable;
    std::vector<uint32_t> FDense; // IDs 0 .. 65535 -> bone; UINT32_MAX for none
    std::unordered_map<int32_t, uint32_t> FSparse;
    std::unordered_map<int32_t, std::pair<bool, TMatrix4f>> FInverses;
};

class TSkeleton {
  private:
    std::unique_ptr<TBoneTable> FTable; // before RootBones, which refers to it

  public:
    TSkeleton();
    ~TSkeleton();
    // The bones' handles refer to this skeleton: it is neither copied nor moved.
    TSkeleton(const TSkeleton&) = delete;
    TSkeleton& operator=(const TSkeleton&) = delete;

    TSkeletonRootBoneList RootBones;
    TSkeletonFrameList Frames;

    // Every bone of the tree, whatever its list, in the order they were
    // created: Bones(0) .. Bones(BoneCount() - 1). An index outside raises
    // EListError.
    int BoneCount() const;
    TSkeletonBone Bones(int Index);
    // Room for Bones more bones and NameBytes more bytes of names, so that a
    // reader that knows what it will add takes no more than that.
    void Reserve(size_t Bones, size_t NameBytes);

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

    // Removes every bone and frame and the current frame; handles onto the
    // bones are no longer valid (RootBones stays valid and empty).
    void Clear();

  private:
    friend class TBoneMatrixLookup;
    std::unique_ptr<TSkeletonFrame> FCurrentFrame;
};

} // namespace tumbler
