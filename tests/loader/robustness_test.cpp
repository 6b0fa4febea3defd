// SPDX-License-Identifier: MIT
// Corrupt files: deterministic pseudo-random byte flips, truncations, huge
// counts and cut-out spans of valid files. Every load must either succeed or
// end in the one load failure, without a crash (the sanitizer build runs
// this too) and without a large allocation.

#include "loader/GLFileQRN.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "platform/scene/BaseMesh.h"
#include "tests/support/AllocationProbe.h"
#include "tools/qrnwriter/QrnWriter.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>

using namespace tumbler;
using namespace qrnwriter;

namespace {

constexpr const char* kLoadFailure = "Something wrong in GLFileQRN . (GLFileQRN, line 171)";

TPhysicsChunk Physics() {
    TPhysicsChunk P;
    P.BodyNames = "World\r\nBox1\r\nBox2";
    P.GeomNames = "floor\nbox1\nbox2";
    P.MeshLinks = {0, 1, 1};
    P.Bodies.resize(3);
    P.Bodies[1].Position = {0, 0, 2};
    P.Bodies[2].Position = {0.2f, 0, 4};
    for (int I = 0; I < 3; ++I) {
        TGeomRecord G;
        G.BodyIndex = I;
        G.MeshLinkFirst = I;
        G.MeshLinkCount = 1;
        P.Geoms.push_back(G);
    }
    P.Joints.resize(1);
    return P;
}

TMeshGroupRecord Box(const std::string& Name, int32_t BoneCount) {
    TMeshGroupRecord M;
    M.MeshName = Name;
    M.BoneCount = BoneCount;
    M.Vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}};
    M.Normals = {{0, 0, 1}, {0, 0, -1}};
    M.TexCoords = {{0, 0}, {1, 0}, {1, 1}};
    if (BoneCount > 0) M.BoneIndices = {0, 0, 1, 1, 0, 1};
    TFaceGroupRecord G;
    G.GroupName = "sides";
    G.MaterialName = "metal";
    G.VertexIndices = {0, 1, 2, 0, 2, 3, 4, 5, 1};
    G.NormalIndices = {0, 0, 0, 1, 1, 1, 0, 0, 0};
    G.TexCoordIndices = {0, 1, 2, 0, 2, 1, 0, 1, 2};
    M.FaceGroups = {G, G};
    M.FaceGroups[1].GroupMode = 1;
    return M;
}

// Valid files of every chunk kind: physics with text, plain meshes with
// physics, and a skinned model with skeleton, animation and materials.
std::vector<TByteVector> BaseFiles() {
    TQrnFile A;
    A.Chunks = {InfoChunk("scene"), Physics().Chunk(), InfoChunk("end")};

    TQrnFile B;
    B.Chunks = {MeshChunk({Box("floor", 0), Box("box", 0)}), Physics().Chunk()};

    TSkeletonChunk Skeleton;
    Skeleton.Bones = {{0, -1, "root"}, {1, 0, "arm"}};
    TAnimationRecord Walk;
    Walk.FrameCount = 2;
    Walk.Name = "walk";
    Walk.Keys.resize(4);
    Walk.Keys[3].Rotation = {0, 0, 1.5f};
    TMaterialChunk Materials;
    Materials.MaterialType = 3;
    Materials.Entries = {{"metal", "no_such_texture.bmp", {}}, {"glass", "", {}}};
    TQrnFile C;
    C.Chunks = {Skeleton.Chunk(), MeshChunk({Box("skin", 2)}), AnimationChunk({Walk}), Materials.Chunk(),
                Physics().Chunk()};

    // A bone tree, skinned meshes, two animations read back to back (the
    // walk goes on after the last record) and a text chunk after them.
    TSkeletonChunk Tree;
    Tree.SkeletonType = 1;
    Tree.Bones = {{0, -1, "hip"}, {1, 0, "leg"}, {2, 1, "foot"}, {3, 0, "spine"}};
    TAnimationRecord Run, Jump;
    Run.Name = "run";
    Run.FrameCount = 3;
    Run.Keys.resize(12);
    Run.Keys[5].Rotation = {0.5f, 0, -1};
    Jump.Name = "jump";
    Jump.FrameCount = 2;
    Jump.Keys.resize(8);
    Jump.Keys[7].Position = {0, 0, 2};
    TQrnFile D;
    D.Chunks = {InfoChunk("rig"),
                Tree.Chunk(),
                MeshChunk({Box("body", 4), Box("head", 4)}),
                AnimationChunk({Run, Jump}),
                InfoChunk("end"),
                Physics().Chunk()};
    return {A.Build(), B.Build(), C.Build(), D.Build()};
}

