// SPDX-License-Identifier: MIT
// qrninfo: its number rule, the JSON report of every section, the exit
// status and messages of the command, and a physics file round trip.

#include "loader/GLFileQRN.h"
#include "platform/Beep.h"
#include "platform/Exceptions.h"
#include "tests/support/AllocationProbe.h"
#include "tests/support/TempDir.h"
#include "tools/qrninfo/JsonReport.h"
#include "tools/qrninfo/QrnInfo.h"
#include "tools/qrnwriter/QrnWriter.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace tumbler;
using namespace qrnwriter;
using qrninfo::TJson;

namespace {

// The fixed error text the loader gives for a malformed qrn file; the failed-load test expects it
// for both the bad header and the cut chunk, and each case's specific place and cause is checked
// separately as errorDetail.
constexpr const char* kLoadFailure = "Something wrong in GLFileQRN . (GLFileQRN, line 171)";

// A file name in a temporary folder of this process alone, removed at exit.
std::string TempPath(const std::string& Name) {
    // The function-local static is built on the first call, so every test in this file shares one
    // folder and must pick its own file names.
    static const testsupport::TTempDir Dir("qrninfo_test");
    return Dir.File(Name);
}

// Goes through FloatJson and then DumpJson, so the tests see the exact text the report writes for
// one float: 0.1f gives 0.1, and a NaN gives the quoted string "NaN".
std::string Dump(float F) {
    return qrninfo::DumpJson(qrninfo::FloatJson(F));
}

// The significant digits of a decimal number's text: "-0.00120e5" -> "12".
std::string SignificantDigits(const std::string& Number) {
    // Keeps only the digits before any exponent. For "-0.00120e5" the mantissa "-0.00120" yields
    // "000120".
    std::string Digits;
    for (const char C : Number.substr(0, Number.find_first_of("eE")))
        if (C >= '0' && C <= '9') Digits += C;
    // Leading and trailing zeros are cut: in "000120" the first non-zero is at 3 and the last at
    // 4, leaving "12". A text of zeros only, such as "0.0", gives "".
    const size_t First = Digits.find_first_not_of('0');
    if (First == std::string::npos) return "";
    return Digits.substr(First, Digits.find_last_not_of('0') - First + 1);
}

// A format for the extension "h1fake" that appends a mesh object named
// "partial", sounds two beeps and then fails with "fake failure".
class TFailingFormat : public TVectorFile {
  public:
    using TVectorFile::TVectorFile;
    // The stream is never read: the point is what survives a load that throws after it has already
    // built something.
    void LoadFromStream(TStream&) override {
        // The mesh object is appended to the owner's list before the throw, and the partial-load
        // test expects to find it named "partial" in the report.
        TMeshObject::CreateOwned(Owner()->MeshObjects).Name = "partial";
        // Each call is counted by the report, which is why the partial-load test expects "beeps":
        // 2.
        MessageBeep(0);
        MessageBeep(0);
        // The exception's message becomes the report's "error" value.
        throw EReadError("fake failure");
    }
};

void RegisterFailingFormat() {
    // The lambda runs only on the first call, so the "h1fake" format is registered once however
    // many tests call this.
    static const bool Done = [] {
        RegisterVectorFileFormat("h1fake", "failing fake",
                                 {"TFailingFormat",
                                  [] {
                                      return TDataFileCapabilities{true, false};
                                  },
                                  [](TGLBaseMesh* O) -> std::unique_ptr<TVectorFile> {
                                      // The factory binds a new TFailingFormat to the base mesh it
                                      // is given.
                                      return std::make_unique<TFailingFormat>(O);
                                  }});
        return true;
    }();
    (void)Done;
}

class QrnInfo : public ::testing::Test {
  protected:
    // GLFileQRN keeps its loaded physics and info text in static members that outlive a test;
    // clearing them here keeps one test's bodies, geoms or info text out of the next test's
    // report.
    void SetUp() override {
        GLFileQRN::PhysicsLoaded = false;
        GLFileQRN::InfoText.clear();
        GLFileQRN::Bodys.clear();
        GLFileQRN::Geoms.clear();
        GLFileQRN::Joints.clear();
    }
    // Only paths recorded in Files are removed, which is why a test that writes an output file by
    // other means pushes that path itself.
    void TearDown() override {
        for (const std::string& F : Files)
            std::remove(F.c_str());
    }

    // Writes the bytes into the shared temporary folder and records the path, so TearDown removes
    // it.
    std::string Write(const std::string& Name, const TByteVector& Bytes) {
        const std::string Path = TempPath(Name);
        WriteFile(Path, Bytes);
        Files.push_back(Path);
        return Path;
    }

    struct TRun {
        int Status;
        std::string Out, Err;
    };
    // Runs the tool in this process with string streams instead of a child process, so the static
    // GLFileQRN state it leaves behind, such as PhysicsWanted, can be checked afterwards.
    static TRun Run(const std::vector<std::string>& Args) {
        std::ostringstream Out, Err;
        const int Status = qrninfo::RunQrnInfo(Args, Out, Err);
        return {Status, Out.str(), Err.str()};
    }

