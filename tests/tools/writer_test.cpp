// SPDX-License-Identifier: MIT
#include "tools/qrnwriter/QrnWriter.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace qrnwriter;

// Checks the size bookkeeping of the qrnwriter library against the bytes it actually produces.
// First, a physics payload's size follows its resized counts: two bodies at 57 bytes each and
// three geoms at 69 each, plus terms that stay fixed for this content. Next, every ByteSize must
// equal the length that Build, Bytes or Payload returns, across scenes made with the local Group
// and Mesh helpers, which fill index and vertex lists to chosen lengths. Last, CheckedInt32 must
// pass values within the int32 range and throw TWriteError naming the chunk, field and value for
// anything beyond.
TEST(QrnWriter, PhysicsRecordsHaveTheirOnDiskSizes) {
    TPhysicsChunk P;
    P.Bodies.resize(2);
    P.Geoms.resize(3);
    P.Joints.resize(1);
    P.MeshLinks = {1, 2};
    P.BodyNames = "a\r\nb";
    EXPECT_EQ(P.Payload().size(), 25u + 4 + 8 + 2 * 57 + 3 * 69 + 101);
}

namespace {

// A triangle-list face group of Corners corners into lists of Count elements.
TFaceGroupRecord Group(const std::string& Material, int Corners, int64_t Count, bool TexCoords) {
    // Each index list gets one entry per corner, cycling through 0..Count-1. Group("red", 36, 8,
    // false) gives 0..7 four times, then 0..3.
    TFaceGroupRecord G;
    // An empty material leaves the group name empty as well; otherwise the name is "g_" plus the
    // material.
    G.GroupName = Material.empty() ? "" : "g_" + Material;
    G.MaterialName = Material;
    for (int I = 0; I < Corners; ++I) {
        G.VertexIndices.push_back(I % Count);
        G.NormalIndices.push_back(I % Count);
        // Texture indices are added only when asked for, so groups with and without them are both
        // covered.
        if (TexCoords) G.TexCoordIndices.push_back(I % Count);
    }
    return G;
}

TMeshGroupRecord Mesh(const std::string& Name, int Vertices, bool TexCoords) {
    TMeshGroupRecord M;
    M.MeshName = Name;
    // The vertex and normal lists get Vertices default entries; only their lengths matter to the
    // sizes.
    M.Vertices.resize(static_cast<size_t>(Vertices));
    M.Normals.resize(static_cast<size_t>(Vertices));
    if (TexCoords) M.TexCoords.resize(static_cast<size_t>(Vertices));
    return M;
}

} // namespace

