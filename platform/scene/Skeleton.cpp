// SPDX-License-Identifier: MIT
#include "platform/scene/Skeleton.h"

#include "platform/scene/BoneMatrices.h"
#include "platform/scene/SceneObject.h"

#include <limits>
#include <stdexcept>

namespace tumbler {

// The bones of one skeleton. Each bone is one row: its ID, where its name
// lies in the names block, and the chain of its children (first, last and
// count, and the next bone of the list it is in). A bone is always created
// after its parent and appended to the end of a list, and none is ever
// removed but by clearing all, so row numbers and chains only grow.
class TBoneTable {
  public:
    static constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();

    struct TChildren {
        uint32_t First = kNone;
        uint32_t Last = kNone;
        uint32_t Count = 0;
    };
    struct TBone {
        int32_t ID = 0;
        uint32_t NameBegin = 0;
        uint32_t NameLength = 0;
        uint32_t Next = kNone; // the next bone of the list this one is in
        TChildren Children;
    };
    static_assert(sizeof(TBone) == 28, "a bone takes 28 bytes");

    std::vector<TBone> Bones;
    std::string Names;
    TChildren Roots;
    std::vector<TMatrix4f> Global; // by row; rows past its end are at the identity
    uint32_t Generation = 0;

    TChildren& ChildrenOf(uint32_t List) { return List == kNone ? Roots : Bones[List].Children; }
    const TChildren& ChildrenOf(uint32_t List) const { return List == kNone ? Roots : Bones[List].Children; }

    uint32_t Append(uint32_t List) {
        if (Bones.size() >= kNone - 1 || ChildrenOf(List).Count >= std::numeric_limits<int32_t>::max())
            throw std::length_error("Too many bones");
        const auto Row = static_cast<uint32_t>(Bones.size());
        Bones.emplace_back();
        TChildren& C = ChildrenOf(List);
        if (C.Count == 0)
            C.First = Row;
        else
            Bones[C.Last].Next = Row;
        C.Last = Row;
        ++C.Count;
        return Row;
    }

    const TMatrix4f& GlobalOf(uint32_t Row) const {
        static const TMatrix4f kIdentity = IdentityHmgMatrix();
        return Row < Global.size() ? Global[Row] : kIdentity;
    }

    // Visits the bones of List and everything below them in depth-first
    // pre-order, Visit(Row, Parent row or kNone); stops at the first visit
    // that returns true. A stack instead of recursion: a tree built by hand
    // may be deeper than any walk should recurse.
    template <typename TVisit> void PreOrder(uint32_t List, TVisit Visit) const {
        std::vector<std::pair<uint32_t, uint32_t>> Stack; // (row, its parent)
        uint32_t Row = ChildrenOf(List).First;
        uint32_t Parent = List;
        for (;;) {
            if (Row == kNone) {
                if (Stack.empty()) return;
                std::tie(Row, Parent) = Stack.back();
                Stack.pop_back();
                continue;
            }
            if (Visit(Row, Parent)) return;
            const TBone& B = Bones[Row];
            if (B.Next != kNone) Stack.emplace_back(B.Next, Parent);
            Parent = Row;
            Row = B.Children.First;
        }
    }

    uint32_t FindByID(uint32_t List, int32_t ID) const {
        uint32_t Found = kNone;
        PreOrder(List, [&](uint32_t Row, uint32_t) {
            if (Bones[Row].ID != ID) return false;
            Found = Row;
            return true;
        });
        return Found;
    }

