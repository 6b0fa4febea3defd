// SPDX-License-Identifier: MIT
// docs/format.md against the writer and the loader: its worked example is the
// file the writer writes for the same scene and loads into what the page says;
// its fixed-size record tables add up to the sizes the writer writes; its
// chunk kinds are the writer's.

#include "loader/GLFileQRN.h"
#include "platform/Beep.h"
#include "platform/Streams.h"
#include "platform/scene/BaseMesh.h"
#include "tools/qrnwriter/QrnWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace tumbler;
using namespace qrnwriter;

namespace {

std::vector<std::string> DocLines() {
    std::ifstream In(FORMAT_DOC_PATH);
    EXPECT_TRUE(In) << "cannot open " << FORMAT_DOC_PATH;
    std::vector<std::string> Lines;
    for (std::string Line; std::getline(In, Line);)
        Lines.push_back(Line);
    return Lines;
}

std::string Trim(const std::string& S) {
    const size_t B = S.find_first_not_of(" \t");
    if (B == std::string::npos) return {};
    return S.substr(B, S.find_last_not_of(" \t") - B + 1);
}

std::vector<std::string> Words(const std::string& S) {
    std::istringstream In(S);
    std::vector<std::string> Out;
    for (std::string W; In >> W;)
        Out.push_back(W);
    return Out;
}

bool IsHex(const std::string& S) {
    return !S.empty() && S.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// The bytes of the ```hex block: lines "OFFSET: BYTES # comment", where OFFSET
// must be the number of bytes before the line.
TByteVector ExampleBytes() {
    TByteVector Bytes;
    const std::vector<std::string> Lines = DocLines();
    size_t I = 0;
    while (I < Lines.size() && Lines[I] != "```hex")
        ++I;
    EXPECT_LT(I, Lines.size()) << "no ```hex block";
    for (++I; I < Lines.size() && Lines[I] != "```"; ++I) {
        // Everything from the first '#' on is a comment, so only the text before it is split into
        // offset and bytes.
        const std::string Line = Lines[I].substr(0, Lines[I].find('#'));
        const size_t Colon = Line.find(':');
        if (Colon == std::string::npos || !IsHex(Trim(Line.substr(0, Colon)))) {
            ADD_FAILURE() << "not an example line: " << Lines[I];
            continue;
        }
        // The offset must equal the number of bytes gathered so far, e.g. a line following sixteen
        // bytes must start "10:"; on a mismatch the failure is recorded but the line's bytes are
        // still appended.
        EXPECT_EQ(std::stoul(Trim(Line.substr(0, Colon)), nullptr, 16), Bytes.size()) << Lines[I];
        for (const std::string& W : Words(Line.substr(Colon + 1))) {
            // Each word must be exactly two lowercase hex digits; the failure is recorded and the
            // parsed value is still pushed.
            EXPECT_TRUE(W.size() == 2 && IsHex(W)) << Lines[I];
            Bytes.push_back(static_cast<uint8_t>(std::stoul(W, nullptr, 16)));
        }
    }
    return Bytes;
}

// The scene of the worked example, written by the writer.
TQrnFile ExampleScene() {
    TMaterialChunk Materials;
    // The single material "Red" is what the load test expects back, with Diffuse {0.8, 0, 0, 1} in
    // its front properties.
    Materials.MaterialType = 2;
    TMaterialEntry Red;
    Red.MaterialName = "Red";
    Red.Props.Ambient = {0.2f, 0, 0, 1};
    Red.Props.Diffuse = {0.8f, 0, 0, 1};
    Red.Props.Emission = {0, 0, 0, 1};
    Red.Props.Specular = {0, 0, 0, 1};
    Materials.Entries = {Red};

    TMeshGroupRecord Box;
    Box.MeshName = "Box";
    // The eight corners of a cube of side 1 centred on the origin, each coordinate ±0.5.
    Box.Vertices = {{-.5f, -.5f, -.5f}, {.5f, -.5f, -.5f}, {.5f, .5f, -.5f}, {-.5f, .5f, -.5f},
                    {-.5f, -.5f, .5f},  {.5f, -.5f, .5f},  {.5f, .5f, .5f},  {-.5f, .5f, .5f}};
    TFaceGroupRecord Sides;
    Sides.GroupName = "Sides";
    Sides.MaterialName = "Red";
    // Twelve triangles, two per cube face, 36 indices; e.g. the first, 0, 3, 2, lies in the face z
    // = -0.5, and the load test expects these 36 indices and six normals.
    Sides.VertexIndices = {0, 3, 2, 0, 2, 1, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4,
                           3, 7, 6, 3, 6, 2, 0, 4, 7, 0, 7, 3, 1, 2, 6, 1, 6, 5};
    Box.FaceGroups = {Sides};

    TPhysicsChunk Physics;
    // Names are joined in the order of Bodies: index 0 is the default record named "World", index
    // 1 is "Box" placed at (0, 0, 3).
    Physics.BodyNames = JoinLines({"World", "Box"});
    Physics.GeomNames = JoinLines({"Base", "BoxGeom"});
    Physics.Bodies.push_back({});
    TBodyRecord Falling;
    Falling.Position = {0, 0, 3};
    Physics.Bodies.push_back(Falling);
    TGeomRecord Base;
    // Both geoms link to mesh 0; Base keeps the default BodyIndex, BoxGeom sits on body 1,
    // matching the loader's expected body indices 0 and 1.
    Physics.AddGeom(Base, {0});
    TGeomRecord BoxGeom;
    BoxGeom.BodyIndex = 1;
    Physics.AddGeom(BoxGeom, {0});

    TQrnFile File;
    // Chunk order is info, materials, mesh, physics; the byte comparison is positional, so the
    // page's example must list chunks in this order.
    File.Chunks = {InfoChunk("Worked example"), Materials.Chunk(), MeshChunk({Box}), Physics.Chunk()};
    return File;
}

TEST(FormatDoc, WorkedExampleIsWhatTheWriterWrites) {
    const TByteVector Doc = ExampleBytes();
    const TByteVector Written = ExampleScene().Build();
    // Counts the common prefix so a failure reports the first differing offset in hex instead of
    // only unequal contents.
    size_t At = 0;
    while (At < Doc.size() && At < Written.size() && Doc[At] == Written[At])
        ++At;
    EXPECT_EQ(At, Doc.size()) << "first difference at offset " << std::hex << At;
    // The prefix check passes when the page's bytes are a prefix of the written ones; this size
    // check catches the extra written bytes.
    EXPECT_EQ(Doc.size(), Written.size());
}

TEST(FormatDoc, WorkedExampleLoadsAsDescribed) {
    const TByteVector Bytes = ExampleBytes();
    TGLMaterialLibrary Library;
    TGLFreeForm Owner;
    Owner.MaterialLibrary = &Library;
    // The physics switch and the loaded bodies, geoms and info text are namespace-level statics,
    // so the switch is on only for the load and the results are cleared at the end of the test.
    GLFileQRN::PhysicsWanted = true;
    // The count taken before loading must be unchanged afterwards, so the example loads without a
    // beep.
    const uint64_t Beeps = BeepCount();
    TMemoryStream Stream(Bytes);
    GLFileQRN::TGLQRNVectorFile File(&Owner);
    ASSERT_NO_THROW(File.LoadFromStream(Stream));
    GLFileQRN::PhysicsWanted = false;
    // The stream must stand exactly at the buffer's end, so the loader neither stopped early nor
    // ran past the example.
    EXPECT_EQ(Stream.GetPosition(), static_cast<int64_t>(Bytes.size())) << "every byte read";
    EXPECT_EQ(BeepCount(), Beeps);
    EXPECT_EQ(GLFileQRN::InfoText, "Worked example");

    ASSERT_EQ(Library.Materials.Count(), 1);
    const TGLLibMaterial& Red = Library.Materials.Items(0);
    EXPECT_EQ(Red.Name, "Red");
    EXPECT_EQ(Red.Material.FrontProperties.Diffuse, (TVector4f{0.8f, 0, 0, 1}));
    EXPECT_TRUE(Red.Material.Texture.Disabled);

    ASSERT_EQ(Owner.MeshObjects.Count(), 1);
    const TMeshObject& Box = Owner.MeshObjects.Items(0);
    EXPECT_EQ(Box.Name, "Box");
    EXPECT_EQ(Box.Mode, 2);
    EXPECT_TRUE(Box.Visible);
    ASSERT_EQ(Box.Vertices.Count(), 8);
    ASSERT_EQ(Box.FaceGroups.Count(), 1);
    const TFGVertexNormalTexIndexList& Sides = Box.FaceGroups.Items(0);
    EXPECT_EQ(Sides.MaterialName, "Red");
    ASSERT_EQ(Sides.VertexIndices.Count(), 36);
    // Computed normals: six face directions, each triangle's own pointing out
    // of the cube (away from its centre, the origin).
    EXPECT_EQ(Box.Normals.Count(), 6);
    ASSERT_EQ(Sides.NormalIndices.Count(), 36);
    // For each triangle the normal of its first corner is dotted with its three corners; an
    // outward unit normal on a face at distance 0.5 gives 0.5 per corner, 1.5 in all, while an
    // inward one gives -1.5, e.g. triangle 0 on z = -0.5 with normal (0, 0, -1).
    for (int T = 0; T < 12; ++T) {
        const TAffineVector N = Box.Normals.Items()[static_cast<size_t>(Sides.NormalIndices.Items()[3 * T])];
        float Out = 0;
        for (int K = 0; K < 3; ++K) {
            const TAffineVector P =
                Box.Vertices.Items()[static_cast<size_t>(Sides.VertexIndices.Items()[3 * T + K])];
            for (int A = 0; A < 3; ++A)
                Out += N[A] * P[A];
        }
        EXPECT_FLOAT_EQ(Out, 1.5f) << "triangle " << T;
    }

    EXPECT_TRUE(GLFileQRN::PhysicsLoaded);
    ASSERT_EQ(GLFileQRN::Bodys.size(), 2u);
    EXPECT_EQ(GLFileQRN::Bodys[0].Name, "World");
    EXPECT_EQ(GLFileQRN::Bodys[1].Name, "Box");
    EXPECT_EQ(GLFileQRN::Bodys[1].Position, (TAffineVector{0, 0, 3}));
    EXPECT_EQ(GLFileQRN::Bodys[1].Orientation, (TVector4f{0, 0, 0, 1}));
    EXPECT_EQ(GLFileQRN::Bodys[1].Mass, 1.0f);
    ASSERT_EQ(GLFileQRN::Geoms.size(), 2u);
    for (int G = 0; G < 2; ++G) {
        const UQuarnUtilsA1::TQRN1Geom& Geom = GLFileQRN::Geoms[static_cast<size_t>(G)];
        EXPECT_EQ(Geom.Name, G == 0 ? "Base" : "BoxGeom");
        EXPECT_EQ(Geom.GeomType, 1);
        EXPECT_EQ(Geom.BodyIndex, G);
        EXPECT_EQ(Geom.Size, (TAffineVector{1, 1, 1}));
        EXPECT_EQ(Geom.MeshLinks, std::vector<int32_t>{0});
    }
    EXPECT_TRUE(GLFileQRN::Joints.empty());
    // Clearing the statics keeps this load's results from reaching later tests that read them.
    GLFileQRN::Bodys.clear();
    GLFileQRN::Geoms.clear();
    GLFileQRN::InfoText.clear();
    GLFileQRN::PhysicsLoaded = false;
}

// Bytes the writer writes for a fixed-size record: the size of With less the
// size of Without.
size_t Extra(const TByteVector& With, const TByteVector& Without) {
    return With.size() - Without.size();
}

// Where the writer ends an animation header: after its FrameCount.
size_t AnimationHeaderSize() {
    // FrameCount gets a recognisable marker and its first occurrence in the serialised bytes is
    // found; the header ends four bytes past it, and with no match std::search returns end, giving
    // B.size() + 4.
    TAnimationRecord A;
    A.FrameCount = 0x7a7a7a7a;
    const TByteVector B = A.Bytes();
    const uint8_t Marker[4] = {0x7a, 0x7a, 0x7a, 0x7a};
    const auto At = std::search(B.begin(), B.end(), std::begin(Marker), std::end(Marker));
    return static_cast<size_t>(At - B.begin()) + 4;
}

// The size the writer gives each fixed-size record that the page lays out in
// a table under a heading "### NAME (N bytes)".
std::map<std::string, size_t> WriterRecordSizes() {
    // Most sizes are the difference between two builds that differ by one record, so the framing
    // they share cancels out.
    TQrnFile Empty;
    TQrnFile OneChunk;
    OneChunk.Chunks.push_back({"XXXX", 0, {}, std::nullopt});

    // Bodies, geoms and joints are each measured against the same record-free physics payload,
    // which alone gives the physics header size.
    TPhysicsChunk NoRecords, OneBody, OneGeom, OneJoint;
    OneBody.Bodies.push_back({});
    OneGeom.Geoms.push_back({});
    OneJoint.Joints.push_back({});

    // Types 2 and 3 are measured against a type-1 entry, so the entry bytes common to all three
    // cancel.
    TMaterialChunk Type1, Type2, Type3;
    Type1.MaterialType = 1;
    Type2.MaterialType = 2;
    Type3.MaterialType = 3;
    for (TMaterialChunk* C : {&Type1, &Type2, &Type3})
        C->Entries.push_back({});

    TAnimationRecord NoKeys, OneKey;
    OneKey.Keys.push_back({});

    // The file header is an empty file's length less 8 bytes; the chunk header is what one tagged
    // chunk with no payload adds to the empty file.
    return {
        {"File header", Extra(Empty.Build(), TByteVector(8))},
        {"Chunk header", Extra(OneChunk.Build(), Empty.Build())},
        {"Physics header", NoRecords.Payload().size()},
        {"Body record", Extra(OneBody.Payload(), NoRecords.Payload())},
        {"Geometry record", Extra(OneGeom.Payload(), NoRecords.Payload())},
        {"Joint record", Extra(OneJoint.Payload(), NoRecords.Payload())},
        {"Property record of type 2", Extra(Type2.Payload(), Type1.Payload())},
        {"Property record of type 3", Extra(Type3.Payload(), Type1.Payload())},
        {"Animation header", AnimationHeaderSize()},
        {"Bone key", Extra(OneKey.Bytes(), NoKeys.Bytes())},
    };
}

TEST(FormatDoc, RecordTablesAddUpToTheWritersSizes) {
    const std::vector<std::string> Lines = DocLines();
    std::map<std::string, size_t> Expected = WriterRecordSizes();
    std::set<std::string> Seen;
    for (size_t I = 0; I < Lines.size(); ++I) {
        const std::string& H = Lines[I];
        // Only headings of the form "### NAME (N bytes)" are taken; rfind uses the last " (", so
        // "### Bone key (12 bytes)" gives the name "Bone key" and 12.
        const size_t Open = H.rfind(" (");
        if (H.rfind("### ", 0) != 0 || Open == std::string::npos ||
            H.find(" bytes)", Open) == std::string::npos)
            continue;
        const std::string Name = H.substr(4, Open - 4);
        // stoul reads the leading digits and stops at " bytes)".
        const size_t Declared = std::stoul(H.substr(Open + 2));
        auto It = Expected.find(Name);
        if (It == Expected.end()) {
            ADD_FAILURE() << "a record table the test does not know: " << H;
            continue;
        }
        Seen.insert(Name);
        EXPECT_EQ(Declared, It->second) << H;
        size_t J = I + 1;
        // Finds the table's header row; the row after it is the separator, so J += 2 starts at the
        // first field.
        while (J < Lines.size() && Lines[J].rfind("| Offset | Size |", 0) != 0)
            ++J;
        ASSERT_LT(J, Lines.size()) << "no offset table under " << H;
        size_t Offset = 0;
        // Rows run while lines start with '|'; dropping that first bar makes Cells[0] the offset,
        // which must equal the sum of earlier sizes, e.g. sizes 4 and 2 need offsets 0 and 4 and a
        // total of 6.
        for (J += 2; J < Lines.size() && Lines[J].rfind("|", 0) == 0; ++J) {
            std::vector<std::string> Cells;
            std::stringstream Row(Lines[J].substr(1));
            for (std::string Cell; std::getline(Row, Cell, '|');)
                Cells.push_back(Trim(Cell));
            ASSERT_GE(Cells.size(), 2u) << Lines[J];
            EXPECT_EQ(std::stoul(Cells[0]), Offset) << H << ": " << Lines[J];
            Offset += std::stoul(Cells[1]);
        }
        EXPECT_EQ(Offset, It->second) << H;
    }
    // Every record the writer is measured for must have a heading; headings the test does not know
    // have already failed above.
    for (const auto& [Name, Size] : Expected)
        EXPECT_TRUE(Seen.count(Name)) << "the page has no table \"" << Name << " (" << Size << " bytes)\"";
}

TEST(FormatDoc, ChunkKindsAreTheWritersTags) {
    std::set<std::string> Documented;
    bool InTable = false;
    for (const std::string& Line : DocLines()) {
        // Collects the quoted first cell of rows starting with a quote after the heading, stopping
        // at the first blank line once a tag is found, so blank lines before the table are passed
        // over.
        if (Line == "### Chunk kinds")
            InTable = true;
        else if (InTable && Line.rfind("| \"", 0) == 0)
            Documented.insert(Line.substr(3, Line.find('"', 3) - 3));
        else if (InTable && !Documented.empty() && Line.empty())
            break;
    }
    // Each chunk builder's tag is read from an empty chunk; the sets must be equal, so a kind
    // missing on either side fails.
    TMaterialChunk Materials;
    const std::set<std::string> Written = {
        MeshChunk({}).Tag,      Materials.Chunk().Tag,       TSkeletonChunk{}.Chunk().Tag,
        AnimationChunk({}).Tag, TPhysicsChunk{}.Chunk().Tag, InfoChunk("").Tag};
    EXPECT_EQ(Documented, Written);
}

} // namespace