    std::vector<std::string> Files;
};

TPhysicsChunk SamplePhysics() {
    TPhysicsChunk P;
    P.BodyNames = "World\r\ncaf\xE9";
    P.GeomNames = "floor";
    // The round trip expects the floor's link list to come out as [3, 4] and the sphere's as [].
    P.MeshLinks = {3, 4};
    TBodyRecord World;
    World.Position = {0.1f, -0.0f, std::bit_cast<float>(1u)}; // 1e-45, the smallest float32
    World.Size = {100, 100, 1};
    World.Orientation = {0, 0, 0, 1};
    // NaN, both infinities and the largest finite float each test a case of the JSON float rule.
    // They are written as "NaN", "Infinity", "-Infinity" and 3.4028235e+38.
    World.Mass = std::numeric_limits<float>::quiet_NaN();
    TBodyRecord Box;
    Box.Position = {1, 2, 3.5f};
    Box.Size = {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), 0.3f};
    Box.Orientation = {0.5f, 0.5f, 0.5f, 0.5f};
    Box.Mass = 3.4028235e38f;
    P.Bodies = {World, Box};
    TGeomRecord Floor;
    Floor.GeomType = 1;
    Floor.BodyIndex = 0;
    Floor.Size = {100, 100, 1};
    Floor.MeshLinkFirst = -1;
    Floor.MeshLinkCount = 3;
    TGeomRecord Sphere;
    // GeomNames holds only "floor", so this second geometry is expected to be reported with the
    // name "".
    Sphere.GeomType = 2;
    Sphere.BodyIndex = 1;
    Sphere.Size = {1, 1, 1};
    P.Geoms = {Floor, Sphere};
    // Three default joints; the report gives only their count, 3.
    P.Joints.resize(3);
    return P;
}

} // namespace

// Each value is printed in its shortest form that reads back. A whole number keeps ".0", negative
// zero keeps its sign, and 16777217.0f has already rounded to 16777216 when it is stored. Every
// NaN bit pattern in the table prints the same quoted string.
TEST(QrnInfoNumbers, FloatsArePrintedInTheShortestFormThatReadsBack) {
    struct TCase {
        float Value;
        const char* Json;
    };
    const TCase Cases[] = {
        {0.1f, "0.1"},
        {0.3f, "0.3"},
        {-0.0f, "-0.0"},
        {0.0f, "0.0"},
        {1.0f, "1.0"},
        {-2.5f, "-2.5"},
        {std::bit_cast<float>(1u), "1e-45"},
        {1.17549435e-38f, "1.1754944e-38"},
        {3.4028235e38f, "3.4028235e+38"},
        {16777217.0f, "16777216.0"},
        {-3.2489844e20f, "-3.2489844e+20"}, // nlohmann's own writer gives -3.2489843999999997e+20
        {std::bit_cast<float>(0x15AE43FDu), "7.038531e-26"}, // via a double this would round to its neighbour
        {std::numeric_limits<float>::quiet_NaN(), "\"NaN\""},
        {std::bit_cast<float>(0xFFC00001u), "\"NaN\""},
        {std::bit_cast<float>(0x7F800001u), "\"NaN\""},
        {std::numeric_limits<float>::infinity(), "\"Infinity\""},
        {-std::numeric_limits<float>::infinity(), "\"-Infinity\""},
    };
    for (const TCase& C : Cases)
        EXPECT_EQ(Dump(C.Value), C.Json) << C.Json;
}

TEST(QrnInfoNumbers, EveryFiniteFloatReadsBackToItsOwnBitsInTheFewestDigits) {
    // A fixed seed makes the 20,000 bit patterns the same on every run.
    std::mt19937 Random(20240601);
    for (int I = 0; I < 20000; ++I) {
        // Random raw bits reach subnormals, both signs and every exponent, which decimal test
        // values would rarely hit.
        const float F = std::bit_cast<float>(static_cast<uint32_t>(Random()));
        // NaN and the infinities are skipped here because they are written as quoted strings,
        // which strtof would not read back as numbers.
        if (!std::isfinite(F)) continue;
        const std::string Text = Dump(F);
        const float Back = std::strtof(Text.c_str(), nullptr);
        // Comparing the bits, not the float values, tells -0.0 from 0.0.
        ASSERT_EQ(std::bit_cast<uint32_t>(Back), std::bit_cast<uint32_t>(F)) << Text;
        char Shortest[32];
        const auto End = std::to_chars(Shortest, Shortest + sizeof(Shortest), F).ptr;
        // std::to_chars with no format gives the shortest text that reads back, but it may choose
        // other notation. Only the digit sequences are compared, so "1e-45" and "1e-45" written
        // another way still match.
        ASSERT_EQ(SignificantDigits(Text), SignificantDigits(std::string(Shortest, End))) << Text;
    }
}

TEST(QrnInfoNumbers, TextIsTakenAsLatin1) {
    // Bytes below 0x80 pass through unchanged. Each byte from 0x80 up becomes two bytes, e.g. E9
    // becomes C3 A9, and an embedded NUL is kept, so the length-3 string stays three bytes.
    EXPECT_EQ(qrninfo::Latin1ToUtf8("abc"), "abc");
    EXPECT_EQ(qrninfo::Latin1ToUtf8("\xE9\xFF\x80"), "\xC3\xA9\xC3\xBF\xC2\x80");
    EXPECT_EQ(qrninfo::Latin1ToUtf8(std::string("a\0b", 3)), std::string("a\0b", 3));
}

