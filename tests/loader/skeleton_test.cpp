// SPDX-License-Identifier: MIT
// The skeleton and animation chunks: the readers' own failures, the
// container's reading rules for "SKL1" and "ANS1", the skeleton work after the
// last chunk, and hostile counts.

#include "loader/GLFileQRN.h"
#include "loader/UQuarnUtilsA1.h"
#include "platform/Beep.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "platform/scene/BaseMesh.h"
#include "platform/scene/BoneMatrices.h"
#include "tests/support/AllocationProbe.h"
#include "tests/support/TempDir.h"
#include "tools/qrnwriter/QrnWriter.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <optional>

using namespace tumbler;
using namespace qrnwriter;

namespace {

// The only message a failed load raises through the container; every container-level case compares
// the caught EAssertionFailed against it, whatever the reader inside raised.
constexpr const char* kLoadFailure = "Something wrong in GLFileQRN . (GLFileQRN, line 171)";
// A quarter turn in radians, used as bone 1's rotation about z in frame 1 of SkinnedArm.
constexpr float kQuarter = std::numbers::pi_v<float> / 2;

// Bones as "id:name(children)" in list order, e.g. "0:root(1:arm,2:leg)".
std::string Tree(const TSkeletonBoneList& Bones) {
    // Children are printed by passing the bone itself back in as a list, so each level nests one
    // pair of parentheses deeper; an empty list yields the empty string the failed cases expect.
    std::string S;
    for (int I = 0; I < Bones.Count(); ++I) {
        const TSkeletonBone B = Bones.Items(I);
        S += (I ? "," : "") + std::to_string(B.BoneID()) + ":" + std::string(B.Name());
        if (B.Count()) S += "(" + Tree(B) + ")";
    }
    return S;
}

// Frame names joined by commas in list order; the empty string means no frame was added, as
// expected where animations are skipped or fail first.
std::string FrameNames(const TSkeleton& S) {
    std::string Out;
    for (int I = 0; I < S.Frames.Count(); ++I)
        Out += (I ? "," : "") + S.Frames.Items(I).Name;
    return Out;
}

// Animations as "name start-end" joined by "; ".
std::string AnimationList(const TGLBaseMesh& Mesh) {
    // A free form yields null here, so non-actors always report "" even when the file holds
    // animations.
    const auto* Actor = dynamic_cast<const TGLActor*>(&Mesh);
    if (!Actor) return "";
    std::string Out;
    for (int I = 0; I < Actor->Animations.Count(); ++I) {
        const TActorAnimation& A = Actor->Animations.Items(I);
        // Start and end are indices into the skeleton's one shared frame list, so a 3-frame walk
        // followed by a 2-frame run reads "walk 0-2; run 3-4".
        Out += (I ? "; " : "") + A.Name + " " + std::to_string(A.StartFrame()) + "-" +
               std::to_string(A.EndFrame());
    }
    return Out;
}

// The class names show whether each mesh object was built skinned (TSkeletonMeshObject) or plain
// (TMeshObject).
std::string MeshClasses(const TGLBaseMesh& Mesh) {
    std::string Out;
    for (int I = 0; I < Mesh.MeshObjects.Count(); ++I)
        Out += std::string(I ? "," : "") + Mesh.MeshObjects.Items(I).ClassName();
    return Out;
}

TSkeletonChunk Bones(std::vector<TBoneRecord> Records, uint8_t Type = 0) {
    TSkeletonChunk S;
    S.SkeletonType = Type;
    S.Bones = std::move(Records);
    return S;
}

// An animation of Frames frames over BoneCount bones; key (f, b) has the
// position (f, b, 0).
TAnimationRecord Animation(const std::string& Name, int32_t Frames, int32_t BoneCount) {
    // Keys are laid out frame-major: all bones of frame 0, then all of frame 1, so key index is f
    // * BoneCount + b. For Animation("walk", 2, 3), Keys[4] is frame 1, bone 1, at (1, 1, 0).
    TAnimationRecord A;
    A.Name = Name;
    A.FrameCount = Frames;
    for (int32_t F = 0; F < Frames; ++F)
        for (int32_t B = 0; B < BoneCount; ++B)
            A.Keys.push_back({{static_cast<float>(F), static_cast<float>(B), 0}, {0, 0, 0}});
    return A;
}

TMeshGroupRecord Triangle(int32_t BoneCount) {
    // Binds all three vertices to bone index 0; whether the mesh becomes skinned is decided by the
    // load, since the same triangle gives either class in the container cases.
    TMeshGroupRecord M;
    M.MeshName = "tri";
    M.BoneCount = BoneCount;
    M.Vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    M.BoneIndices = {0, 0, 0};
    TFaceGroupRecord G;
    G.VertexIndices = {0, 1, 2};
    M.FaceGroups = {G};
    return M;
}

// Builds a chunk whose item count and bytes need not agree, so malformed data can reach the reader
// directly.
TChunk Raw(const std::string& Tag, int32_t ItemCount, const TByteVector& Data) {
    return {Tag, ItemCount, Data, std::nullopt};
}

// One root with ID 0 and one child with ID 1; Tree prints it as "0:root(1:arm)".
const TSkeletonChunk kTwoBones = Bones({{0, -1, "root"}, {1, 0, "arm"}});

// Error stays empty when the load succeeds; Beeps is how many beeps the load itself caused.
struct TLoaded {
    std::optional<std::string> Error;
    uint64_t Beeps = 0;
};

// Only EAssertionFailed is caught, so any other exception escapes and fails the calling test. The
// beep count is taken as a difference so beeps from earlier tests do not count.
TLoaded LoadInto(TGLBaseMesh& Owner, const TByteVector& Bytes) {
    TMemoryStream S(Bytes);
    GLFileQRN::TGLQRNVectorFile F(&Owner);
    TLoaded R;
    const uint64_t Before = BeepCount();
    try {
        F.LoadFromStream(S);
    } catch (const EAssertionFailed& E) {
        R.Error = E.Message();
    }
    R.Beeps = BeepCount() - Before;
    return R;
}

// Runs Reader over Bytes and returns the message of the exception it raised.
std::string MessageOf(const std::function<void(TStream&)>& Reader, const TByteVector& Bytes) {
    // Any Exception is caught, so a reader's own message comes back rather than the container's;
    // "(no failure)" marks a reader that returned normally.
    TMemoryStream S(Bytes);
    try {
        Reader(S);
    } catch (const Exception& E) {
        return E.Message();
    }
    return "(no failure)";
}

} // namespace

