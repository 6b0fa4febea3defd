// The "SKL1" skeleton reader and the "ANS1" animation reader of unit
// UQuarnUtilsA1.

#include "loader/ChunkReader.h"
#include "loader/UQuarnUtilsA1.h"

#include "platform/Beep.h"
#include "platform/Exceptions.h"
#include "platform/scene/BaseMesh.h"

#include <cstring>
#include <limits>
#include <string>
#include <unordered_map>

namespace UQuarnUtilsA1 {

using namespace tumbler;

namespace {

constexpr const char* kUnitName = "UQuarnUtilsA1";

// Bytes of a bone record with an empty name: ID, parent ID, name length.
constexpr int64_t kMinBoneRecordSize = 2 + 2 + 4;

// The bones built so far with what is needed to find the first bone of an ID
// in depth-first pre-order without walking the tree: the tree only grows by
// appending, so the order of two existing bones never changes, and a new bone
// becomes the first of its ID only when it comes before the current first.
class TBoneIndex {
  public:
    struct TNode {
        TSkeletonBone* Bone;
        int32_t Parent;  // node index; -1 for a root
        int32_t Depth;   // 1 for a root
        int32_t Sibling; // index in its parent's (or the root) list
    };

    TSkeletonBone* Find(int32_t ID) const {
        auto It = FFirst.find(ID);
        return It == FFirst.end() ? nullptr : FNodes[static_cast<size_t>(It->second)].Bone;
    }
    int32_t NodeOf(int32_t ID) const { return FFirst.at(ID); }
    int32_t Depth(int32_t Node) const { return FNodes[static_cast<size_t>(Node)].Depth; }

    void Add(TSkeletonBone& Bone, int32_t Parent, int32_t Sibling) {
        const int32_t Node = static_cast<int32_t>(FNodes.size());
        FNodes.push_back({&Bone, Parent, Parent < 0 ? 1 : Depth(Parent) + 1, Sibling});
        auto [It, Added] = FFirst.try_emplace(Bone.BoneID, Node);
        if (!Added && Before(Node, It->second)) It->second = Node;
    }

  private:
    // True when node A comes before node B in depth-first pre-order. Costs
    // at most the depth of the tree, which the builder bounds.
    bool Before(int32_t A, int32_t B) const {
        if (A == B) return false;
        int32_t X = A, Y = B;
        while (Depth(X) > Depth(Y))
            X = FNodes[static_cast<size_t>(X)].Parent;
        while (Depth(Y) > Depth(X))
            Y = FNodes[static_cast<size_t>(Y)].Parent;
        if (X == Y) return X == A; // one is the other's ancestor: the ancestor comes first
        for (;;) {
            const TNode& NX = FNodes[static_cast<size_t>(X)];
            const TNode& NY = FNodes[static_cast<size_t>(Y)];
            if (NX.Parent == NY.Parent) return NX.Sibling < NY.Sibling;
            X = NX.Parent;
            Y = NY.Parent;
        }
    }