TEST_F(QrnInfo, JsonShowsEverySectionOfTheComponent) {
    // An actor and its library are built in memory with no file loaded, so every field of the
    // report is known in advance.
    TGLMaterialLibrary Library;
    TGLLibMaterial& Plain = Library.Materials.Add();
    Plain.Name = "plain";
    TGLLibMaterial& Textured = Library.Materials.Add();
    Textured.Name = "tex\xE9";
    Textured.Texture2Name = "second";
    // Each texture and material field gets a distinct non-default value, so a field reported under
    // the wrong key shows up as a mismatch.
    Textured.Material.BlendingMode = 2;
    Textured.Material.FrontProperties.Shininess = 77;
    Textured.Material.FrontProperties.Specular = {0.5f, 0.25f, 0.125f, 1};
    // T refers to the material's own texture, so these assignments change Textured itself.
    TGLTexture& T = Textured.Material.Texture;
    // An enabled texture with a size is reported as "textureImage": {"width": 2, "height": 3}; the
    // plain material's texture is disabled and reported as null.
    T.Disabled = false;
    T.ImageWidth = 2;
    T.ImageHeight = 3;
    T.EnvColor = {1, 0, 0, 0.5f};
    T.ImageBrightness = 0.5f;
    T.ImageGamma = 2;
    T.NormalMapScale = 0.25f;
    T.ImageAlpha = 1;
    T.TextureMode = 2;
    T.TextureWrap = 3;
    T.TextureFormat = 4;
    T.MappingMode = 5;

    TGLActor Actor;
    Actor.MaterialLibrary = &Library;
    // Mesh objects are reported in the order they were created, so "plane" comes before "skin".
    TMeshObject& Plane = TMeshObject::CreateOwned(Actor.MeshObjects);
    Plane.Name = "plane";
    Plane.Mode = 2;
    Plane.Visible = false;
    Plane.Vertices.Add(0, 0.1f, -0.0f);
    Plane.Normals.Add(0, 0, 1);
    Plane.TexCoords.Add(0.5f, 1, 0);
    TFGVertexNormalTexIndexList& Group = Plane.FaceGroups.AddNew();
    Group.Mode = 3;
    Group.MaterialName = "plain";
    Group.VertexIndices.Add(0);
    Group.NormalIndices.Add(0);
    // The weighted bones are reported as boneBindings pairs in the order they were added: [1, 1.0]
    // then [0, 0.5].
    TSkeletonMeshObject& Skin = TSkeletonMeshObject::CreateOwned(Actor.MeshObjects);
    Skin.Name = "skin";
    Skin.Vertices.Add(1, 2, 3);
    Skin.Vertices.Add(4, 5, 6);
    Skin.AddWeightedBone(1, 1);
    Skin.AddWeightedBone(0, 0.5f);
    TSkeletonBone Root = Actor.Skeleton.RootBones.AddNew();
    Root.SetBoneID(0);
    Root.SetName("root");
    TSkeletonBone Child = Root.AddNew();
    Child.SetBoneID(1);
    Child.SetName("child");
    TSkeletonFrame& Frame = Actor.Skeleton.Frames.AddNew();
    Frame.Name = "rest";
    Frame.Position.Add(1, 2, 3);
    Frame.Rotation.Add(0, 0, 1.5f);
    TActorAnimation& Walk = Actor.Animations.Add();
    Walk.Name = "walk";
    Walk.SetEndFrame(0);
    // The static info text and physics flag are reported as "infoText" and "physicsLoaded"; SetUp
    // resets them for the next test.
    GLFileQRN::InfoText = "note";
    GLFileQRN::PhysicsLoaded = true;

    qrninfo::TLoadOutcome Outcome;
    Outcome.File = "scene.qrn";
    // No load takes place, so the outcome's file name and beep count are reported just as they are
    // set here.
    Outcome.Beeps = 2;
    const TJson Got = qrninfo::BuildJsonReport(Outcome, Actor);
    // The plain material shows the library's defaults as the report gives them, e.g. ambient 0.2
    // and normalMapScale 0.125.
    const TJson Want = TJson::parse(R"({
      "file": "scene.qrn", "ok": true, "error": null, "errorDetail": null, "beeps": 2, "physicsLoaded": true, "infoText": "note",
      "meshObjects": [
        {"name": "plane", "class": "TMeshObject", "mode": 2, "visible": false,
         "vertices": [[0.0, 0.1, -0.0]], "normals": [[0.0, 0.0, 1.0]], "texCoords": [[0.5, 1.0, 0.0]],
         "boneBindings": [],
         "faceGroups": [{"mode": 3, "materialName": "plain", "vertexIndices": [0], "normalIndices": [0],
                         "texCoordIndices": []}]},
        {"name": "skin", "class": "TSkeletonMeshObject", "mode": 0, "visible": true,
         "vertices": [[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]], "normals": [], "texCoords": [],
         "boneBindings": [[1, 1.0], [0, 0.5]], "faceGroups": []}
      ],
      "materials": [
        {"name": "plain", "texture2Name": "", "textureDisabled": true, "textureImage": null, "blendingMode": 0,
         "ambient": [0.2, 0.2, 0.2, 1.0], "diffuse": [0.8, 0.8, 0.8, 1.0], "emission": [0.0, 0.0, 0.0, 1.0],
         "specular": [0.0, 0.0, 0.0, 1.0], "shininess": 0, "envColor": [0.0, 0.0, 0.0, 0.0],
         "imageBrightness": 1.0, "imageGamma": 1.0, "normalMapScale": 0.125, "imageAlpha": 0, "textureMode": 0,
         "textureWrap": 0, "textureFormat": 0, "mappingMode": 0},
        {"name": "tex\u00e9", "texture2Name": "second", "textureDisabled": false,
         "textureImage": {"width": 2, "height": 3}, "blendingMode": 2,
         "ambient": [0.2, 0.2, 0.2, 1.0], "diffuse": [0.8, 0.8, 0.8, 1.0], "emission": [0.0, 0.0, 0.0, 1.0],
         "specular": [0.5, 0.25, 0.125, 1.0], "shininess": 77, "envColor": [1.0, 0.0, 0.0, 0.5],
         "imageBrightness": 0.5, "imageGamma": 2.0, "normalMapScale": 0.25, "imageAlpha": 1, "textureMode": 2,
         "textureWrap": 3, "textureFormat": 4, "mappingMode": 5}
      ],
      "skeleton": {
        "bones": [{"id": 0, "name": "root", "children": [{"id": 1, "name": "child", "children": []}]}],
        "frames": [{"name": "rest", "positions": [[1.0, 2.0, 3.0]], "rotations": [[0.0, 0.0, 1.5]]}]
      },
      "animations": [{"name": "walk", "reference": "aarSkeleton", "startFrame": 0, "endFrame": 0}],
      "bodys": [], "geoms": [], "joints": 0
    })");
    EXPECT_EQ(qrninfo::DumpJson(Got),
              qrninfo::DumpJson(Want)); // the text compares key order and the sign of zero too
    // The tool writes the same text element by element.
    std::ostringstream Streamed;
    // The streaming writer must give text identical, byte for byte, to dumping the built document.
    qrninfo::WriteJsonReport(Streamed, Outcome, Actor);
    EXPECT_EQ(Streamed.str(), qrninfo::DumpJson(Want));

    // A free form has no animations, and an unassigned library no materials.
    TGLFreeForm Free;
    // A free form with no material library assigned is reported with empty "animations" and
    // "materials" arrays, and its streamed text still matches its built document.
    const TJson Bare = qrninfo::BuildJsonReport(Outcome, Free);
    std::ostringstream BareStreamed;
    qrninfo::WriteJsonReport(BareStreamed, Outcome, Free);
    EXPECT_EQ(BareStreamed.str(), qrninfo::DumpJson(Bare));
    EXPECT_EQ(Bare["animations"], TJson::array());
    EXPECT_EQ(Bare["materials"], TJson::array());
}

