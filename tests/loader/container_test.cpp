// SPDX-License-Identifier: MIT
// The `qrn` container: magic and version checks, the chunk walk, skipping,
// "INF1", the hand-over of "PHS1", the one load failure, and registration.

#include "loader/GLFileQRN.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "platform/scene/BaseMesh.h"
#include "tests/support/TempDir.h"
#include "tools/qrnwriter/QrnWriter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <exception>
#include <new>
#include <optional>

using namespace tumbler;
using namespace qrnwriter;

namespace {

constexpr const char* kLoadFailure = "Something wrong in GLFileQRN . (GLFileQRN, line 171)";

// Resets the loader globals around every test: they live for the process.
class Container : public ::testing::Test {
  protected:
    void SetUp() override { ResetGlobals(); }
    void TearDown() override { ResetGlobals(); }
    static void ResetGlobals() {
        GLFileQRN::PhysicsWanted = false;
        GLFileQRN::TTables::Clear();
    }

    TGLFreeForm Owner;
    int64_t EndPosition = 0; // where the last load left the stream

    // Loads Bytes from memory into Owner. Returns the text of the exception
    // the load raised, nullopt after a successful load.
    std::optional<std::string> Load(const TByteVector& Bytes) {
        TMemoryStream S(Bytes);
        GLFileQRN::TGLQRNVectorFile F(&Owner);
        try {
            F.LoadFromStream(S);
            EndPosition = S.GetPosition();
            return std::nullopt;
        } catch (const EAssertionFailed& E) {
            EndPosition = S.GetPosition();
            return E.Message();
        }
    }
    std::optional<std::string> Load(const TQrnFile& File) { return Load(File.Build()); }
};

TChunk Raw(const std::string& Tag, int32_t ItemCount, const TByteVector& Data,
           std::optional<int32_t> DataSize = std::nullopt) {
    return {Tag, ItemCount, Data, DataSize};
}

TPhysicsChunk OneBody(const std::string& Name) {
    TPhysicsChunk P;
    P.BodyNames = Name;
    P.Bodies.resize(1);
    return P;
}

} // namespace

TEST_F(Container, MagicIgnoresTheCaseOfLettersOnly) {
    struct TCase {
        std::string Magic;
        bool Ok;
    };
    const TCase Cases[] = {
        {"Quarn3D1", true},
        {"quarn3d1", true},
        {"QUARN3D1", true},
        {"qUaRn3d1", true},
        {"Quarn3D2", false},
        {"Quarn3D", false},
        {"Quarn3D1x", true}, // cut to 8 bytes
        {"Quarn\x13"
         "D1",
         false}, // 0x13 | 0x20 is '3': only letters fold
        {"Qu\x01rn3D1", false},
        {"", false},
    };
    for (const TCase& C : Cases) {
        TQrnFile File;
        File.Magic = C.Magic;
        File.Chunks = {InfoChunk("read")};
        GLFileQRN::InfoText.clear();
        const auto Error = Load(File);
        EXPECT_EQ(Error.has_value(), !C.Ok) << C.Magic;
        if (Error) {
            EXPECT_EQ(*Error, kLoadFailure) << C.Magic;
        }
        EXPECT_EQ(GLFileQRN::InfoText, C.Ok ? "read" : "") << C.Magic;
    }
}

TEST_F(Container, VersionMustBeExactlyQRN1) {
    for (const std::string Version : {"qrn1", "QRN2", "QRN", "Qrn1", " RN1"}) {
        TQrnFile File;
        File.Version = Version;
        EXPECT_EQ(Load(File), kLoadFailure) << Version;
    }
    TQrnFile File;
    File.Reserved = -123456; // not interpreted
    EXPECT_EQ(Load(File), std::nullopt);
}

