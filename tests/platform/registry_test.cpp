// SPDX-License-Identifier: MIT
// The vector-file format registry and TGLBaseMesh::LoadFromFile: the order of
// its steps, the choice of format by extension, and what a failure leaves.

#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "platform/scene/BaseMesh.h"
#include "platform/scene/VectorFileFormats.h"
#include "tests/support/TempDir.h"
#include "tools/qrnwriter/QrnWriter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

using namespace tumbler;

namespace {

// What the fake formats saw; reset by the fixture.
struct TProbe {
    // Counts of format objects made by the registry's factory and released; each load test expects
    // one of each, so the loader frees its format whether the load succeeds or raises.
    int Created = 0;
    int Destroyed = 0;
    std::string LoadedBy; // class name of the format object that loaded
    std::string Content;  // the bytes it read
    // The owner's counts as LoadFromStream sees them; starting at -1 tells a format that never ran
    // apart from one that saw an empty mesh.
    int MeshObjectsAtLoad = -1;
    int RootBonesAtLoad = -1;
    int FramesAtLoad = -1;
    // True only if the owner is inside an update while the format reads, which shows the load is
    // bracketed by an update.
    bool UpdatingAtLoad = false;
    bool Fail = false; // the next load raises after appending its mesh object
};
// Global because the factory lambdas get only the owning mesh and cannot reach the fixture; SetUp
// resets it before every test.
TProbe GProbe;

// A format that reads its whole stream, appends one mesh object with the
// vertex (1, 2, 3), and raises when GProbe.Fail says so.
template <int Id> class TFakeFormat : public TVectorFile {
  public:
    explicit TFakeFormat(TGLBaseMesh* AOwner) : TVectorFile(AOwner) { ++GProbe.Created; }
    ~TFakeFormat() override { ++GProbe.Destroyed; }
    // Id makes each instantiation a class with its own name, so a test can tell which registration
    // loaded a file, for example TFakeFormat3 for "scene.H1Dup".
    static std::string Name() { return "TFakeFormat" + std::to_string(Id); }
    // The registry record: class name, a capabilities function whose first field is read as
    // CanRead, and a factory that builds the format for a given owner mesh.
    static TVectorFileClass Class() {
        return {
            Name(),
            [] {
                return TDataFileCapabilities{true, false};
            },
            [](TGLBaseMesh* O) -> std::unique_ptr<TVectorFile> { return std::make_unique<TFakeFormat>(O); }};
    }
    void LoadFromStream(TStream& Stream) override {
        GProbe.LoadedBy = Name();
        GProbe.MeshObjectsAtLoad = Owner()->MeshObjects.Count();
        GProbe.RootBonesAtLoad = Owner()->Skeleton.RootBones.Count();
        GProbe.FramesAtLoad = Owner()->Skeleton.Frames.Count();
        GProbe.UpdatingAtLoad = Owner()->IsUpdating();
        // Sizes the buffer from BytesLeft before reading, so Content holds exactly the bytes left;
        // for a file holding "abc" that is three bytes from the start.
        GProbe.Content.assign(static_cast<size_t>(Stream.BytesLeft()), '\0');
        Stream.ReadBuffer(GProbe.Content.data(), Stream.BytesLeft());
        // Appended before the possible throw, so the failure test can see that what a format built
        // before raising is kept.
        TMeshObject::CreateOwned(Owner()->MeshObjects).Vertices.Add(1, 2, 3);
        if (GProbe.Fail) throw EReadError("fake format failed");
    }
};

// Registers the fake formats once per process: the registry never forgets.
void RegisterFakes() {
    // The static initializer runs once per process although SetUp calls this before every test, so
    // the last entry stays TFakeFormat3, which the first test reads as the newest.
    static const bool Done = [] {
        RegisterVectorFileFormat("h1a", "first fake", TFakeFormat<1>::Class());
        // "h1dup" and "H1DUP" differ only in case; both end up as extension "h1dup", and the later
        // registration decides which class loads such a file.
        RegisterVectorFileFormat("h1dup", "older fake", TFakeFormat<2>::Class());
        RegisterVectorFileFormat("H1DUP", "newer fake", TFakeFormat<3>::Class());
        return true;
    }();
    (void)Done;
}

class Registry : public ::testing::Test {
  protected:
    void SetUp() override {
        RegisterFakes();
        // Cleared after registering, so every count and seen value belongs to the current test
        // alone.
        GProbe = {};
        // The trailing slash lets File and the tests join names by plain concatenation.
        Dir = Temp.Path().string() + "/";
    }