TEST_F(QrnInfo, PhysicsFileRoundTrip) {
    TQrnFile File;
    // The info text has a Latin-1 byte and a CR LF ending; it is expected back as UTF-8 with the
    // CR LF kept.
    File.Chunks = {InfoChunk("caf\xE9\r\n"), SamplePhysics().Chunk()};
    const std::string Path = Write("qrninfo_round_trip.qrn", File.Build());
    const TRun R = Run({"--json", Path});
    EXPECT_EQ(R.Status, 0);
    EXPECT_EQ(R.Err, "");
    const TJson Got = TJson::parse(R.Out);
    // The expected key list is not alphabetical, so this check passes only if TJson keeps keys in
    // the order the report inserts them.
    std::vector<std::string> Keys;
    for (const auto& [Key, Value] : Got.items())
        Keys.push_back(Key);
    EXPECT_EQ(Keys, (std::vector<std::string>{"file", "ok", "error", "errorDetail", "beeps", "physicsLoaded",
                                              "infoText", "meshObjects", "materials", "skeleton",
                                              "animations", "bodys", "geoms", "joints"}));
    const TJson Want = TJson::parse(R"({
      "bodys": [
        {"name": "World", "position": [0.1, -0.0, 1e-45], "size": [100.0, 100.0, 1.0],
         "orientation": [0.0, 0.0, 0.0, 1.0], "mass": "NaN"},
        {"name": "caf\u00e9", "position": [1.0, 2.0, 3.5], "size": ["Infinity", "-Infinity", 0.3],
         "orientation": [0.5, 0.5, 0.5, 0.5], "mass": 3.4028235e+38}
      ],
      "geoms": [
        {"name": "floor", "geomType": 1, "bodyIndex": 0, "size": [100.0, 100.0, 1.0], "meshLinks": [3, 4]},
        {"name": "", "geomType": 2, "bodyIndex": 1, "size": [1.0, 1.0, 1.0], "meshLinks": []}
      ],
      "joints": 3
    })");
    // "file" echoes the path exactly as it was given on the command line.
    EXPECT_EQ(Got["file"], Path);
    EXPECT_EQ(Got["ok"], true);
    EXPECT_EQ(Got["error"], nullptr);
    EXPECT_EQ(Got["beeps"], 0);
    EXPECT_EQ(Got["physicsLoaded"], true);
    EXPECT_EQ(Got["infoText"], "caf\xC3\xA9\r\n");
    EXPECT_EQ(qrninfo::DumpJson(Got["bodys"]), qrninfo::DumpJson(Want["bodys"]));
    EXPECT_EQ(qrninfo::DumpJson(Got["geoms"]), qrninfo::DumpJson(Want["geoms"]));
    EXPECT_EQ(Got["joints"], 3);
    EXPECT_EQ(Got["meshObjects"], TJson::array());
    // A file with no skeleton chunk still has a skeleton object, with empty bones and frames.
    EXPECT_EQ(Got["skeleton"].dump(), R"({"bones":[],"frames":[]})");

    // The readable summary names the same things.
    const TRun Text = Run({Path});
    EXPECT_EQ(Text.Status, 0);
    EXPECT_NE(Text.Out.find("bodies: 2"), std::string::npos) << Text.Out;
    EXPECT_NE(Text.Out.find("\"caf\xC3\xA9\""), std::string::npos) << Text.Out;
    EXPECT_NE(Text.Out.find("mass NaN"), std::string::npos) << Text.Out;
    EXPECT_NE(Text.Out.find("mesh links [3, 4]"), std::string::npos) << Text.Out;
    EXPECT_NE(Text.Out.find("joints: 3"), std::string::npos) << Text.Out;
}