TEST_F(Container, FailedHeaderChecksKeepTheReportOfThePreviousLoad) {
    TQrnFile Good;
    Good.Chunks = {InfoChunk("earlier"), OneBody("b").Chunk()};
    GLFileQRN::PhysicsWanted = true;
    ASSERT_EQ(Load(Good), std::nullopt);
    ASSERT_TRUE(GLFileQRN::PhysicsLoaded);

    TQrnFile BadMagic = Good;
    BadMagic.Magic = "Quarn3D2";
    EXPECT_EQ(Load(BadMagic), kLoadFailure);
    EXPECT_EQ(EndPosition, 8); // nothing read after the magic
    TQrnFile BadVersion = Good;
    BadVersion.Version = "qrn1";
    EXPECT_EQ(Load(BadVersion), kLoadFailure);
    EXPECT_EQ(GLFileQRN::InfoText, "earlier");
    EXPECT_TRUE(GLFileQRN::PhysicsLoaded);

    // A failure after the header checks reports from the reset values on.
    TQrnFile Truncated = Good;
    Truncated.ChunkCount = 3;
    EXPECT_EQ(Load(Truncated), kLoadFailure);
    EXPECT_EQ(GLFileQRN::InfoText, "earlier"); // read again by this load
    EXPECT_TRUE(GLFileQRN::PhysicsLoaded);
    TQrnFile FailsFirst;
    FailsFirst.Chunks = {Raw("ZZZZ", 0, {}, -1)};
    EXPECT_EQ(Load(FailsFirst), kLoadFailure);
    EXPECT_EQ(GLFileQRN::InfoText, "");
    EXPECT_FALSE(GLFileQRN::PhysicsLoaded);
}

TEST_F(Container, TablesTakenPutAndClearedAsOneValue) {
    // A host that loads a second file without physics sets the first one's
    // tables aside: the second load must not show the first file's bodies.
    TQrnFile First;
    First.Chunks = {InfoChunk("first"), OneBody("b").Chunk()};
    GLFileQRN::PhysicsWanted = true;
    ASSERT_EQ(Load(First), std::nullopt);
    ASSERT_EQ(GLFileQRN::Bodys.size(), 1u);

    GLFileQRN::TTables Shown = GLFileQRN::TTables::Take();
    EXPECT_TRUE(GLFileQRN::PhysicsWanted) << "the application's setting stays";
    EXPECT_FALSE(GLFileQRN::PhysicsLoaded);
    EXPECT_TRUE(GLFileQRN::InfoText.empty() && GLFileQRN::Bodys.empty() && GLFileQRN::Geoms.empty() &&
                GLFileQRN::Joints.empty());
    TQrnFile Second;
    Second.Chunks = {InfoChunk("second")};
    ASSERT_EQ(Load(Second), std::nullopt);
    EXPECT_TRUE(GLFileQRN::Bodys.empty());

    std::move(Shown).Put();
    EXPECT_TRUE(GLFileQRN::PhysicsLoaded);
    EXPECT_EQ(GLFileQRN::InfoText, "first");
    EXPECT_EQ(GLFileQRN::Bodys.size(), 1u);
    EXPECT_EQ(GLFileQRN::Bodys[0].Name, "b");

    GLFileQRN::TTables::Clear();
    EXPECT_FALSE(GLFileQRN::PhysicsLoaded);
    EXPECT_TRUE(GLFileQRN::InfoText.empty() && GLFileQRN::Bodys.empty() && GLFileQRN::Geoms.empty());
    EXPECT_TRUE(GLFileQRN::PhysicsWanted);
}

TEST_F(Container, ChunkCountBoundsTheWalk) {
    for (int32_t Count : {0, -1, INT32_MIN}) {
        TQrnFile File;
        File.Chunks = {InfoChunk("never read"), OneBody("b").Chunk()};
        File.ChunkCount = Count;
        GLFileQRN::PhysicsWanted = true;
        GLFileQRN::InfoText = "stale";
        EXPECT_EQ(Load(File), std::nullopt) << Count;
        EXPECT_EQ(GLFileQRN::InfoText, "") << Count;
        EXPECT_FALSE(GLFileQRN::PhysicsLoaded) << Count;
        EXPECT_TRUE(GLFileQRN::Bodys.empty()) << Count;
        EXPECT_EQ(Owner.MeshObjects.Count(), 0) << Count;
        EXPECT_EQ(EndPosition, 20) << Count;
    }
    // Fewer chunks than the file holds: the rest, and any trailer, is not read.
    TQrnFile File;
    File.Chunks = {InfoChunk("first"), InfoChunk("second")};
    File.ChunkCount = 1;
    File.Trailer = {1, 2, 3};
    EXPECT_EQ(Load(File), std::nullopt);
    EXPECT_EQ(GLFileQRN::InfoText, "first");
    EXPECT_EQ(EndPosition, 20 + 12 + 5);
}