TEST(SkeletonChunk, ContainerCases) {
    struct TCase {
        const char* What;
        bool Actor;
        std::vector<TChunk> Chunks;
        bool Ok;
        std::string Tree, Frames, Animations, Meshes;
        // Defaults to zero, so every case that does not list beeps asserts that the load raised
        // none.
        uint64_t Beeps = 0;
    };
    const TAnimationRecord A3 = Animation("walk", 3, 2), A2 = Animation("run", 2, 2);
    TAnimationRecord Type0 = Animation("bad", 1, 2);
    Type0.AnimationType = 0;
    TChunk Lying = AnimationChunk({A3});
    // The declared size runs 1000 bytes past the data. The case after it still reads the trailing
    // "after" text, which holds only if the container continues from where the animation reader
    // stopped.
    Lying.DataSize = static_cast<int32_t>(Lying.Data.size()) + 1000; // read chunks never re-align
    const TCase Cases[] = {
        {"type 0", true, {Bones({{0, -1, "r"}, {1, 0, "c"}}, 0).Chunk()}, true, "0:r(1:c)", "", "", ""},
        {"type 1 reads alike",
         true,
         {Bones({{0, -1, "r"}, {1, 0, "c"}}, 1).Chunk()},
         true,
         "0:r(1:c)",
         "",
         "",
         ""},
        {"type 2 fails", true, {Bones({{0, -1, "r"}}, 2).Chunk()}, false, "", "", "", ""},
        {"no bones: the skeleton still counts, each animation beeps",
         true,
         {Bones({}).Chunk(), AnimationChunk({Animation("walk", 3, 0), Animation("run", 2, 0)}),
          MeshChunk({Triangle(0)})},
         true,
         "",
         "",
         "",
         "TSkeletonMeshObject",
         2},
        {"parent listed later fails, earlier bones stay",
         true,
         {Bones({{0, -1, "r"}, {1, 2, "c"}, {2, 0, "late"}}).Chunk()},
         false,
         "0:r",
         "",
         "",
         ""},
        {"a name past the chunk's end fails before any bone is built",
         true,
         {Raw("SKL1", 2, {0, 0, 0, 0xFF, 0xFF, 1, 0, 0, 0, 'r', 1, 0, 0, 0, 50, 0, 0, 0, 'c'})},
         false,
         "",
         "",
         "",
         ""},
        // The second ID 7 is created later but comes first in pre-order,
        // under the first root: the last bone attaches to it.
        {"duplicate IDs: a later bone can come first",
         true,
         {Bones({{0, -1, "r0"}, {1, -1, "r1"}, {7, 1, "early"}, {7, 0, "late"}, {9, 7, "x"}}).Chunk()},
         true,
         "0:r0(7:late(9:x)),1:r1(7:early)",
         "",
         "",
         ""},
        // Pre-order puts the child of the first root (ID 5) before the second
        // root (ID 5): the last bone attaches to the child, not to the root
        // created earlier.
        {"duplicate IDs: first match in pre-order",
         true,
         {Bones({{0, -1, "r0"}, {5, -1, "r5"}, {5, 0, "c5"}, {9, 5, "x"}}).Chunk()},
         true,
         "0:r0(5:c5(9:x)),5:r5",
         "",
         "",
         ""},
        {"second skeleton fails, the first stays",
         true,
         {kTwoBones.Chunk(), Bones({{0, -1, "again"}}).Chunk()},
         false,
         "0:root(1:arm)",
         "",
         "",
         ""},
        {"skeleton after a mesh chunk is skipped, and the animations with it",
         true,
         {MeshChunk({}), kTwoBones.Chunk(), AnimationChunk({A3}), MeshChunk({Triangle(0)})},
         true,
         "",
         "",
         "",
         "TMeshObject"},
        {"a skeleton after the mesh chunk is skipped, an earlier one holds",
         true,
         {kTwoBones.Chunk(), MeshChunk({Triangle(2)}), Bones({{7, -1, "late"}}).Chunk(),
          AnimationChunk({A2})},
         true,
         "0:root(1:arm)",
         "a0,a1",
         "run 0-1",
         "TSkeletonMeshObject"},
        {"two animations of 3 and 2 frames",
         true,
         {kTwoBones.Chunk(), AnimationChunk({A3, A2})},
         true,
         "0:root(1:arm)",
         "a0,a1,a2,a3,a4",
         "walk 0-2; run 3-4",
         ""},
        {"animation type 0 fails, earlier records stay",
         true,
         {kTwoBones.Chunk(), AnimationChunk({A3, Type0, A2})},
         false,
         "0:root(1:arm)",
         "a0,a1,a2",
         "walk 0-2",
         ""},
        {"free form skips animations whatever they hold",
         false,
         {kTwoBones.Chunk(), Raw("ANS1", 3, {1, 2, 3}), InfoChunk("after")},
         true,
         "0:root(1:arm)",
         "",
         "",
         ""},
        {"actor without a skeleton skips animations",
         true,
         {AnimationChunk({A3}), InfoChunk("after")},
         true,
         "",
         "",
         "",
         ""},
        {"no re-align after animations",
         true,
         {kTwoBones.Chunk(), Lying, InfoChunk("after")},
         true,
         "0:root(1:arm)",
         "a0,a1,a2",
         "walk 0-2",
         ""},
        {"negative animation count fails",
         true,
         {kTwoBones.Chunk(), AnimationChunk({}, -1)},
         false,
         "0:root(1:arm)",
         "",
         "",
         ""},
    };
    // Each case gets fresh owners. InfoText is cleared because it is reached through GLFileQRN
    // rather than through the owner, so it outlives each load.
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        TGLFreeForm FreeForm;
        TGLActor Actor;
        TGLBaseMesh& Owner = C.Actor ? static_cast<TGLBaseMesh&>(Actor) : FreeForm;
        GLFileQRN::InfoText.clear();
        TQrnFile File;
        File.Chunks = C.Chunks;
        const TLoaded R = LoadInto(Owner, File.Build());
        // value_or collapses success into "ok", so one comparison covers both outcomes.
        EXPECT_EQ(R.Error.value_or("ok"), C.Ok ? "ok" : kLoadFailure);
        EXPECT_EQ(Tree(Owner.Skeleton.RootBones), C.Tree);
        EXPECT_EQ(FrameNames(Owner.Skeleton), C.Frames);
        EXPECT_EQ(AnimationList(Owner), C.Animations);
        EXPECT_EQ(MeshClasses(Owner), C.Meshes);
        EXPECT_EQ(R.Beeps, C.Beeps);
        // A trailing text chunk read back intact proves that every chunk before it left the stream
        // at the right place.
        if (C.Ok && C.Chunks.back().Tag == "INF1") {
            EXPECT_EQ(GLFileQRN::InfoText, "after");
        }
    }
}