TEST_F(QrnInfo, SkinnedSampleShowsSkeletonAndAnimations) {
    TSkeletonChunk Skeleton;
    // Each bone is {id, parent, name}; parent -1 makes "hip" the root, and both other bones hang
    // from it.
    Skeleton.Bones = {{0, -1, "hip"}, {1, 0, "leg"}, {2, 0, "arm"}};
    TAnimationRecord Walk, Wave;
    Walk.Name = "walk";
    Walk.FrameCount = 2;
    // Keys hold frames times bones, here 2 x 3 = 6. Key 4 is frame 1, bone 1 (4 = 1 x 3 + 1),
    // which is why frame "a1" shows [0, 1, 0] and [0.5, 0, -0.25] for the second bone.
    Walk.Keys.resize(6);
    Walk.Keys[4] = {{0, 1, 0}, {0.5f, 0, -0.25f}};
    Wave.Name = "wave";
    Wave.FrameCount = 1;
    Wave.Keys.resize(3);
    // Wave has one frame, so key 2 is bone 2 of that frame. Its frames follow walk's, giving frame
    // "a2" and the range 2 .. 2.
    Wave.Keys[2].Rotation = {0, 0, 1.5f};
    TMeshGroupRecord Body;
    Body.MeshName = "body";
    Body.BoneCount = 3;
    Body.Vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    Body.BoneIndices = {0, 2, 7}; // 7 names no bone: bone 0
    TFaceGroupRecord Faces;
    Faces.MaterialName = "skin";
    Faces.VertexIndices = {0, 1, 2};
    Body.FaceGroups = {Faces};
    TMaterialChunk Materials;
    Materials.Entries = {{"skin", "", {}}};
    TQrnFile File;
    File.Chunks = {Skeleton.Chunk(), MeshChunk({Body}), AnimationChunk({Walk, Wave}), Materials.Chunk()};
    const std::string Path = Write("qrninfo_skinned.qrn", File.Build());

    // With --actor the file is loaded as an actor, which reads the animations; without it, as in
    // the run below, a free form takes only the bones.
    const TRun R = Run({"--actor", "--json", Path});
    ASSERT_EQ(R.Status, 0) << R.Err;
    const TJson Got = TJson::parse(R.Out);
    const TJson Want = TJson::parse(R"({
      "skeleton": {
        "bones": [{"id": 0, "name": "hip", "children": [{"id": 1, "name": "leg", "children": []},
                                                        {"id": 2, "name": "arm", "children": []}]}],
        "frames": [
          {"name": "a0", "positions": [[0.0, 0.0, 0.0], [0.0, 0.0, 0.0], [0.0, 0.0, 0.0]],
           "rotations": [[0.0, 0.0, 0.0], [0.0, 0.0, 0.0], [0.0, 0.0, 0.0]]},
          {"name": "a1", "positions": [[0.0, 0.0, 0.0], [0.0, 1.0, 0.0], [0.0, 0.0, 0.0]],
           "rotations": [[0.0, 0.0, 0.0], [0.5, 0.0, -0.25], [0.0, 0.0, 0.0]]},
          {"name": "a2", "positions": [[0.0, 0.0, 0.0], [0.0, 0.0, 0.0], [0.0, 0.0, 0.0]],
           "rotations": [[0.0, 0.0, 0.0], [0.0, 0.0, 0.0], [0.0, 0.0, 1.5]]}
        ]
      },
      "animations": [{"name": "walk", "reference": "aarSkeleton", "startFrame": 0, "endFrame": 1},
                     {"name": "wave", "reference": "aarSkeleton", "startFrame": 2, "endFrame": 2}]
    })");
    EXPECT_EQ(qrninfo::DumpJson(Got["skeleton"]), qrninfo::DumpJson(Want["skeleton"]));
    EXPECT_EQ(qrninfo::DumpJson(Got["animations"]), qrninfo::DumpJson(Want["animations"]));
    ASSERT_EQ(Got["meshObjects"].size(), 1u);
    EXPECT_EQ(Got["meshObjects"][0]["class"], "TSkeletonMeshObject");
    // Every binding has weight 1.0; the out-of-range index 7 is reported as bone 0.
    EXPECT_EQ(Got["meshObjects"][0]["boneBindings"], TJson::parse("[[0, 1.0], [2, 1.0], [0, 1.0]]"));
    EXPECT_EQ(Got["meshObjects"][0]["vertices"],
              TJson::parse("[[0.0, 0.0, 0.0], [1.0, 0.0, 0.0], [0.0, 1.0, 0.0]]"));
    EXPECT_EQ(Got["materials"][0]["name"], "skin");

    // A free form takes the skeleton's bones but reads no animation.
    const TJson Free = TJson::parse(Run({"--json", Path}).Out);
    EXPECT_EQ(Free["skeleton"]["bones"], Want["skeleton"]["bones"]);
    EXPECT_EQ(Free["skeleton"]["frames"], TJson::array());
    EXPECT_EQ(Free["animations"], TJson::array());

    const TRun Text = Run({"--actor", Path});
    for (const char* Line :
         {"skeleton: 1 root bones, 3 frames", "    bone 2 \"arm\"", "  frame \"a1\"",
          "    rotations: (0, 0, 0) (0.5, 0, -0.25) (0, 0, 0)", "animations: 2", "  \"wave\" frames 2 .. 2"})
        EXPECT_NE(Text.Out.find(Line), std::string::npos) << Line << "\n" << Text.Out;
}