TEST_F(Container, ChunksOfNoKnownKindAreSkippedByTheirSize) {
    TQrnFile File;
    File.Chunks = {
        Raw("phs1", 1, OneBody("lower case").Payload()), // tags are case-sensitive
        Raw("INF", 1, {'x', 'y'}),                       // "INF" and a zero byte: no kind
        Raw(std::string("IN\0"
                        "1",
                        4),
            1, {'z'}),
        Raw("XXXX", 7, TByteVector(100, 0xFF)),
        Raw("NOPE", 0, {9, 9, 9}),
        Raw("", 0, {}),
    };
    File.Chunks.push_back(InfoChunk("after"));
    GLFileQRN::PhysicsWanted = true;
    EXPECT_EQ(Load(File), std::nullopt);
    EXPECT_EQ(GLFileQRN::InfoText, "after");
    EXPECT_FALSE(GLFileQRN::PhysicsLoaded);
    EXPECT_TRUE(GLFileQRN::Bodys.empty());
}

TEST_F(Container, SkippingGoesBySizeNotByData) {
    // An unknown chunk whose DataSize says 2 holds 6 bytes: the next header is
    // read 2 bytes after its header, inside those 6 bytes.
    TBytes Hidden;
    Hidden.U8(0).U8(0);
    TBytes Info;
    Info.Text("INF1").I32(1).I32(1).Text("!");
    TQrnFile File;
    TChunk Unknown = Raw("ABCD", 0, Hidden.Data, 2);
    Unknown.Data.insert(Unknown.Data.end(), Info.Data.begin(), Info.Data.end());
    File.Chunks = {Unknown};
    File.ChunkCount = 2;
    EXPECT_EQ(Load(File), std::nullopt);
    EXPECT_EQ(GLFileQRN::InfoText, "!");
}

TEST_F(Container, SkippingPastTheEndOfTheLastChunkSucceeds) {
    TQrnFile File;
    File.Chunks = {InfoChunk("x"), Raw("ABCD", 0, {}, 1000)};
    EXPECT_EQ(Load(File), std::nullopt);
    EXPECT_EQ(GLFileQRN::InfoText, "x");
}

TEST_F(Container, NegativeSizeOfASkippedChunkFailsTheLoad) {
    // Skipping backwards could walk the same bytes again and again; it is refused.
    for (const TChunk& C : {Raw("ABCD", 0, {}, -12), Raw("INF1", 2, {}, -1), Raw("PHS1", 1, {1}, -13)}) {
        TQrnFile File;
        File.Chunks = {C, InfoChunk("after")};
        EXPECT_EQ(Load(File), kLoadFailure) << C.Tag;
    }
}

TEST_F(Container, InfoChunkRules) {
    struct TCase {
        const char* What;
        std::vector<TChunk> Chunks;
        std::string Text;
    };
    TChunk Empty = InfoChunk("");
    const TCase Cases[] = {
        {"one", {InfoChunk("hello")}, "hello"},
        {"ItemCount 2 is skipped", {InfoChunk("skipped", 2)}, ""},
        {"ItemCount 0 is skipped", {InfoChunk("skipped", 0)}, ""},
        {"the second one remains", {InfoChunk("first"), InfoChunk("second")}, "second"},
        {"a later empty one empties", {InfoChunk("first"), Empty}, ""},
        {"a skipped one keeps the text", {InfoChunk("first"), InfoChunk("x", 2)}, "first"},
        {"zero and 8-bit bytes are kept",
         {InfoChunk(std::string("a\0b\xFF\r\n", 6))},
         std::string("a\0b\xFF\r\n", 6)},
        // ItemCount 1 and DataSize <= 0: empty text, nothing read, the next
        // header follows at once.
        {"negative size reads nothing", {Raw("INF1", 1, {}, -5), InfoChunk("next")}, "next"},
        {"negative size empties", {InfoChunk("first"), Raw("INF1", 1, {}, -5)}, ""},
    };
    for (const TCase& C : Cases) {
        TQrnFile File;
        File.Chunks = C.Chunks;
        GLFileQRN::InfoText = "stale";
        EXPECT_EQ(Load(File), std::nullopt) << C.What;
        EXPECT_EQ(GLFileQRN::InfoText, C.Text) << C.What;
    }
}