// Each chunk's ByteSize is the size of the bytes the writer builds for it, over
// index widths 1, 2 and 4 (picked by the counts as written, overrides
// included), skinned meshes, every material type, physics and skeletons.
TEST(QrnWriter, ByteSizeIsTheSizeOfWhatIsWritten) {
    struct TCase {
        const char* Name;
        // Each case builds its file inside the loop, under its own trace.
        std::function<TQrnFile()> Scene;
    };
    const TCase Cases[] = {
        {"empty file", [] { return TQrnFile{}; }},
        {"one mesh, byte indices, no texture coordinates",
         [] {
             TMeshGroupRecord M = Mesh("box", 8, false);
             M.FaceGroups = {Group("red", 36, 8, false)};
             TQrnFile F;
             F.Chunks = {MeshChunk({M})};
             return F;
         }},
        {"several face groups at widths 1, 2 and 4",
         [] {
             // 3, 300 and 70000 vertices fall below 256, between 256 and 65535, and above 65535,
             // so all three index widths occur.
             TMeshGroupRecord Small = Mesh("small", 3, true), Middle = Mesh("middle", 300, true),
                              Large = Mesh("large", 70000, false);
             // This includes an empty material name and a group with no corners.
             Small.FaceGroups = {Group("a", 3, 3, true), Group("", 6, 3, true), Group("b", 0, 3, true)};
             Middle.FaceGroups = {Group("a", 600, 300, true), Group("c", 3, 300, true)};
             Large.FaceGroups = {Group("a", 300, 70000, false), Group("d", 9, 70000, false)};
             TQrnFile F;
             F.Chunks = {MeshChunk({Small, Middle, Large})};
             return F;
         }},
        {"overridden counts pick the widths",
         [] {
             TMeshGroupRecord M = Mesh("forged", 4, true);
             // These counts differ from the real list lengths of 4 entries, so the widths follow
             // the overrides.
             M.VertexCount = 70000;
             M.NormalCount = 300;
             M.FaceGroups = {Group("a", 12, 4, true)};
             TQrnFile F;
             F.Chunks = {MeshChunk({M})};
             return F;
         }},
        {"skinned meshes with 254 and 255 bones",
         [] {
             TMeshGroupRecord A = Mesh("a", 5, false), B = Mesh("b", 5, false);
             A.BoneIndices = {0, 1, 2, 3, 4};
             A.BoneCount = 254;
             // B's largest index, 254, is the last one its count of 255 allows; A's indices stay
             // at 4 or below with a count of 254.
             B.BoneIndices = {0, 1, 2, 3, 254};
             B.BoneCount = 255;
             A.FaceGroups = B.FaceGroups = {Group("a", 3, 5, false)};
             TSkeletonChunk S;
             S.Bones = {{0, -1, "root"}, {1, 0, "arm"}, {2, 1, ""}};
             TAnimationRecord Walk;
             Walk.Name = "walk";
             Walk.FrameCount = 2;
             Walk.Keys.resize(6);
             TQrnFile F;
             // The animation chunk also carries an empty default record next to "walk".
             F.Chunks = {S.Chunk(), MeshChunk({A, B}), AnimationChunk({Walk, TAnimationRecord{}})};
             return F;
         }},
        {"materials of every type, physics and text",
         [] {
             TQrnFile F;
             // There is one material chunk per type value 0 to 3, each with an entry that has no
             // texture name and one that has one.
             for (uint8_t Type : {0, 1, 2, 3}) {
                 TMaterialChunk M;
                 M.MaterialType = Type;
                 M.Entries = {{"red", "", {}}, {"wood", "wood.png:detail", {}}};
                 F.Chunks.push_back(M.Chunk());
             }
             TPhysicsChunk P;
             P.Bodies.resize(2);
             P.Joints.resize(1);
             P.AddGeom({}, {0, 1});
             P.AddGeom({}, {});
             P.BodyNames = JoinLines({"World", "box"});
             P.GeomNames = P.BodyNames;
             F.Chunks.push_back(P.Chunk());
             F.Chunks.push_back(InfoChunk("made by hand"));
             // Trailer bytes after the chunks count in the file's ByteSize too.
             F.Trailer = {1, 2, 3};
             return F;
         }},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        const TQrnFile File = C.Scene();
        EXPECT_EQ(File.ByteSize(), File.Build().size());
        for (const TChunk& Chunk : File.Chunks)
            EXPECT_EQ(Chunk.ByteSize(), 12 + Chunk.Data.size());
    }
    // The record kinds on their own, against the bytes they build.
    TMeshGroupRecord M = Mesh("m", 300, true);
    // The mesh record alone must match its own bytes, and a chunk of two such records must match
    // the chunk's data.
    M.FaceGroups = {Group("a", 30, 300, true), Group("b", 3, 300, true)};
    EXPECT_EQ(M.ByteSize(), M.Bytes().size());
    EXPECT_EQ(MeshChunkByteSize({M, M}), MeshChunk({M, M}).Data.size());
    TMaterialChunk Materials;
    Materials.MaterialType = 3;
    Materials.Entries = {{"red", "red.png", {}}};
    EXPECT_EQ(Materials.ByteSize(), Materials.Payload().size());
    TAnimationRecord A;
    A.Keys.resize(3);
    EXPECT_EQ(A.ByteSize(), A.Bytes().size());
    EXPECT_EQ(AnimationChunkByteSize({A, A}), AnimationChunk({A, A}).Data.size());
}

// A count or size past the int32 fields is refused with the chunk and the
// field named, never written wrapped (2^32 would wrap to 0).
TEST(QrnWriter, CountsPastTheInt32FieldsAreRefused) {
    // Both ends of the accepted range come back unchanged: 0 and 2147483647, the int32 maximum.
    EXPECT_EQ(CheckedInt32(0, "MSL1", "VertexCount"), 0);
    EXPECT_EQ(CheckedInt32(2147483647u, "MSL1", "VertexCount"), 2147483647);
    // 2^31, 2^32 and the largest uint64 all lie past the range.
    for (uint64_t Past : {uint64_t{2147483648u}, uint64_t{4294967296u}, ~uint64_t{0}}) {
        SCOPED_TRACE(Past);
        try {
            CheckedInt32(Past, "MSL1", "VertexIndexCount");
            // This is reached only if no TWriteError is thrown.
            ADD_FAILURE() << "no error";
        } catch (const TWriteError& E) {
            const std::string Message = E.what();
            // The message must name the chunk in quotes, the field and the refused value.
            EXPECT_NE(Message.find("\"MSL1\""), std::string::npos) << Message;
            EXPECT_NE(Message.find("VertexIndexCount"), std::string::npos) << Message;
            EXPECT_NE(Message.find(std::to_string(Past)), std::string::npos) << Message;
        }
    }
}