TEST_F(QrnInfo, NoPhysicsSkipsThePhysicsChunk) {
    TQrnFile File;
    File.Chunks = {SamplePhysics().Chunk()};
    const std::string Path = Write("qrninfo_no_physics.qrn", File.Build());
    // The physics chunk is in the file but skipped: physicsLoaded stays false and bodys is empty.
    const TRun R = Run({"--no-physics", "--actor", "--json", Path});
    EXPECT_EQ(R.Status, 0);
    const TJson Got = TJson::parse(R.Out);
    EXPECT_EQ(Got["physicsLoaded"], false);
    EXPECT_EQ(Got["bodys"], TJson::array());
    // The option reaches the loader through this static flag, which the run leaves false.
    EXPECT_FALSE(GLFileQRN::PhysicsWanted);
}

TEST_F(QrnInfo, HugeClaimInASmallFileAnswersWithAnEmptyPhysicsRead) {
    TPhysicsChunk P;
    // The claimed body count is far beyond what the 40 data bytes below could hold.
    P.BodyCount = INT32_MAX;
    TChunk Chunk = P.Chunk();
    // The chunk data is cut or padded to 40 zero bytes.
    Chunk.Data.resize(40, 0);
    TQrnFile File;
    File.Chunks = {Chunk};
    const std::string Path = Write("qrninfo_huge.qrn", File.Build());
    const TRun R = Run({"--json", Path});
    EXPECT_EQ(R.Status, 0);
    const TJson Got = TJson::parse(R.Out);
    // Still a successful load: physics is marked loaded, but no bodies are read from the claim.
    EXPECT_EQ(Got["ok"], true);
    EXPECT_EQ(Got["physicsLoaded"], true);
    EXPECT_EQ(Got["bodys"], TJson::array());
}

TEST_F(QrnInfo, FailedLoadsExitWithOneAndReportTheError) {
    TQrnFile Bad;
    // A wrong magic word: the detail names both words and the file size.
    Bad.Magic = "Quarn3D2";
    const std::string BadPath = Write("qrninfo_bad.qrn", Bad.Build());
    const std::string Missing = TempPath("qrninfo_missing.qrn");
    // Same bytes under an extension no format is registered for; only the status and "ok" are
    // checked for it, at the end.
    const std::string Unknown = Write("qrninfo_unknown.xyz", Bad.Build());
    // A file of qrn's text cut short in its second chunk.
    TQrnFile Cut;
    Cut.Chunks = {InfoChunk("first"), InfoChunk("second")};
    TByteVector CutBytes = Cut.Build();
    // Dropping the last 2 bytes leaves 4 of the second chunk's 6 data bytes ("second"), matching
    // "6 bytes needed, 4 left".
    CutBytes.resize(CutBytes.size() - 2);
    const std::string CutPath = Write("qrninfo_cut.qrn", CutBytes);
    struct TCase {
        std::string Path, Error, Detail;
    };
    for (const TCase& C :
         {TCase{BadPath, kLoadFailure,
                "file header, at offset 0: not a qrn file: it starts with \"Quarn3D2\", a qrn file with "
                "\"Quarn3D1\" (the file is 20 bytes)"},
          TCase{
              CutPath, kLoadFailure,
              "chunk 2 of 2 \"INF1\" (header at offset 37, DataSize 6), at offset 49: Data runs past the end "
              "of the file: 6 bytes needed, 4 left (the file is 53 bytes)"},
          TCase{Missing, "File not found: \"" + Missing + "\"", ""}}) {
        // Standard error must be identical in JSON and text mode; only standard output differs.
        for (const bool Json : {true, false}) {
            const TRun R = Json ? Run({"--json", C.Path}) : Run({C.Path});
            EXPECT_EQ(R.Status, 1) << C.Path;
            // The fixed text first, then where and why, when the loader knows.
            EXPECT_EQ(R.Err,
                      "qrninfo: " + C.Error + "\n" + (C.Detail.empty() ? "" : "qrninfo: " + C.Detail + "\n"))
                << C.Path;
            if (Json) {
                const TJson Got = TJson::parse(R.Out);
                EXPECT_EQ(Got["ok"], false);
                EXPECT_EQ(Got["error"], C.Error);
                EXPECT_EQ(Got["errorDetail"], C.Detail.empty() ? TJson(nullptr) : TJson(C.Detail));
            } else {
                // Text mode prints "load: failed:" with the error, then a "where:" line when there
                // is a detail. Without a detail, the beeps line follows directly.
                EXPECT_NE(R.Out.find("load: failed: " + C.Error + "\n" +
                                     (C.Detail.empty() ? "beeps" : "where: " + C.Detail + "\n")),
                          std::string::npos)
                    << R.Out;
            }
        }
    }
    const TRun R = Run({"--json", Unknown});
    EXPECT_EQ(R.Status, 1);
    EXPECT_EQ(TJson::parse(R.Out)["ok"], false);
}