TEST_F(Container, InfoChunkLongerThanTheFileFails) {
    TQrnFile File;
    File.Chunks = {InfoChunk("short")};
    File.Chunks[0].DataSize = INT32_MAX;
    EXPECT_EQ(Load(File), kLoadFailure);
    EXPECT_EQ(GLFileQRN::InfoText, "");
}

TEST_F(Container, PhysicsChunkIsReadOnlyWhenWantedAndItemCountIsOne) {
    GLFileQRN::PhysicsWanted = true;
    TQrnFile First;
    First.Chunks = {OneBody("kept").Chunk()};
    ASSERT_EQ(Load(First), std::nullopt);
    ASSERT_TRUE(GLFileQRN::PhysicsLoaded);
    ASSERT_EQ(GLFileQRN::Bodys.size(), 1u);

    struct TCase {
        const char* What;
        bool Wanted;
        int32_t ItemCount;
    };
    for (const TCase& C :
         {TCase{"not wanted", false, 1}, TCase{"ItemCount 2", true, 2}, TCase{"ItemCount 0", true, 0}}) {
        TPhysicsChunk Other = OneBody("other");
        Other.Bodies.resize(3);
        TQrnFile File;
        File.Chunks = {Other.Chunk(C.ItemCount), InfoChunk("after")};
        GLFileQRN::PhysicsWanted = C.Wanted;
        EXPECT_EQ(Load(File), std::nullopt) << C.What;
        EXPECT_FALSE(GLFileQRN::PhysicsLoaded) << C.What;
        EXPECT_EQ(GLFileQRN::InfoText, "after") << C.What;
        ASSERT_EQ(GLFileQRN::Bodys.size(), 1u) << C.What; // the earlier load's tables stay
        EXPECT_EQ(GLFileQRN::Bodys[0].Name, "kept") << C.What;
    }
}

TEST_F(Container, ReadPhysicsChunkIsNotRealignedAfterSuccess) {
    // The chunk's DataSize claims 4 more bytes than the reader consumes; the
    // next header is read where the reader stopped.
    TQrnFile File;
    TChunk Physics = OneBody("b").Chunk();
    Physics.DataSize = static_cast<int32_t>(Physics.Data.size()) + 4;
    File.Chunks = {Physics, InfoChunk("next")};
    GLFileQRN::PhysicsWanted = true;
    EXPECT_EQ(Load(File), std::nullopt);
    EXPECT_EQ(GLFileQRN::InfoText, "next");
    EXPECT_TRUE(GLFileQRN::PhysicsLoaded);
}

TEST_F(Container, FailedPhysicsReadResumesAtTheChunkEnd) {
    struct TCase {
        const char* What;
        TPhysicsChunk Physics;
    };
    TPhysicsChunk Version2 = OneBody("v2");
    Version2.PhysicsVersion = 2;
    TPhysicsChunk Negative = OneBody("neg");
    Negative.GeomCount = -1;
    TPhysicsChunk TooMany = OneBody("many");
    TooMany.BodyCount = 1000;
    for (const TCase& C : {TCase{"version 2", Version2}, TCase{"negative count", Negative},
                           TCase{"count past the data", TooMany}}) {
        TChunk Chunk = C.Physics.Chunk();
        Chunk.Data.resize(Chunk.Data.size() + 30, 0xAB); // junk inside the chunk
        TQrnFile File;
        File.Chunks = {Chunk, InfoChunk("after")};
        GLFileQRN::PhysicsWanted = true;
        GLFileQRN::Bodys.assign(2, {});
        EXPECT_EQ(Load(File), std::nullopt) << C.What;
        EXPECT_TRUE(GLFileQRN::PhysicsLoaded) << C.What; // set whatever the reader answered
        EXPECT_EQ(GLFileQRN::InfoText, "after") << C.What;
        EXPECT_EQ(GLFileQRN::Bodys.size(), 2u) << C.What;
    }
}