    std::vector<TNode> FNodes;
    std::unordered_map<int32_t, int32_t> FFirst; // bone ID -> first node in pre-order
};

} // namespace

void BuildSkeletonBones(TSkeleton& Skeleton, const TSkelBones& Bones) {
    if (Skeleton.RootBones.Count() != 0)
        RaiseAssertion("Error ! Skeletone is already exisxts", kUnitName, 706);
    TBoneIndex Index;
    for (const TSkelBone& Record : Bones) {
        TSkeletonBoneList* List = &Skeleton.RootBones;
        int32_t ParentNode = -1;
        if (Record.ParentID != -1) {
            TSkeletonBone* Parent = Index.Find(Record.ParentID);
            if (!Parent)
                RaiseAssertion("Error ! Parent bone number ( " + std::to_string(Record.ParentID) +
                                   " ) is not valid.",
                               kUnitName, 696);
            ParentNode = Index.NodeOf(Record.ParentID);
            // Every walk over the tree recurses per level; a file cannot ask
            // for a tree deeper than the scene layer walks safely.
            if (Index.Depth(ParentNode) >= kMaxSkeletonDepth) throw EReadError("Skeleton too deep");
            List = Parent;
        }
        TSkeletonBone& Bone = List->AddNew();
        Bone.Name = Record.Name;
        Bone.BoneID = Record.BoneID;
        Index.Add(Bone, ParentNode, List->Count() - 1);
    }
}

void ReadSkeletonChunk(TStream& Stream, TGLBaseMesh& Owner, int32_t BoneCount) {
    TChunkReader Reader(Stream);
    const uint8_t SkeletonType = Reader.U8();
    if (SkeletonType >= 2)
        RaiseAssertion("Wrong skeletone type. Download a new version of the loader from Quarn3D site.",
                       kUnitName, 718);
    if (BoneCount < 0) throw ERangeError("Negative bone count");
    Reader.CheckLeft(BoneCount * kMinBoneRecordSize);
    TSkelBones Bones(static_cast<size_t>(BoneCount));
    for (TSkelBone& Bone : Bones) {
        Bone.BoneID = Reader.I16();
        Bone.ParentID = Reader.I16();
        Bone.Name = Reader.String();
    }
    BuildSkeletonBones(Owner.Skeleton, Bones);
}

void ReadAnimation(TStream& Stream, TGLActor& Actor, int32_t FrameCount, int32_t BoneCount) {
    TChunkReader Reader(Stream);
    if (Reader.U8() != 1)
        RaiseAssertion("Wrong skeleton type. Download a new version of UQuarnUtils file.", kUnitName, 768);
    uint8_t ExtraData[5];
    Reader.Bytes(ExtraData, sizeof ExtraData);
    TSkelAnim2 Anim;
    Anim.Name = Reader.String();

    if (BoneCount < 0) throw ERangeError("Negative bone count");
    const int64_t N = static_cast<int64_t>(FrameCount) * BoneCount;
    if (N < std::numeric_limits<int32_t>::min() || N > std::numeric_limits<int32_t>::max())
        throw EIntOverflow("Frame count times bone count overflows");
    if (N < 0) throw ERangeError("Negative key count");
    if (N == 0) {
        MessageBeep(0);
        return;
    }
    const int64_t Bytes = N * kSkelBoneKeySize;
    if (Bytes > std::numeric_limits<int32_t>::max()) throw EIntOverflow("Key bytes overflow");
    Reader.CheckLeft(Bytes);
    Anim.Keys.resize(static_cast<size_t>(N));
    static_assert(sizeof(TSkelBoneKey) == kSkelBoneKeySize, "keys are read as stored");
    static_assert(std::endian::native == std::endian::little, "keys are read as stored, little-endian");
    Reader.Bytes(Anim.Keys.data(), static_cast<size_t>(Bytes));

    TSkeleton& Skeleton = Actor.Skeleton;
    const int First = Skeleton.Frames.Count();
    for (int32_t F = 0; F < FrameCount; ++F) {
        TSkeletonFrame& Frame = Skeleton.Frames.AddNew();
        Frame.Name = std::to_string(First + F);
        Frame.Name.insert(Frame.Name.begin(), 'a');
        Frame.Position.Reserve(BoneCount);
        Frame.Rotation.Reserve(BoneCount);
        const TSkelBoneKey* Key = Anim.Keys.data() + static_cast<size_t>(F) * static_cast<size_t>(BoneCount);
        for (int32_t B = 0; B < BoneCount; ++B) {
            Frame.Position.Add(Key[B].Position);
            Frame.Rotation.Add(Key[B].Rotation);
        }
    }
    TActorAnimation& Animation = Actor.Animations.Add();
    Animation.Name = Anim.Name;
    Animation.Reference = TActorAnimationReference::aarSkeleton;
    Animation.SetStartFrame(First);
    Animation.SetEndFrame(Skeleton.Frames.Count() - 1);
}

} // namespace UQuarnUtilsA1