TEST_F(QrnInfo, FailedLoadStillShowsWhatWasBuiltAndTheBeeps) {
    RegisterFailingFormat();
    // The bytes are arbitrary, since the fake format never reads its stream.
    const std::string Path = Write("qrninfo_partial.h1fake", {1, 2, 3});
    const TRun R = Run({"--json", Path});
    // A failed load still exits with 1, yet the report shows the mesh built and the beeps sounded
    // before the throw.
    EXPECT_EQ(R.Status, 1);
    const TJson Got = TJson::parse(R.Out);
    EXPECT_EQ(Got["error"], "fake failure");
    EXPECT_EQ(Got["beeps"], 2);
    ASSERT_EQ(Got["meshObjects"].size(), 1u);
    EXPECT_EQ(Got["meshObjects"][0]["name"], "partial");
}

TEST_F(QrnInfo, UsageErrorsExitWithTwo) {
    // No arguments, --json without FILE, unknown options and two files all count as usage errors.
    // Each gives status 2, nothing on standard output, and the usage on standard error.
    for (const std::vector<std::string>& Args : std::vector<std::vector<std::string>>{
             {}, {"--json"}, {"--bogus", "a.qrn"}, {"a.qrn", "b.qrn"}, {"-x", "a.qrn"}}) {
        const TRun R = Run(Args);
        EXPECT_EQ(R.Status, 2) << ::testing::PrintToString(Args);
        EXPECT_EQ(R.Out, "");
        EXPECT_NE(R.Err.find("Usage: qrninfo [--actor] [--no-physics] [--json] FILE"), std::string::npos);
    }
    // --help instead prints the usage on standard output and exits with 0.
    const TRun Help = Run({"--help"});
    EXPECT_EQ(Help.Status, 0);
    EXPECT_EQ(Help.Err, "");
    EXPECT_EQ(Help.Out.rfind("Usage: qrninfo [--actor] [--no-physics] [--json] FILE\n", 0), 0u);
}

TEST_F(QrnInfo, TheBuiltCommandExitsWithTheSameStatus) {
    TQrnFile Good;
    Good.Chunks = {InfoChunk("built")};
    const std::string GoodPath = Write("qrninfo_built.qrn", Good.Build());
    const std::string OutPath = TempPath("qrninfo_built.out");
    // This output file is not written through Write, so it is recorded here for TearDown to
    // remove.
    Files.push_back(OutPath);
    const auto Status = [&](const std::string& Args) {
        // The built program runs through the shell with both streams sent into one file, so the
        // JSON parse below also fails if anything was written to standard error.
        const int Raw =
            std::system((std::string(QRNINFO_PATH) + " " + Args + " >" + OutPath + " 2>&1").c_str());
        // WIFEXITED is false when the process ended by a signal; that gives -1, which matches no
        // expected status.
        return WIFEXITED(Raw) ? WEXITSTATUS(Raw) : -1;
    };
    EXPECT_EQ(Status("--help"), 0);
    EXPECT_EQ(Status(""), 2);
    // The path is quoted for the shell.
    EXPECT_EQ(Status("'" + TempPath("qrninfo_absent.qrn") + "'"), 1);
    ASSERT_EQ(Status("--json '" + GoodPath + "'"), 0);
    std::ifstream In(OutPath);
    const TJson Got = TJson::parse(In);
    EXPECT_EQ(Got["infoText"], "built");
}

TEST_F(QrnInfo, TheJsonReportOfExpandingTablesIsWrittenWithoutHoldingIt) {
    // Every geometry names the whole mesh-link list: a 40 KB file holds a
    // million mesh links in the tables. The report streams them: what it asks
    // of the heap is far below what a document of them would take.
    TPhysicsChunk P;
    P.BodyNames = "b";
    P.Bodies.resize(1);
    P.MeshLinks.assign(2000, 7);
    // 500 geometries each name all 2000 links, so the load holds 500 x 2000 = 1,000,000 link
    // entries.
    for (int I = 0; I < 500; ++I) {
        TGeomRecord G;
        G.MeshLinkFirst = 0;
        G.MeshLinkCount = 2000;
        P.Geoms.push_back(G);
    }
    TQrnFile File;
    File.Chunks = {P.Chunk()};
    const std::string Path = Write("links.qrn", File.Build());

    // Counts the characters written and keeps none: overflow takes single characters, xsputn takes
    // blocks.
    struct TNullBuffer : std::streambuf {
        size_t Written = 0;
        int overflow(int C) override {
            ++Written;
            return C;
        }
        std::streamsize xsputn(const char*, std::streamsize N) override {
            Written += static_cast<size_t>(N);
            return N;
        }
    } Sink;
    std::ostream Out(&Sink);
    std::ostringstream Err;
    // The probe is reset just before the run, so its total counts only the run.
    allocation_probe::Reset();
    ASSERT_EQ(qrninfo::RunQrnInfo({"--json", Path}, Out, Err), 0) << Err.str();
    size_t Links = 0;
    for (const auto& G : GLFileQRN::Geoms)
        Links += G.MeshLinks.size();
    ASSERT_EQ(Links, size_t{1000000});
    // At least two characters a link, such as "7,", so over 2,000,000 characters.
    EXPECT_GT(Sink.Written, size_t{2000000});
    // The load itself takes the links' 4 MB; the report adds little to it.
    EXPECT_LT(allocation_probe::TotalRequested(), size_t{8} << 20);
}