TEST_F(Container, FailedPhysicsReadNeverWalksBackOverWhatItRead) {
    // The chunk claims no data, but its reader reads a long body-name text and
    // then fails on the body count. Walked again from the chunk's claimed end,
    // the counts read as three unknown chunks of size 0 and the names, after
    // 11 zero bytes, as an "INF1" chunk: a file of such cells would load in
    // time quadratic in its size. The walk goes on where the reader stopped.
    const TChunk Decoy = InfoChunk("decoy");
    TBytes Names;
    Names.Raw(TByteVector(11, 0))
        .Text(Decoy.Tag)
        .I32(static_cast<int32_t>(Decoy.Data.size()))
        .I32(1)
        .Raw(Decoy.Data);
    TPhysicsChunk P;
    P.BodyNames = std::string(Names.Data.begin(), Names.Data.end());
    P.BodyCount = 1000; // far more records than the file holds
    TChunk Chunk = P.Chunk();
    Chunk.DataSize = 0;
    TQrnFile File;
    File.Chunks = {Chunk, InfoChunk("after"), Raw("XXX1", 0, {}), Raw("XXX1", 0, {}), Raw("XXX1", 0, {})};
    GLFileQRN::PhysicsWanted = true;
    EXPECT_EQ(Load(File), std::nullopt);
    EXPECT_TRUE(GLFileQRN::PhysicsLoaded);
    EXPECT_EQ(GLFileQRN::InfoText, "after");
}

TEST_F(Container, FailedPhysicsReadThatCannotRealignFailsTheLoadButReportsTheRead) {
    TPhysicsChunk P = OneBody("b");
    P.PhysicsVersion = 0;
    TChunk Chunk = P.Chunk();
    Chunk.DataSize = -13;
    TQrnFile File;
    File.Chunks = {Chunk};
    GLFileQRN::PhysicsWanted = true;
    EXPECT_EQ(Load(File), kLoadFailure);
    EXPECT_TRUE(GLFileQRN::PhysicsLoaded);
}

TEST_F(Container, TruncatedLastPhysicsChunkIsSkippedPastTheEnd) {
    // The reader fails on the short data, the walk skips by DataSize past the
    // end of the file, and no chunk follows: the load succeeds.
    TPhysicsChunk P = OneBody("b");
    P.Bodies.resize(5);
    TQrnFile File;
    File.Chunks = {InfoChunk("i"), P.Chunk()};
    TByteVector Bytes = File.Build();
    Bytes.resize(Bytes.size() - 10);
    GLFileQRN::PhysicsWanted = true;
    EXPECT_EQ(Load(Bytes), std::nullopt);
    EXPECT_TRUE(GLFileQRN::PhysicsLoaded);
    EXPECT_TRUE(GLFileQRN::Bodys.empty());
}

TEST_F(Container, EveryTruncationBeforeALaterChunkFails) {
    TPhysicsChunk P = OneBody("a\nb");
    P.Bodies.resize(2);
    P.MeshLinks = {0};
    TQrnFile File;
    File.Chunks = {InfoChunk("abc"), P.Chunk(), Raw("SKIP", 0, {1, 2, 3}), InfoChunk("end")};
    const TByteVector Full = File.Build();
    GLFileQRN::PhysicsWanted = true;
    for (size_t N = 0; N < Full.size(); ++N)
        EXPECT_EQ(Load(TByteVector(Full.begin(), Full.begin() + static_cast<ptrdiff_t>(N))), kLoadFailure)
            << N;
    EXPECT_EQ(Load(Full), std::nullopt);
    EXPECT_EQ(GLFileQRN::InfoText, "end");
    EXPECT_EQ(GLFileQRN::Bodys.size(), 2u);
}