// One corruption of Bytes, chosen by Random.
TByteVector Corrupt(TByteVector Bytes, std::mt19937& Random) {
    const auto Below = [&](size_t N) { return static_cast<size_t>(Random() % N); };
    switch (Below(4)) {
    case 0: { // flip one to four bytes, past the magic now and then
        const size_t Flips = 1 + Below(4);
        for (size_t I = 0; I < Flips; ++I)
            Bytes[Below(Bytes.size())] ^= static_cast<uint8_t>(1 + Below(255));
        break;
    }
    case 1: // truncate
        Bytes.resize(Below(Bytes.size()));
        break;
    case 2: { // a huge, negative or boundary count over four bytes at any offset
        static const int32_t kValues[] = {INT32_MAX, INT32_MIN, -1,  0x40000000, 0x7FFFFFF0,
                                          65536,     256,       255, 0};
        const int32_t V = kValues[Below(std::size(kValues))];
        std::memcpy(Bytes.data() + 20 + Below(Bytes.size() - 23), &V, 4);
        break;
    }
    default: { // cut out a span
        const size_t From = 20 + Below(Bytes.size() - 20);
        const size_t Length = 1 + Below(std::min<size_t>(64, Bytes.size() - From));
        Bytes.erase(Bytes.begin() + static_cast<ptrdiff_t>(From),
                    Bytes.begin() + static_cast<ptrdiff_t>(From + Length));
        break;
    }
    }
    return Bytes;
}

} // namespace

TEST(Robustness, BaseFilesLoad) {
    GLFileQRN::PhysicsWanted = true;
    for (const TByteVector& Bytes : BaseFiles()) {
        TGLActor Actor;
        TMemoryStream S(Bytes);
        GLFileQRN::TGLQRNVectorFile F(&Actor);
        EXPECT_NO_THROW(F.LoadFromStream(S));
        EXPECT_EQ(GLFileQRN::Bodys.size(), 3u);
    }
    GLFileQRN::PhysicsWanted = false;
}

TEST(Robustness, CorruptFilesLoadOrFailWithTheOneFailure) {
    const std::vector<TByteVector> Bases = BaseFiles();
    std::mt19937 Random(171);
    int Succeeded = 0, Failed = 0;
    for (int Case = 0; Case < 600; ++Case) {
        const TByteVector Bytes = Corrupt(Bases[static_cast<size_t>(Case) % Bases.size()], Random);
        GLFileQRN::PhysicsWanted = Case % 5 != 0;
        TGLFreeForm FreeForm;
        TGLActor Actor;
        TGLMaterialLibrary Library;
        // Every base file goes to both kinds of owner in turn.
        const bool ToActor = (static_cast<size_t>(Case) / Bases.size()) % 2 == 1;
        TGLBaseMesh& Owner = ToActor ? static_cast<TGLBaseMesh&>(Actor) : FreeForm;
        Owner.MaterialLibrary = Case % 3 ? &Library : nullptr;
        TMemoryStream S(Bytes);
        GLFileQRN::TGLQRNVectorFile F(&Owner);
        allocation_probe::Reset();
        try {
            F.LoadFromStream(S);
            ++Succeeded;
        } catch (const EAssertionFailed& E) {
            ASSERT_EQ(E.Message(), kLoadFailure) << "case " << Case;
            ++Failed;
        }
        // Nothing larger than a few times the file is ever asked for.
        ASSERT_LT(allocation_probe::LargestRequest(), size_t{1} << 20) << "case " << Case;
    }
    // Both outcomes occur, so the corruptions reach past the header checks.
    EXPECT_GT(Succeeded, 50);
    EXPECT_GT(Failed, 50);
    GLFileQRN::PhysicsWanted = false;
}