// With 3 bones and 2 frames, frame 1 takes keys 3 to 5. Keys[4] is therefore bone 1 of frame 1,
// and its rotation must land there and nowhere else.
TEST(SkeletonChunk, FramesTakeTheKeysFrameMajor) {
    TAnimationRecord A = Animation("walk", 2, 3);
    A.Keys[4].Rotation = {0.5f, -0.25f, 2};
    TGLActor Actor;
    TQrnFile File;
    File.Chunks = {Bones({{0, -1, "a"}, {1, 0, "b"}, {2, 1, "c"}}).Chunk(), AnimationChunk({A})};
    ASSERT_FALSE(LoadInto(Actor, File.Build()).Error);
    ASSERT_EQ(Actor.Skeleton.Frames.Count(), 2);
    const TSkeletonFrame& F1 = Actor.Skeleton.Frames.Items(1);
    EXPECT_EQ(F1.Position.Items(), (std::vector<TAffineVector>{{1, 0, 0}, {1, 1, 0}, {1, 2, 0}}));
    EXPECT_EQ(F1.Rotation.Items(), (std::vector<TAffineVector>{{0, 0, 0}, {0.5f, -0.25f, 2}, {0, 0, 0}}));
}

TEST(SkeletonChunk, ReaderMessages) {
    const TByteVector SecondSkeleton = {0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0};
    // A root bone is added beforehand so the reader finds a skeleton already present; the check
    // after the loop shows the failure left that bone in place.
    TGLActor WithBones;
    WithBones.Skeleton.RootBones.AddNew();
    TGLActor Actor;
    struct TCase {
        const char* What;
        std::function<void(TStream&)> Reader;
        TByteVector Bytes;
        std::string Message;
    };
    // Each reader is called directly with its count argument, so these are the readers' own
    // messages, which the container would replace with kLoadFailure.
    const TCase Cases[] = {
        {"skeleton type",
         [&](TStream& S) { UQuarnUtilsA1::ReadSkeletonChunk(S, Actor, 0); },
         {2},
         "Wrong skeletone type. Download a new version of the loader from Quarn3D site. (UQuarnUtilsA1, line "
         "718)"},
        {"parent",
         [&](TStream& S) { UQuarnUtilsA1::ReadSkeletonChunk(S, Actor, 1); },
         {1, 0, 0, 0xF6, 0xFF, 0, 0, 0, 0}, // parent -10
         "Error ! Parent bone number ( -10 ) is not valid. (UQuarnUtilsA1, line 696)"},
        {"already exists", [&](TStream& S) { UQuarnUtilsA1::ReadSkeletonChunk(S, WithBones, 1); },
         SecondSkeleton, "Error ! Skeletone is already exisxts (UQuarnUtilsA1, line 706)"},
        {"animation type",
         [&](TStream& S) { UQuarnUtilsA1::ReadAnimation(S, Actor, 1, 1); },
         {0},
         "Wrong skeleton type. Download a new version of UQuarnUtils file. (UQuarnUtilsA1, line 768)"},
    };
    for (const TCase& C : Cases)
        EXPECT_EQ(MessageOf(C.Reader, C.Bytes), C.Message) << C.What;
    EXPECT_EQ(WithBones.Skeleton.RootBones.Count(), 1);
}

