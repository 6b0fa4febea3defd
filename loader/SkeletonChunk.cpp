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
#include <string_view>
#include <tuple>
#include <vector>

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
// Bone IDs come from 16-bit fields, so the first node of each ID is kept in a
// table of all 65,536 of them; the nodes take 24 bytes a bone.
class TBoneIndex {
  public:
    struct TNode {
        TSkeletonBone* Bone;
        int32_t Parent;  // node index; -1 for a root
        int32_t Depth;   // 1 for a root
        int32_t Sibling; // index in its parent's (or the root) list
    };

    explicit TBoneIndex(size_t Bones) { FNodes.reserve(Bones); }

    TSkeletonBone* Find(int32_t ID) const {
        const int32_t Node = NodeOf(ID);
        return Node < 0 ? nullptr : FNodes[static_cast<size_t>(Node)].Bone;
    }
    // The first node of ID in pre-order; -1 when none.
    int32_t NodeOf(int32_t ID) const {
        if (FFirst.empty() || ID < kLowestID || ID > kHighestID) return -1;
        return FFirst[static_cast<size_t>(ID - kLowestID)];
    }
    int32_t Depth(int32_t Node) const { return FNodes[static_cast<size_t>(Node)].Depth; }

    void Add(TSkeletonBone& Bone, int32_t Parent, int32_t Sibling) {
        const int32_t Node = static_cast<int32_t>(FNodes.size());
        FNodes.push_back({&Bone, Parent, Parent < 0 ? 1 : Depth(Parent) + 1, Sibling});
        if (Bone.BoneID < kLowestID || Bone.BoneID > kHighestID) return; // never asked for
        if (FFirst.empty()) FFirst.assign(static_cast<size_t>(kHighestID - kLowestID + 1), -1);
        int32_t& First = FFirst[static_cast<size_t>(Bone.BoneID - kLowestID)];
        if (First < 0 || Before(Node, First)) First = Node;
    }

  private:
    static constexpr int32_t kLowestID = std::numeric_limits<int16_t>::min();
    static constexpr int32_t kHighestID = std::numeric_limits<int16_t>::max();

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
    std::vector<int32_t> FFirst; // bone ID - kLowestID -> first node in pre-order; empty until a bone
};

// BuildSkeletonBones over Count records, Record(I) giving record I's bone ID,
// parent ID and name.
template <typename TRecordAt> void BuildBones(TSkeleton& Skeleton, size_t Count, TRecordAt Record) {
    if (Skeleton.RootBones.Count() != 0)
        RaiseAssertion("Error ! Skeletone is already exisxts", kUnitName, 706);
    TBoneIndex Index(Count);
    for (size_t I = 0; I < Count; ++I) {
        const auto [BoneID, ParentID, Name] = Record(I);
        TSkeletonBoneList* List = &Skeleton.RootBones;
        int32_t ParentNode = -1;
        if (ParentID != -1) {
            TSkeletonBone* Parent = Index.Find(ParentID);
            if (!Parent)
                RaiseAssertion("Error ! Parent bone number ( " + std::to_string(ParentID) +
                                   " ) is not valid.",
                               kUnitName, 696);
            ParentNode = Index.NodeOf(ParentID);
            // Every walk over the tree recurses per level; a file cannot ask
            // for a tree deeper than the scene layer walks safely.
            if (Index.Depth(ParentNode) >= kMaxSkeletonDepth) throw EReadError("Skeleton too deep");
            List = Parent;
        }
        TSkeletonBone& Bone = List->AddNew();
        Bone.Name = Name;
        Bone.BoneID = BoneID;
        Index.Add(Bone, ParentNode, List->Count() - 1);
    }
}

// The bone records of a chunk as read, before the first bone is built: 8
// bytes a record and the names back to back in one string, so the records
// take about the bytes they took in the file.
struct TPackedBone {
    int16_t BoneID;
    int16_t ParentID;
    uint32_t NameEnd; // the record's name ends here in the names string
};

} // namespace

void BuildSkeletonBones(TSkeleton& Skeleton, const TSkelBones& Bones) {
    BuildBones(Skeleton, Bones.size(), [&Bones](size_t I) {
        const TSkelBone& B = Bones[I];
        return std::tuple<int32_t, int32_t, std::string_view>(B.BoneID, B.ParentID, B.Name);
    });
}

void ReadSkeletonChunk(TStream& Stream, TGLBaseMesh& Owner, int32_t BoneCount) {
    TChunkReader Reader(Stream);
    const uint8_t SkeletonType = Reader.U8();
    if (SkeletonType >= 2)
        RaiseAssertion("Wrong skeletone type. Download a new version of the loader from Quarn3D site.",
                       kUnitName, 718);
    if (BoneCount < 0) throw ERangeError("Negative bone count");
    Reader.CheckLeft(BoneCount * kMinBoneRecordSize);
    std::vector<TPackedBone> Bones(static_cast<size_t>(BoneCount));
    std::string Names;
    for (TPackedBone& Bone : Bones) {
        Bone.BoneID = Reader.I16();
        Bone.ParentID = Reader.I16();
        const int32_t Length = Reader.I32();
        if (Length > 0) {
            Reader.CheckLeft(Length);
            const size_t At = Names.size();
            Names.resize(At + static_cast<size_t>(Length));
            Reader.Bytes(Names.data() + At, static_cast<size_t>(Length));
        }
        if (Names.size() > std::numeric_limits<uint32_t>::max()) throw EReadError("Bone names too long");
        Bone.NameEnd = static_cast<uint32_t>(Names.size());
    }
    BuildBones(Owner.Skeleton, Bones.size(), [&](size_t I) {
        const uint32_t Start = I == 0 ? 0 : Bones[I - 1].NameEnd;
        return std::tuple<int32_t, int32_t, std::string_view>(
            Bones[I].BoneID, Bones[I].ParentID,
            std::string_view(Names).substr(Start, Bones[I].NameEnd - Start));
    });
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