    // Writes Content to Dir + Name and returns the path.
    std::string File(const std::string& Name, const std::string& Content = "data") {
        const std::string Path = Dir + Name;
        // Writes only the characters of Content, with no terminator, so "abc" becomes a three-byte
        // file.
        qrnwriter::WriteFile(Path, qrnwriter::TByteVector(Content.begin(), Content.end()));
        return Path;
    }

    // Gives Mesh two mesh objects, a bone and a frame from "an earlier load".
    static void Prefill(TGLBaseMesh& Mesh) {
        // Two mesh objects, one root bone and one frame: the counts the clearing tests expect
        // either to survive or to drop to zero.
        TMeshObject::CreateOwned(Mesh.MeshObjects);
        TMeshObject::CreateOwned(Mesh.MeshObjects);
        Mesh.Skeleton.RootBones.AddNew().SetName("old");
        Mesh.Skeleton.Frames.AddNew();
    }

    testsupport::TTempDir Temp{"registry_test"}; // a folder of this test alone
    std::string Dir;
};

} // namespace

TEST_F(Registry, EntriesKeepTheLowerCasedExtensionAndTheClassByName) {
    const TVectorFileFormatsList& Formats = GetVectorFileFormats();
    ASSERT_GE(Formats.Count(), 3);
    // The last entry is the last registration; it was registered as "H1DUP" yet holds the
    // extension lowercased.
    const TVectorFileFormat& Newest = Formats.Items(Formats.Count() - 1);
    EXPECT_EQ(Newest.Extension, "h1dup");
    EXPECT_EQ(Newest.Description, "newer fake");
    EXPECT_EQ(Newest.DescResID, 0);
    EXPECT_EQ(Newest.VectorFileClass.ClassName, "TFakeFormat3");
    ASSERT_NE(FindClass("TFakeFormat1"), nullptr);
    EXPECT_TRUE(FindClass("TFakeFormat1")->Capabilities().CanRead);
    EXPECT_EQ(FindClass("TNoSuchFormat"), nullptr);
    // Index Count is one past the end and raises instead of returning an entry.
    EXPECT_THROW(Formats.Items(Formats.Count()), EListError);
    EXPECT_EQ(Formats.FindExt("H1A"), Formats.FindExt("h1a"));
    // Matching takes the whole extension: "h1" finds neither "h1a" nor "h1dup".
    EXPECT_EQ(Formats.FindExt("h1"), nullptr);
}

TEST_F(Registry, NewestRegistrationOfAnExtensionWins) {
    TGLFreeForm Mesh;
    Mesh.LoadFromFile(File("scene.H1Dup", "abc"));
    EXPECT_EQ(GProbe.LoadedBy, "TFakeFormat3");
    EXPECT_EQ(GProbe.Content, "abc"); // the stream starts at the first byte of the file
}

TEST_F(Registry, MissingFileFailsBeforeAnythingIsCleared) {
    TGLFreeForm Mesh;
    Prefill(Mesh);
    const std::string Name = Dir + "absent.h1a";
    // try/catch rather than EXPECT_THROW so the message can be compared; it quotes the full path.
    try {
        Mesh.LoadFromFile(Name);
        ADD_FAILURE() << "loading a missing file succeeded";
    } catch (const EFOpenError& E) {
        EXPECT_EQ(E.Message(), "File not found: \"" + Name + "\"");
    }
    // Prefill's two objects and bone survive, so the file check comes before the mesh is cleared.
    EXPECT_EQ(Mesh.MeshObjects.Count(), 2);
    EXPECT_EQ(Mesh.Skeleton.RootBones.Count(), 1);
    EXPECT_EQ(GProbe.Created, 0);
}