TEST(SkeletonChunk, AnimationWithoutKeysBeepsAndStopsAfterItsName) {
    // No bones means no keys to read. The reader must still consume the rest of the record, beep
    // once, and add neither frames nor an animation.
    TAnimationRecord A = Animation("idle", 4, 0);
    const TByteVector Bytes = A.Bytes();
    TMemoryStream S(Bytes);
    // Skips the record's first 12 bytes, the same offset the huge-count cases cut at, and passes
    // the frame count (4) and bone count (0) as arguments.
    S.SetPosition(12);
    TGLActor Actor;
    const uint64_t Before = BeepCount();
    UQuarnUtilsA1::ReadAnimation(S, Actor, 4, 0);
    EXPECT_EQ(BeepCount() - Before, 1u);
    EXPECT_EQ(S.GetPosition(), static_cast<int64_t>(Bytes.size()));
    EXPECT_EQ(Actor.Skeleton.Frames.Count(), 0);
    EXPECT_EQ(Actor.Animations.Count(), 0);
}

// Each reader must fail, with any message, while its largest single allocation stays under 4 KiB.
// That can only happen if counts are rejected before storage is sized from them.
TEST(SkeletonChunk, HugeCountsFailBeforeAnythingLargeIsAllocated) {
    struct TCase {
        const char* What;
        std::function<void(TStream&)> Reader;
        TByteVector Bytes;
    };
    TGLActor Actor;
    const TByteVector Record = Animation("x", 0, 0).Bytes();
    // The record with its first 12 bytes dropped, leaving only a short, valid tail for counts far
    // too large for it.
    const TByteVector AnimBody(Record.begin() + 12, Record.end());
    const TCase Cases[] = {
        {"2^31 - 1 bones",
         [&](TStream& S) { UQuarnUtilsA1::ReadSkeletonChunk(S, Actor, INT32_MAX); },
         {0, 0, 0}},
        {"negative bones", [&](TStream& S) { UQuarnUtilsA1::ReadSkeletonChunk(S, Actor, -5); }, {0}},
        {"2^31 - 1 frames", [&](TStream& S) { UQuarnUtilsA1::ReadAnimation(S, Actor, INT32_MAX, 1); },
         AnimBody},
        {"frames x bones overflows",
         [&](TStream& S) { UQuarnUtilsA1::ReadAnimation(S, Actor, 65536, 65536); }, AnimBody},
        {"bytes overflow", [&](TStream& S) { UQuarnUtilsA1::ReadAnimation(S, Actor, 100000000, 1); },
         AnimBody},
        {"negative frames", [&](TStream& S) { UQuarnUtilsA1::ReadAnimation(S, Actor, -3, 2); }, AnimBody},
    };
    for (const TCase& C : Cases) {
        allocation_probe::Reset();
        EXPECT_NE(MessageOf(C.Reader, C.Bytes), "(no failure)") << C.What;
        EXPECT_LT(allocation_probe::LargestRequest(), size_t{4096}) << C.What;
    }
    // None of the failing animation reads left a frame behind.
    EXPECT_EQ(Actor.Skeleton.Frames.Count(), 0);

    // Through the container: one load failure.
    for (int32_t Count : {INT32_MAX, INT32_MIN}) {
        TGLActor Owner;
        TQrnFile File;
        TSkeletonChunk S = kTwoBones;
        S.BoneCount = Count;
        File.Chunks = {S.Chunk()};
        allocation_probe::Reset();
        EXPECT_EQ(LoadInto(Owner, File.Build()).Error.value_or("ok"), kLoadFailure);
        EXPECT_LT(allocation_probe::LargestRequest(), size_t{4096});
    }
}

