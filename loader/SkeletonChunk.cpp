// SPDX-License-Identifier: MIT
// The "SKL1" skeleton reader and the "ANS1" animation reader of unit
// UQuarnUtilsA1.

#include "loader/ChunkReader.h"
#include "loader/UQuarnUtilsA1.h"

#include "platform/Beep.h"
#include "platform/Exceptions.h"
#include "platform/scene/BaseMesh.h"

#include <algorithm>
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

// What is needed to find the first bone of an ID in depth-first pre-order
// without walking the tree, for the bones built so far (node N is the
// skeleton's bone N, as building starts on an empty skeleton): the tree only
// grows by appending, so the order of two existing bones never changes, and a
// new bone becomes the first of its ID only when it comes before the current
// first. Bone IDs come from 16-bit fields, so the first node of each ID is
// kept in a table of all 65,536 of them; a node takes 6 bytes.
class TBoneIndex {
  public:
    explicit TBoneIndex(size_t Bones) {
        FParent.reserve(Bones);
        FDepth.reserve(Bones);
    }

    // The first node of ID in pre-order; -1 when none.
    int32_t NodeOf(int32_t ID) const {
        if (FFirst.empty() || ID < kLowestID || ID > kHighestID) return -1;
        return FFirst[static_cast<size_t>(ID - kLowestID)];
    }
    int Depth(int32_t Node) const { return FDepth[static_cast<size_t>(Node)]; }

    void Add(int32_t BoneID, int32_t Parent) {
        const auto Node = static_cast<int32_t>(FParent.size());
        FParent.push_back(Parent);
        FDepth.push_back(static_cast<uint16_t>(Parent < 0 ? 1 : Depth(Parent) + 1));
        if (BoneID < kLowestID || BoneID > kHighestID) return; // never asked for
        if (FFirst.empty()) FFirst.assign(static_cast<size_t>(kHighestID - kLowestID + 1), -1);
        int32_t& First = FFirst[static_cast<size_t>(BoneID - kLowestID)];
        if (First < 0 || Before(Node, First)) First = Node;
    }

  private:
    static constexpr int32_t kLowestID = std::numeric_limits<int16_t>::min();
    static constexpr int32_t kHighestID = std::numeric_limits<int16_t>::max();
    static_assert(kMaxSkeletonDepth < std::numeric_limits<uint16_t>::max(), "depths fit 16 bits");

    int32_t ParentOf(int32_t Node) const { return FParent[static_cast<size_t>(Node)]; }

    // True when node A comes before node B in depth-first pre-order. Costs
    // at most the depth of the tree, which the builder bounds. Two bones of
    // one list stand in the order they were created.
    bool Before(int32_t A, int32_t B) const {
        if (A == B) return false;
        int32_t X = A, Y = B;
        while (Depth(X) > Depth(Y))
            X = ParentOf(X);
        while (Depth(Y) > Depth(X))
            Y = ParentOf(Y);
        if (X == Y) return X == A; // one is the other's ancestor: the ancestor comes first
        while (ParentOf(X) != ParentOf(Y)) {
            X = ParentOf(X);
            Y = ParentOf(Y);
        }
        return X < Y;
    }

    std::vector<int32_t> FParent; // node index; -1 for a root
    std::vector<uint16_t> FDepth; // 1 for a root
    std::vector<int32_t> FFirst;  // bone ID - kLowestID -> first node in pre-order; empty until a bone
};

// BuildSkeletonBones over Count records holding NameBytes bytes of names,
// Record(I) giving record I's bone ID, parent ID and name.
template <typename TRecordAt>
void BuildBones(TSkeleton& Skeleton, size_t Count, size_t NameBytes, TRecordAt Record) {
    if (Skeleton.RootBones.Count() != 0)
        RaiseAssertion("Error ! Skeletone is already exisxts", kUnitName, 706);
    // Without roots the skeleton holds no bone at all, so the bone built
    // from record I is the skeleton's bone I.
    Skeleton.Reserve(Count, NameBytes);
    TBoneIndex Index(Count);
    for (size_t I = 0; I < Count; ++I) {
        const auto [BoneID, ParentID, Name] = Record(I);
        int32_t ParentNode = -1;
        if (ParentID != -1) {
            ParentNode = Index.NodeOf(ParentID);
            if (ParentNode < 0)
                RaiseAssertion("Error ! Parent bone number ( " + std::to_string(ParentID) +
                                   " ) is not valid.",
                               kUnitName, 696);
            // Every walk over the tree recurses per level; a file cannot ask
            // for a tree deeper than the scene layer walks safely.
            if (Index.Depth(ParentNode) >= kMaxSkeletonDepth) throw EReadError("Skeleton too deep");
        }
        TSkeletonBone Bone =
            ParentNode < 0 ? Skeleton.RootBones.AddNew() : Skeleton.Bones(ParentNode).AddNew();
        Bone.SetName(Name);
        Bone.SetBoneID(BoneID);
        Index.Add(BoneID, ParentNode);
    }
}

} // namespace

void BuildSkeletonBones(TSkeleton& Skeleton, const TSkelBones& Bones) {
    size_t NameBytes = 0;
    for (const TSkelBone& B : Bones)
        NameBytes += B.Name.size();
    BuildBones(Skeleton, Bones.size(), NameBytes, [&Bones](size_t I) {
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
    // Every record is read, and checked against the bytes left, before the
    // first bone is built; only the length of the names is kept, and the
    // records are read again to build the bones, so reading them takes no
    // memory beyond the skeleton's own.
    const int64_t Start = Reader.Position();
    uint64_t NameBytes = 0;
    for (int32_t I = 0; I < BoneCount; ++I) {
        Reader.Skip(4); // bone ID and parent ID
        const int32_t Length = Reader.I32();
        if (Length > 0) {
            Reader.Skip(Length);
            NameBytes += static_cast<uint64_t>(Length);
        }
    }
    if (NameBytes > std::numeric_limits<uint32_t>::max()) throw EReadError("Bone names too long");
    const int64_t End = Reader.Position();
    Reader.SetPosition(Start);
    std::string Name;
    BuildBones(Owner.Skeleton, static_cast<size_t>(BoneCount), static_cast<size_t>(NameBytes), [&](size_t) {
        const int16_t BoneID = Reader.I16();
        const int16_t ParentID = Reader.I16();
        const int32_t Length = Reader.I32();
        Name.resize(static_cast<size_t>(std::max(Length, 0)));
        Reader.Bytes(Name.data(), Name.size());
        return std::tuple<int32_t, int32_t, std::string_view>(BoneID, ParentID, Name);
    });
    Reader.SetPosition(End);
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