TEST_F(Container, AnimationChunkIsSkippedForAFreeFormWhateverItHolds) {
    TQrnFile File;
    File.Chunks = {Raw("ANS1", INT32_MAX, TByteVector(40, 0xFF)), InfoChunk("after")};
    EXPECT_EQ(Load(File), std::nullopt);
    EXPECT_EQ(GLFileQRN::InfoText, "after");
}

TEST_F(Container, NegativeMeshGroupCountFails) {
    TQrnFile File;
    File.Chunks = {MeshChunk({}, -1)};
    EXPECT_EQ(Load(File), kLoadFailure);
    TQrnFile Empty;
    Empty.Chunks = {MeshChunk({}, 0), InfoChunk("after")};
    EXPECT_EQ(Load(Empty), std::nullopt);
    EXPECT_EQ(GLFileQRN::InfoText, "after");
    EXPECT_EQ(Owner.MeshObjects.Count(), 0);
}

TEST_F(Container, WithoutAnOwnerNothingIsRead) {
    TQrnFile File;
    File.Magic = "garbage!";
    TMemoryStream S(File.Build());
    GLFileQRN::TGLQRNVectorFile F(nullptr);
    EXPECT_NO_THROW(F.LoadFromStream(S));
    EXPECT_EQ(S.GetPosition(), 0);
}

TEST_F(Container, RegisteredFormatLoadsByNameAndCannotWrite) {
    GLFileQRN::Initialization();
    GLFileQRN::Initialization(); // once per process however often called
    const TVectorFileFormatsList& Formats = GetVectorFileFormats();
    int Entries = 0;
    for (int I = 0; I < Formats.Count(); ++I) {
        const TVectorFileFormat& Format = Formats.Items(I);
        if (Format.VectorFileClass.ClassName != "TGLQRNVectorFile") continue;
        ++Entries;
        EXPECT_EQ(Format.Extension, "qrn");
        EXPECT_EQ(Format.Description, "Quarn 3d models editor files");
        EXPECT_EQ(Format.DescResID, 0);
    }
    EXPECT_EQ(Entries, 1);
    ASSERT_NE(FindClass("TGLQRNVectorFile"), nullptr);
    const TDataFileCapabilities Caps = FindClass("TGLQRNVectorFile")->Capabilities();
    EXPECT_TRUE(Caps.CanRead);
    EXPECT_FALSE(Caps.CanWrite);
    TMemoryStream Out;
    EXPECT_THROW(GLFileQRN::TGLQRNVectorFile(&Owner).SaveToStream(Out), EInvalidVectorFile);

    const testsupport::TTempDir Dir("container_test");
    const std::string Good = Dir.File("good.QRN"); // extension case is ignored
    const std::string Bad = Dir.File("bad.qrn");
    TQrnFile File;
    File.Chunks = {InfoChunk("by name")};
    WriteFile(Good, File.Build());
    File.Version = "QRN2";
    WriteFile(Bad, File.Build());
    TGLActor Actor;
    Actor.LoadFromFile(Good);
    EXPECT_EQ(GLFileQRN::InfoText, "by name");
    try {
        Actor.LoadFromFile(Bad);
        ADD_FAILURE() << "the load of a wrong version succeeded";
    } catch (const EAssertionFailed& E) {
        EXPECT_EQ(E.Message(), kLoadFailure);
    }
}