TEST(SkeletonChunk, DeepChainsAreRefused) {
    // Builds a chain where each bone is the child of the one before it, and the first bone has
    // parent -1. The chain is one bone deeper than kMaxSkeletonDepth allows.
    std::vector<TBoneRecord> Chain;
    for (int16_t I = 0; I <= kMaxSkeletonDepth; ++I)
        Chain.push_back({I, static_cast<int16_t>(I - 1), ""});
    TGLFreeForm Owner;
    TQrnFile File;
    File.Chunks = {Bones(Chain).Chunk()};
    EXPECT_EQ(LoadInto(Owner, File.Build()).Error.value_or("ok"), kLoadFailure);
    Chain.pop_back(); // exactly as deep as allowed
    TGLFreeForm Fits;
    File.Chunks = {Bones(Chain).Chunk()};
    EXPECT_FALSE(LoadInto(Fits, File.Build()).Error);
}

// ------------------------------------------------------------ skeleton work

namespace {

// A skinned model: bone 0 at the origin, bone 1 one unit along x, child of
// bone 0. Frame 0 is the rest pose; in frame 1 bone 1 turns a quarter about z.
// Vertices 0 and 1 follow bone 0, vertices 2 and 3 bone 1.
TQrnFile SkinnedArm(bool WithAnimation) {
    TMeshGroupRecord M;
    M.MeshName = "arm";
    M.BoneCount = 2;
    M.Vertices = {{0, 0, 0}, {0, 1, 0}, {2, 0, 0}, {2, 1, 0}};
    M.BoneIndices = {0, 0, 1, 1};
    TFaceGroupRecord G;
    G.VertexIndices = {0, 2, 3, 0, 3, 1};
    M.FaceGroups = {G};
    TAnimationRecord A;
    A.Name = "bend";
    A.FrameCount = 2;
    // Frame-major keys: frame 0 puts bone 0 at the origin and bone 1 at (1, 0, 0), unrotated.
    // Frame 1 keeps both positions and turns bone 1 by kQuarter about z.
    A.Keys = {{{0, 0, 0}, {0, 0, 0}},
              {{1, 0, 0}, {0, 0, 0}},
              {{0, 0, 0}, {0, 0, 0}},
              {{1, 0, 0}, {0, 0, kQuarter}}};
    TQrnFile File;
    File.Chunks = {kTwoBones.Chunk(), MeshChunk({M})};
    // Without the animation chunk the skeleton gets bones but no frames.
    if (WithAnimation) File.Chunks.push_back(AnimationChunk({A}));
    return File;
}

void ExpectNear(const TAffineVector& Got, const TAffineVector& Want) {
    // Compares each component within 1e-5, since the rotated results come from trigonometry.
    for (int K = 0; K < 3; ++K)
        EXPECT_NEAR(Got[K], Want[K], 1e-5f) << "component " << K;
}

} // namespace