TEST_F(Registry, UnknownExtensionFailsAfterTheMeshWasCleared) {
    // A folder named "dotted.h1a" puts a registered extension in the directory part only, so
    // "dotted.h1a/model" has no extension of its own.
    std::filesystem::create_directories(Dir + "dotted.h1a");
    // An unregistered extension, no extension, a dot only in the folder, and a registered
    // extension followed by another one.
    for (const std::string Name : {"model.h1none", "model", "dotted.h1a/model", "model.h1a.bak"}) {
        const std::string Path = File(Name);
        TGLFreeForm Mesh;
        Prefill(Mesh);
        EXPECT_THROW(Mesh.LoadFromFile(Path), EInvalidVectorFile) << Name;
        EXPECT_EQ(Mesh.MeshObjects.Count(), 0) << Name;
        EXPECT_EQ(Mesh.Skeleton.RootBones.Count(), 0) << Name;
        EXPECT_EQ(Mesh.StructureVersion(), 0u) << Name;
    }
    // No format object was made for any of the four names.
    EXPECT_EQ(GProbe.Created, 0);
}

TEST_F(Registry, SuccessfulLoadStartsClearedThenRunsThePostLoadSteps) {
    TGLActor Mesh;
    Prefill(Mesh);
    // Applied after the format runs: its vertex (1, 2, 3) becomes (2, 4, 6).
    Mesh.AutoScaling = {2, 2, 2};
    Mesh.Visible = false;
    Mesh.LoadFromFile(File("ok.h1a"));
    EXPECT_EQ(GProbe.LoadedBy, "TFakeFormat1");
    EXPECT_EQ(GProbe.MeshObjectsAtLoad, 0);
    EXPECT_EQ(GProbe.RootBonesAtLoad, 0);
    EXPECT_EQ(GProbe.FramesAtLoad, 0);
    EXPECT_TRUE(GProbe.UpdatingAtLoad);
    EXPECT_FALSE(Mesh.IsUpdating());
    EXPECT_EQ(GProbe.Created, 1);
    EXPECT_EQ(GProbe.Destroyed, 1);
    ASSERT_EQ(Mesh.MeshObjects.Count(), 1);
    EXPECT_EQ(Mesh.MeshObjects.Items(0).Vertices[0], (TAffineVector{2, 4, 6}));
    // Exactly one structure change is announced, after the load finishes.
    EXPECT_EQ(Mesh.StructureVersion(), 1u);
}

TEST_F(Registry, AutoCenteringMovesTheCentreOfTheChosenAxes) {
    TGLFreeForm Mesh;
    Mesh.AutoCenterX = true;
    Mesh.AutoCenterZ = true;
    Mesh.LoadFromFile(File("centre.h1a"));
    ASSERT_EQ(Mesh.MeshObjects.Count(), 1);
    // The single vertex (1, 2, 3) is its own centre; centring X and Z moves it to 0 on those axes
    // and leaves Y at 2.
    EXPECT_EQ(Mesh.MeshObjects.Items(0).Vertices[0], (TAffineVector{0, 2, 0}));
}

TEST_F(Registry, FailedLoadPassesTheErrorOnFreesTheFormatAndSkipsThePostLoadSteps) {
    TGLFreeForm Mesh;
    Mesh.AutoScaling = {2, 2, 2};
    // Set after SetUp's reset, so only this load raises.
    GProbe.Fail = true;
    try {
        Mesh.LoadFromFile(File("bad.h1a"));
        ADD_FAILURE() << "the failing load succeeded";
    } catch (const EReadError& E) {
        EXPECT_EQ(E.Message(), "fake format failed");
    }
    EXPECT_EQ(GProbe.Created, 1);
    EXPECT_EQ(GProbe.Destroyed, 1);
    // The update bracket is closed even though the format raised.
    EXPECT_FALSE(Mesh.IsUpdating());
    // What the format built stays, unscaled, and no structure change is announced.
    ASSERT_EQ(Mesh.MeshObjects.Count(), 1);
    EXPECT_EQ(Mesh.MeshObjects.Items(0).Vertices[0], (TAffineVector{1, 2, 3}));
    EXPECT_EQ(Mesh.StructureVersion(), 0u);
}

TEST_F(Registry, SavingIsRefusedByTheBase) {
    TGLFreeForm Mesh;
    // Built directly, bypassing the registry and the file loader.
    TFakeFormat<1> Format(&Mesh);
    TMemoryStream Out;
    EXPECT_THROW(Format.SaveToStream(Out), EInvalidVectorFile);
    EXPECT_EQ(Format.Owner(), &Mesh);
}
