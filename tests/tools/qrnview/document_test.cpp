// SPDX-License-Identifier: MIT
// qrnview's document without a window: each load starts from empty loader
// tables and changes nothing shown until it is adopted, a failed load
// leaves everything as it was, and a change on disk is told once it settles.

#include "tests/app/AppTestSupport.h"
#include "tools/qrnview/Document.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace tumbler;
using qrnview::TDocument;

namespace {

// The application object, made once, before the first watcher.
bool App() {
    static int Argc = 1;
    static char Name[] = "qrnview_tests";
    static char* Argv[] = {Name, nullptr};
    static QCoreApplication* Instance = new QCoreApplication(Argc, Argv);
    return Instance != nullptr;
}

void WriteBytes(const std::string& File, const std::vector<uint8_t>& Bytes) {
    std::ofstream Out(File, std::ios::binary | std::ios::trunc);
    Out.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
}

// Bodies named by Names, each with a box geometry showing mesh 0.
std::vector<uint8_t> WithBodies(const std::vector<std::string>& Names) {
    testsupport::TSceneSpec Spec;
    Spec.MeshGroups.push_back(testsupport::Triangle("mesh"));
    for (const std::string& Name : Names) {
        Spec.Bodies.push_back({Name});
        Spec.Geoms.push_back({static_cast<int32_t>(Spec.Bodies.size() - 1), {1, 1, 1}, 1, {0}});
    }
    return testsupport::BuildScene(Spec);
}

// Two meshes, and Physics when given: a physics chunk the reader refuses.
std::vector<uint8_t> WithoutPhysics(bool RefusedPhysics = false) {
    qrnwriter::TQrnFile File;
    File.Chunks = {qrnwriter::MeshChunk({testsupport::Triangle("a"), testsupport::Triangle("b")})};
    if (RefusedPhysics) File.Chunks.push_back({"PHS1", 1, {2, 0, 0, 0}, std::nullopt}); // version 2
    return File.Build();
}

// Runs the event loop until Done or about Milliseconds have passed.
template <class TDone> bool WaitFor(TDone Done, int Milliseconds) {
    QElapsedTimer Clock;
    Clock.start();
    while (!Done() && Clock.elapsed() < Milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return Done();
}

class DocumentTest : public testing::Test {
  protected:
    void SetUp() override {
        apptest::ResetLoaderGlobals();
        WriteBytes(Physics, WithBodies({"World", "A", "B"}));
        WriteBytes(Plain, WithoutPhysics());
    }
    void TearDown() override { apptest::ResetLoaderGlobals(); }

    const bool HaveApp = App();
    testsupport::TTempDir Dir{"qrnview_document"};
    const std::string Physics = Dir.File("physics.qrn"), Plain = Dir.File("plain.qrn");
    TGLDummyCube Parent;
    TDocument Document{Parent};
};

TEST_F(DocumentTest, EachLoadStartsFromEmptyTablesAndShowsNothingUntilAdopted) {
    qrnview::TLoadedFile First = TDocument::Load(QString::fromStdString(Physics));
    ASSERT_TRUE(First.Ok()) << First.Error;
    // The load's tables and report travel with it; the globals are as before.
    EXPECT_EQ(First.Tables.Bodys.size(), 3u);
    EXPECT_TRUE(First.Tables.PhysicsLoaded);
    EXPECT_EQ(First.Report["bodys"].size(), 3u);
    EXPECT_TRUE(GLFileQRN::Bodys.empty());
    EXPECT_EQ(Document.Model(), nullptr);
    EXPECT_EQ(Parent.Count(), 0);

    Document.Adopt(std::move(First));
    EXPECT_EQ(GLFileQRN::Bodys.size(), 3u);
    EXPECT_EQ(GLFileQRN::Geoms.size(), 3u);
    ASSERT_NE(Document.Model(), nullptr);
    EXPECT_EQ(Parent.Count(), 1);
    EXPECT_EQ(Document.FileName().toStdString(), std::filesystem::absolute(Physics).string());

    // A file without physics: its load reads no physics chunk, and its
    // tables are empty, not the shown file's.
    qrnview::TLoadedFile Second = TDocument::Load(QString::fromStdString(Plain));
    ASSERT_TRUE(Second.Ok()) << Second.Error;
    EXPECT_FALSE(Second.Tables.PhysicsLoaded);
    EXPECT_TRUE(Second.Tables.Bodys.empty());
    EXPECT_TRUE(Second.Tables.Geoms.empty());
    EXPECT_EQ(Second.Report["bodys"].size(), 0u);
    EXPECT_EQ(GLFileQRN::Bodys.size(), 3u); // still the shown file's
    Document.Adopt(std::move(Second));
    EXPECT_TRUE(GLFileQRN::Bodys.empty());
    EXPECT_TRUE(GLFileQRN::Geoms.empty());
    EXPECT_FALSE(GLFileQRN::PhysicsLoaded);
    EXPECT_EQ(Document.Model()->MeshObjects.Count(), 2);
    EXPECT_EQ(Parent.Count(), 1); // the old component went
    EXPECT_EQ(Document.Report()["bodys"].size(), 0u);

    // A physics chunk the reader refuses reads no table either: the loader
    // reports it was there, and the tables stay empty, not the file's before.
    Document.Adopt(TDocument::Load(QString::fromStdString(Physics)));
    const std::string Refused = Dir.File("refused.qrn");
    WriteBytes(Refused, WithoutPhysics(true));
    qrnview::TLoadedFile Third = TDocument::Load(QString::fromStdString(Refused));
    ASSERT_TRUE(Third.Ok()) << Third.Error;
    EXPECT_TRUE(Third.Tables.PhysicsLoaded);
    EXPECT_TRUE(Third.Tables.Bodys.empty());
    EXPECT_EQ(Third.Report["bodys"].size(), 0u);
}

TEST_F(DocumentTest, AFailedLoadLeavesTheShownFileWithItsTables) {
    Document.Adopt(TDocument::Load(QString::fromStdString(Physics)));
    const TGLActor* Shown = Document.Model();
    const std::string Junk = Dir.File("junk.qrn");
    WriteBytes(Junk, {'n', 'o', 't'});
    const QString Before = QDir::currentPath();
    for (const std::string& File : {Junk, Dir.File("missing.qrn")}) {
        SCOPED_TRACE(File);
        const qrnview::TLoadedFile Failed = TDocument::Load(QString::fromStdString(File));
        EXPECT_FALSE(Failed.Ok());
        EXPECT_FALSE(Failed.Error.empty());
        EXPECT_EQ(GLFileQRN::Bodys.size(), 3u);
        EXPECT_EQ(GLFileQRN::Bodys[1].Name, "A");
        EXPECT_TRUE(GLFileQRN::PhysicsLoaded);
        EXPECT_EQ(Document.Model(), Shown);
        EXPECT_EQ(Document.Report()["bodys"].size(), 3u);
        EXPECT_EQ(QDir::currentPath(), Before);
    }
}

TEST_F(DocumentTest, TellsOnceAChangeOnDiskHasSettledAlsoAfterTheFileWasReplaced) {
    Document.Adopt(TDocument::Load(QString::fromStdString(Physics)));
    int Told = 0;
    Document.OnChangedOnDisk = [&] { ++Told; };
    // Several writes in a row are one change.
    for (int I = 0; I < 3; ++I)
        WriteBytes(Physics, WithBodies({"World", "A"}));
    EXPECT_TRUE(WaitFor([&] { return Told > 0; }, 5000));
    EXPECT_FALSE(WaitFor([&] { return Told > 1; }, 2 * TDocument::kSettleMilliseconds));
    EXPECT_EQ(Told, 1);

    // An editor that saves by replacing the file: the watch goes on.
    const std::string Saved = Dir.File("saved.qrn");
    WriteBytes(Saved, WithoutPhysics());
    std::filesystem::rename(Saved, Physics);
    EXPECT_TRUE(WaitFor([&] { return Told > 1; }, 5000));

    // A file that is gone tells nothing, and is told of once it is back.
    std::filesystem::remove(Physics);
    EXPECT_TRUE(WaitFor([&] { return Document.AwaitingFile(); }, 5000));
    EXPECT_EQ(Told, 2);
    WriteBytes(Physics, WithBodies({"World"}));
    EXPECT_TRUE(WaitFor([&] { return Told > 2; }, 5000));
    EXPECT_FALSE(Document.AwaitingFile());
    EXPECT_EQ(Told, 3);
}

} // namespace