TEST(SkeletonWork, SkinnedMeshFollowsTheBoneMatricesOfAnyFrame) {
    TGLActor Actor;
    ASSERT_FALSE(LoadInto(Actor, SkinnedArm(true).Build()).Error);
    // The load prepared the skinned mesh because the skeleton has frames, and it left the current
    // frame at a0.
    auto& Mesh = dynamic_cast<TSkeletonMeshObject&>(Actor.MeshObjects.Items(0));
    ASSERT_TRUE(Mesh.Prepared());
    ASSERT_NE(Actor.Skeleton.CurrentFrame(), nullptr);
    EXPECT_EQ(Actor.Skeleton.CurrentFrame()->Name, "a0");
    // auto takes a copy of the loaded vertices, which serve as the rest pose for the comparisons
    // below.
    const auto Stored = Mesh.Vertices.Items();

    // Bone 1 turns a quarter about its origin (1, 0, 0): (2, 0, 0) goes to
    // (1, 1, 0) and (2, 1, 0) to (0, 1, 0); bone 0's vertices stay.
    Actor.SetCurrentFrame(1);
    // Vertices are expected to pass through the inverse of bone 1's rest matrix, then through its
    // bent global matrix. For (2, 0, 0), the inverse gives (1, 0, 0), the quarter turn gives (0,
    // 1, 0), and moving back to (1, 0, 0) gives (1, 1, 0).
    const TMatrix4f Rest = Actor.Skeleton.Frames.Items(0).LocalMatrix(1);
    const TMatrix4f Bent = Actor.Skeleton.RootBones.Items(0).Items(0).GlobalMatrix();
    for (size_t J = 2; J < 4; ++J)
        ExpectNear(Mesh.Vertices.Items()[J],
                   TransformPoint(TransformPoint(Stored[J], InvertMatrix(Rest)), Bent));
    ExpectNear(Mesh.Vertices.Items()[2], {1, 1, 0});
    ExpectNear(Mesh.Vertices.Items()[3], {0, 1, 0});
    // Vertex 1 follows bone 0, which does not move in frame 1.
    ExpectNear(Mesh.Vertices.Items()[1], {0, 1, 0});
    // The smooth normals turn with their bone and keep their length.
    ExpectNear(Mesh.Normals.Items()[2], {0, 0, 1});

    Actor.SetCurrentFrame(0); // back to the stored pose
    for (size_t J = 0; J < 4; ++J)
        ExpectNear(Mesh.Vertices.Items()[J], Stored[J]);
}