TEST_F(Container, TheOneLoadFailureCarriesTheFailureItReplaced) {
    // A stream that runs out of memory at its first read: the caller sees the
    // load's one report and can still tell what it replaced (the programs
    // free what they built when the memory ran out).
    struct TStarvedStream final : TStream {
        int64_t Read(void*, int64_t) override { throw std::bad_alloc(); }
        int64_t GetPosition() const override { return 0; }
        void SetPosition(int64_t) override {}
        int64_t GetSize() const override { return 100; }
    } Starved;
    GLFileQRN::TGLQRNVectorFile F(&Owner);
    try {
        F.LoadFromStream(Starved);
        FAIL() << "the load succeeded";
    } catch (const EAssertionFailed& E) {
        EXPECT_EQ(E.Message(), kLoadFailure);
        EXPECT_THROW(std::rethrow_if_nested(E), std::bad_alloc);
    }
    // Another failure is carried the same way.
    TQrnFile File;
    File.ChunkCount = 1;
    TMemoryStream Short(File.Build());
    try {
        F.LoadFromStream(Short);
        FAIL() << "the load succeeded";
    } catch (const EAssertionFailed& E) {
        EXPECT_EQ(E.Message(), kLoadFailure);
        EXPECT_THROW(std::rethrow_if_nested(E), EReadError);
    }
}

TEST_F(Container, TheOneLoadFailureSaysWhereAndWhyTheLoadFailed) {
    // The caller sees the fixed text; the detail kept with it names the part
    // of the file, the offset, and what was wrong or expected there.
    const auto DetailOf = [&](const TByteVector& Bytes) -> std::string {
        TMemoryStream S(Bytes);
        GLFileQRN::TGLQRNVectorFile F(&Owner);
        try {
            F.LoadFromStream(S);
        } catch (const GLFileQRN::ELoadFailed& E) {
            EXPECT_EQ(E.Message(), kLoadFailure);
            return GLFileQRN::LoadFailureDetail(E);
        }
        return "the load succeeded";
    };
    const std::string Text = "Hello, this is a text file.\n";
    TQrnFile Version;
    Version.Version = "QRN2";
    TQrnFile NegativeSize;
    NegativeSize.Chunks = {InfoChunk("x"), Raw("AB\x01\"", 0, {}, -4)};
    TQrnFile Groups;
    Groups.Chunks = {MeshChunk({}, -1)};
    TQrnFile TwoChunks;
    TwoChunks.ChunkCount = 2;
    TwoChunks.Chunks = {InfoChunk("only one")};
    TQrnFile LongInfo;
    LongInfo.Chunks = {InfoChunk("text")};
    TByteVector Info = LongInfo.Build();
    Info.resize(Info.size() - 1); // the text's last byte cut off
    const struct {
        TByteVector Bytes;
        std::string Detail;
    } Cases[] = {
        {TByteVector(Text.begin(), Text.end()), "file header, at offset 0: not a qrn file: it starts with "
                                                "\"Hello, t\", a qrn file with \"Quarn3D1\" "
                                                "(the file is 28 bytes)"},
        {TByteVector{'Q', 'u', 'a'},
         "file header, at offset 0: Data runs past the end of the file: 8 bytes needed, 3 left, where a qrn "
         "file starts with a 20-byte header (\"Quarn3D1\", \"QRN1\", chunk count) (the file is 3 bytes)"},
        {Version.Build(), "file header, at offset 8: version \"QRN2\", where this loader reads \"QRN1\" (the "
                          "file is 20 bytes)"},
        {NegativeSize.Build(),
         "chunk 2 of 2 \"AB\\x01\\x22\" (header at offset 33, DataSize -4), at offset 45: "
         "Negative chunk size (the file is 45 bytes)"},
        {Groups.Build(),
         "chunk 1 of 1 \"MSL1\" (header at offset 20, DataSize 0), at offset 32: Negative item "
         "count (the file is 32 bytes)"},
        {TwoChunks.Build(), "chunk 2 of 2 (header at offset 40), at offset 40: Data runs past the end of the "
                            "file: 4 bytes needed, 0 left (the file is 40 bytes)"},
        {Info,
         "chunk 1 of 1 \"INF1\" (header at offset 20, DataSize 4), at offset 32: Data runs past the end of "
         "the file: 4 bytes needed, 3 left (the file is 35 bytes)"},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(DetailOf(C.Bytes), C.Detail);

    // Any other exception has no detail.
    EXPECT_EQ(GLFileQRN::LoadFailureDetail(EReadError("Stream read error")), "");
}