namespace {
// A root bone and its child.
TSkeletonChunk TwoBoneSkeleton() {
    TSkeletonChunk S;
    // Bone 0 is the root (parent -1), and bone 1 its child.
    S.Bones = {{0, -1, "root"}, {1, 0, "arm"}};
    return S;
}
} // namespace

TEST_F(QrnInfo, MeshObjectsAreWrittenWithoutHoldingThemAsJson) {
    // 200,000 one-byte bone indices make as many binding rows: a JSON
    // document of them would take some 20 MB (a JSON array of two a row);
    // the report writes them, and every other list, entry by entry.
    TMeshGroupRecord M;
    M.BoneCount = 2;
    M.Vertices = {{0.5f, 0, 0}};
    // Every vertex index past the single vertex still gets a binding row: 200,000 rows, all naming
    // bone 1.
    M.BoneIndices.assign(200000, 1);
    TQrnFile File;
    File.Chunks = {TwoBoneSkeleton().Chunk(), MeshChunk({M})};
    const std::string Path = Write("bindings.qrn", File.Build());
    tumbler::TGLActor Actor;
    const qrninfo::TLoadOutcome Outcome = qrninfo::LoadForReport(Path, Actor, true);
    ASSERT_TRUE(Outcome.Ok()) << *Outcome.Error;
    struct TNullBuffer : std::streambuf {
        int overflow(int C) override { return C; }
        std::streamsize xsputn(const char*, std::streamsize N) override { return N; }
    } Sink;
    std::ostream Null(&Sink);
    // The probe is reset after the load, so only the writer's requests count against the 64 KiB
    // limit.
    allocation_probe::Reset();
    qrninfo::WriteJsonReport(Null, Outcome, Actor);
    EXPECT_LT(allocation_probe::TotalRequested(), size_t{64} << 10);
    std::ostringstream Streamed;
    qrninfo::WriteJsonReport(Streamed, Outcome, Actor);
    // Streaming must still give exactly the text of the built document.
    EXPECT_EQ(Streamed.str(), qrninfo::DumpJson(qrninfo::BuildJsonReport(Outcome, Actor)));
}

TEST_F(QrnInfo, ACappedReportSummarisesLongArraysAndBoundsTheBones) {
    TSkeletonChunk S;
    for (int I = 0; I < 300; ++I) // a chain of 300 bones: one list each
        S.Bones.push_back({static_cast<int16_t>(I), static_cast<int16_t>(I - 1), "b"});
    TMeshGroupRecord M;
    M.BoneCount = 300;
    for (int I = 0; I < 10; ++I)
        M.Vertices.push_back({static_cast<float>(I), 0, 0});
    M.BoneIndices.assign(10, 1);
    TQrnFile File;
    // The same group three times gives three mesh objects, each with ten vertices and ten
    // bindings.
    File.Chunks = {S.Chunk(), MeshChunk({M, M, M})};
    const std::string Path = Write("capped.qrn", File.Build());
    tumbler::TGLActor Actor;
    const qrninfo::TLoadOutcome Outcome = qrninfo::LoadForReport(Path, Actor, true);
    ASSERT_TRUE(Outcome.Ok()) << *Outcome.Error;
    const TJson Whole = qrninfo::BuildJsonReport(Outcome, Actor);
    // A cap of 4 entries a list: the capped report is compared against the whole one.
    const TJson Capped = qrninfo::BuildJsonReport(Outcome, Actor, 4);
    // Three mesh objects, within the limit: all held; their ten vertices are
    // past it: four held and the rest counted.
    EXPECT_EQ(Capped["meshObjects"].size(), 3u);
    const TJson& Vertices = Capped["meshObjects"][0]["vertices"];
    ASSERT_EQ(Vertices.size(), 5u);
    for (size_t I = 0; I < 4; ++I)
        EXPECT_EQ(Vertices[I], Whole["meshObjects"][0]["vertices"][I]);
    // The summary object counts the rest: 10 - 4 = 6.
    EXPECT_EQ(Vertices[4], (TJson{{"more", 6}}));
    // ReportedLength adds a summary's count to the entries held, 4 + 6 = 10, and is simply the
    // size of an uncapped or empty array.
    EXPECT_EQ(qrninfo::ReportedLength(Vertices), 10u);
    EXPECT_EQ(qrninfo::ReportedLength(Capped["meshObjects"][0]["boneBindings"]), 10u);
    EXPECT_EQ(qrninfo::ReportedLength(Whole["meshObjects"][0]["vertices"]), 10u);
    EXPECT_EQ(qrninfo::ReportedLength(TJson::array()), 0u);
    // The chain shows 4 x 4 = 16 bones; the list below the last one shown
    // holds only its summary.
    const TJson* List = &Capped["skeleton"]["bones"];
    int Shown = 0;
    // The walk goes down while the list holds one bone with children. It stops at the summary,
    // which has no "children" key.
    while (List->size() == 1 && (*List)[0].contains("children")) {
        ++Shown;
        List = &(*List)[0]["children"];
    }
    EXPECT_EQ(Shown, 16);
    EXPECT_EQ(*List, (TJson::array({{{"more", 1}}})));
    // Capped or not, the report of a small file is the whole report.
    EXPECT_EQ(qrninfo::BuildJsonReport(Outcome, Actor, 64)["meshObjects"], Whole["meshObjects"]);
}