// Both owners end with bones and no frames. The free form gets a file with an animation it skips,
// and the actor gets a file without one.
TEST(SkeletonWork, SkeletonWithoutFramesKeepsTheStoredPose) {
    // A free form reads no animations, so its skeleton has bones but no frame.
    for (bool Actor : {false, true}) {
        TGLFreeForm FreeForm;
        TGLActor ActorOwner;
        TGLBaseMesh& Owner = Actor ? static_cast<TGLBaseMesh&>(ActorOwner) : FreeForm;
        ASSERT_FALSE(LoadInto(Owner, SkinnedArm(Actor ? false : true).Build()).Error);
        auto& Mesh = dynamic_cast<TSkeletonMeshObject&>(Owner.MeshObjects.Items(0));
        EXPECT_FALSE(Mesh.Prepared());
        EXPECT_EQ(Owner.Skeleton.CurrentFrame(), nullptr);
        EXPECT_EQ(Mesh.Vertices.Items()[2], (TAffineVector{2, 0, 0}));
        // Called on the actor owner even in the free-form pass; either way no frame exists to
        // apply.
        ActorOwner.SetCurrentFrame(1); // no frame: nothing to pose
        EXPECT_EQ(Mesh.Vertices.Items()[2], (TAffineVector{2, 0, 0}));
    }
}

TEST(SkeletonWork, OnlyTheMeshObjectsOfThisLoadArePrepared) {
    TGLActor Actor;
    // A skinned mesh object already on the actor before the load, used to check that the load's
    // preparation leaves it untouched.
    TSkeletonMeshObject& Earlier = TSkeletonMeshObject::CreateOwned(Actor.MeshObjects);
    Earlier.Vertices.Add(5, 5, 5);
    Earlier.AddWeightedBone(1, 1);
    ASSERT_FALSE(LoadInto(Actor, SkinnedArm(true).Build()).Error);
    ASSERT_EQ(Actor.MeshObjects.Count(), 2);
    EXPECT_FALSE(Earlier.Prepared());
    EXPECT_TRUE(dynamic_cast<TSkeletonMeshObject&>(Actor.MeshObjects.Items(1)).Prepared());
    Actor.SetCurrentFrame(1);
    // The frame change moved only the loaded mesh; the earlier mesh keeps (5, 5, 5).
    EXPECT_EQ(Earlier.Vertices.Items()[0], (TAffineVector{5, 5, 5}));
}