    void Clear() {
        Bones = {};
        Names = {};
        Roots = {};
        Global = {};
        ++Generation;
    }
};

// ------------------------------------------------------------ bone lists

int TSkeletonBoneList::Count() const {
    return static_cast<int>(FTable->ChildrenOf(FBone).Count);
}

uint32_t TSkeletonBoneList::BoneAt(int Index) const {
    const TBoneTable::TChildren& C = FTable->ChildrenOf(FBone);
    if (Index < 0 || static_cast<uint32_t>(Index) >= C.Count) RaiseListIndexError(Index);
    int At = 0;
    uint32_t Row = C.First;
    if (FCursorGeneration == FTable->Generation && FCursorIndex >= 0 && FCursorIndex <= Index) {
        At = FCursorIndex;
        Row = FCursorBone;
    }
    for (; At < Index; ++At)
        Row = FTable->Bones[Row].Next;
    FCursorIndex = Index;
    FCursorBone = Row;
    FCursorGeneration = FTable->Generation;
    return Row;
}

TSkeletonBone TSkeletonBoneList::Items(int Index) {
    return {FTable, BoneAt(Index)};
}

const TSkeletonBone TSkeletonBoneList::Items(int Index) const {
    return {FTable, BoneAt(Index)};
}

TSkeletonBone TSkeletonBoneList::AddNew() {
    return {FTable, FTable->Append(FBone)};
}

std::optional<TSkeletonBone> TSkeletonBoneList::BoneByID(int32_t ID) {
    const uint32_t Row = FTable->FindByID(FBone, ID);
    if (Row == TBoneTable::kNone) return std::nullopt;
    return TSkeletonBone(FTable, Row);
}

std::optional<const TSkeletonBone> TSkeletonBoneList::BoneByID(int32_t ID) const {
    const uint32_t Row = FTable->FindByID(FBone, ID);
    if (Row == TBoneTable::kNone) return std::nullopt;
    return TSkeletonBone(FTable, Row);
}

// ----------------------------------------------------------------- bones

int32_t TSkeletonBone::BoneID() const {
    return FTable->Bones[FBone].ID;
}

void TSkeletonBone::SetBoneID(int32_t ID) {
    FTable->Bones[FBone].ID = ID;
}

std::string_view TSkeletonBone::Name() const {
    const TBoneTable::TBone& B = FTable->Bones[FBone];
    return std::string_view(FTable->Names).substr(B.NameBegin, B.NameLength);
}

void TSkeletonBone::SetName(std::string_view Name) {
    // Names are appended to the block: the loader names each bone once, and a
    // bone renamed later leaves its old name's bytes behind.
    TBoneTable::TBone& B = FTable->Bones[FBone];
    if (Name.empty()) {
        B.NameBegin = B.NameLength = 0;
        return;
    }
    if (FTable->Names.size() + Name.size() > std::numeric_limits<uint32_t>::max())
        throw std::length_error("Bone names too long");
    B.NameBegin = static_cast<uint32_t>(FTable->Names.size());
    B.NameLength = static_cast<uint32_t>(Name.size());
    FTable->Names.append(Name);
}

const TMatrix4f& TSkeletonBone::GlobalMatrix() const {
    return FTable->GlobalOf(FBone);
}

// ---------------------------------------------------------------- frames

TMatrix4f TSkeletonFrame::LocalMatrix(int32_t BoneID) const {
    if (BoneID < 0 || BoneID >= Position.Count() || BoneID >= Rotation.Count()) return IdentityHmgMatrix();
    return BoneLocalMatrix(Position.Items()[static_cast<size_t>(BoneID)],
                           Rotation.Items()[static_cast<size_t>(BoneID)]);
}

// ---------------------------------------------------------------- lookup

namespace {
constexpr int32_t kDenseIDs = 65536;
}

TBoneMatrixLookup::TBoneMatrixLookup(const TSkeleton& Skeleton) : FTable(Skeleton.FTable.get()) {
    // Pre-order, keeping the first bone of each ID: the same answer as BoneByID.
    FTable->PreOrder(TBoneTable::kNone, [this](uint32_t Row, uint32_t) {
        const int32_t ID = FTable->Bones[Row].ID;
        if (ID >= 0 && ID < kDenseIDs) {
            const auto Slot = static_cast<size_t>(ID);
            if (Slot >= FDense.size()) FDense.resize(Slot + 1, TBoneTable::kNone);
            if (FDense[Slot] == TBoneTable::kNone) FDense[Slot] = Row;
        } else {
            FSparse.try_emplace(ID, Row);
        }
        return false;
    });
}

const TMatrix4f* TBoneMatrixLookup::Find(int32_t BoneID) const {
    uint32_t Row = TBoneTable::kNone;
    if (BoneID >= 0 && BoneID < kDenseIDs) {
        if (static_cast<size_t>(BoneID) < FDense.size()) Row = FDense[static_cast<size_t>(BoneID)];
    } else if (auto It = FSparse.find(BoneID); It != FSparse.end()) {
        Row = It->second;
    }
    return Row == TBoneTable::kNone ? nullptr : &FTable->GlobalOf(Row);
}

const TMatrix4f* TBoneMatrixLookup::FindInverse(int32_t BoneID) {
    auto [It, Added] = FInverses.try_emplace(BoneID);
    if (Added) {
        const TMatrix4f* Global = Find(BoneID);
        It->second = {Global != nullptr, Global ? InvertMatrix(*Global) : IdentityHmgMatrix()};
    }
    return It->second.first ? &It->second.second : nullptr;
}

// -------------------------------------------------------------- skeleton

TSkeleton::TSkeleton() : FTable(std::make_unique<TBoneTable>()), RootBones(FTable.get(), TBoneTable::kNone) {}

TSkeleton::~TSkeleton() = default;

int TSkeleton::BoneCount() const {
    return static_cast<int>(FTable->Bones.size());
}

TSkeletonBone TSkeleton::Bones(int Index) {
    if (Index < 0 || Index >= BoneCount()) RaiseListIndexError(Index);
    return {FTable.get(), static_cast<uint32_t>(Index)};
}

void TSkeleton::Reserve(size_t Bones, size_t NameBytes) {
    FTable->Bones.reserve(FTable->Bones.size() + Bones);
    FTable->Names.reserve(FTable->Names.size() + NameBytes);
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
    TBoneTable& T = *FTable;
    T.Global.resize(T.Bones.size());
    // A parent is visited before its children, so its matrix is ready.
    T.PreOrder(TBoneTable::kNone, [&](uint32_t Row, uint32_t Parent) {
        const TMatrix4f Local = FCurrentFrame->LocalMatrix(T.Bones[Row].ID);
        T.Global[Row] =
            MatrixMultiply(Local, Parent == TBoneTable::kNone ? IdentityHmgMatrix() : T.Global[Parent]);
        return false;
    });
    return true;
}

void TSkeleton::Clear() {
    FTable->Clear();
    Frames.Clear();
    FCurrentFrame.reset();
}

} // namespace tumbler