TEST(SkeletonWork, FailedLoadRunsNoSkeletonWork) {
    TQrnFile File = SkinnedArm(true);
    TAnimationRecord Bad = Animation("bad", 1, 2);
    // A second animation chunk carrying an unknown type, after the valid "bend" chunk.
    Bad.AnimationType = 3;
    File.Chunks.push_back(AnimationChunk({Bad}));
    TGLActor Actor;
    EXPECT_EQ(LoadInto(Actor, File.Build()).Error.value_or("ok"), kLoadFailure);
    // The failure stops the load before the skeleton work, so the mesh stays unprepared, yet
    // "bend" read earlier remains.
    EXPECT_FALSE(dynamic_cast<TSkeletonMeshObject&>(Actor.MeshObjects.Items(0)).Prepared());
    EXPECT_EQ(AnimationList(Actor), "bend 0-1");
}

TEST(SkeletonWork, LoadingAgainReplacesTheActorsAnimations) {
    // Runs before LoadFromFile, which reads the written temp file by name.
    GLFileQRN::Initialization();
    const testsupport::TTempFile File(SkinnedArm(true).Build());
    TGLActor Actor;
    Actor.LoadFromFile(File.Name());
    Actor.SetCurrentFrame(1);
    // The second load must replace frames and animations, not append to them, and must reset the
    // current frame to 0 after frame 1 was set.
    Actor.LoadFromFile(File.Name());
    EXPECT_EQ(FrameNames(Actor.Skeleton), "a0,a1");
    EXPECT_EQ(AnimationList(Actor), "bend 0-1");
    EXPECT_EQ(Actor.CurrentFrame(), 0);
    // The new mesh is bound afresh and poses like the first one did.
    Actor.SetCurrentFrame(1);
    ExpectNear(dynamic_cast<TSkeletonMeshObject&>(Actor.MeshObjects.Items(0)).Vertices.Items()[2], {1, 1, 0});
}

TEST(SkeletonChunk, SkinnedMeshesShareOneLookupOfTheBones) {
    // Bones 0 to 62 and 32767, and 64 skinned meshes: the lookup of the
    // bones (a table over the IDs up to the highest) and their inverses are
    // made once for the skin's preparation and once for a frame change, not
    // once per mesh.
    std::vector<TBoneRecord> Records;
    for (int16_t I = 0; I < 63; ++I)
        Records.push_back({I, -1, ""});
    // ID 32767 makes a lookup table over IDs up to the highest hold 32,768 entries, far more than
    // the 64 bones.
    Records.push_back({32767, -1, ""});
    const int32_t BoneCount = static_cast<int32_t>(Records.size());
    std::vector<TMeshGroupRecord> Meshes(64, Triangle(BoneCount));
    for (size_t I = 0; I < Meshes.size(); ++I)
        Meshes[I].BoneIndices.assign(3, static_cast<int64_t>(I));
    TQrnFile File;
    File.Chunks = {Bones(Records).Chunk(), MeshChunk(Meshes), AnimationChunk({Animation("a", 2, BoneCount)})};
    const TByteVector Bytes = File.Build();
    TGLActor Actor;
    allocation_probe::Reset();
    ASSERT_FALSE(LoadInto(Actor, Bytes).Error);
    Actor.SetCurrentFrame(1);
    // One table of 32,768 bone pointers costs 256 KiB; one per mesh would
    // cost 64 times as much, twice.
    EXPECT_LT(allocation_probe::TotalRequested(), size_t{2} << 20);
    // Key (f, b) puts bone b at (f, b, 0): from frame 0 to frame 1 every
    // bound vertex moves by (1, 0, 0); mesh 63's bone index names no bone ID.
    ASSERT_EQ(Actor.MeshObjects.Count(), 64);
    // Vertex 1 of every triangle starts at (1, 0, 0). Meshes 0 to 62 move with their bone to (2,
    // 0, 0), while mesh 63 stays put.
    for (int I = 0; I < 64; ++I)
        EXPECT_EQ(Actor.MeshObjects.Items(I).Vertices[1], (TAffineVector{I < 63 ? 2.0f : 1.0f, 0, 0})) << I;
}
