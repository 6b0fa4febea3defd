// SPDX-License-Identifier: MIT
// Save as without a window: the shown scene with its current tables (added
// boxes and their look included) goes to a new file that loads back to the
// same tables, keeping every other chunk's bytes; the loaded file is never
// written, and a file whose chunks cannot be copied is refused with nothing
// written.

#include "tests/app/AppTestSupport.h"
#include "tools/qrnview/AddedBoxes.h"
#include "tools/qrnview/Document.h"
#include "tools/qrnview/SaveAs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <sys/stat.h>

using namespace tumbler;
using qrnview::ESaveError;
using qrnview::SaveSceneAs;
using qrnview::TDocument;

namespace {

std::vector<uint8_t> ReadBytes(const std::filesystem::path& File) {
    std::ifstream In(File, std::ios::binary);
    return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
}

class SaveAsTest : public testing::Test {
  protected:
    void SetUp() override {
        apptest::ResetLoaderGlobals();
        GLFileQRN::Initialization();
        demoscene::WriteDemoScene(Scene.string());
        qrnview::TLoadedFile Loaded = TDocument::Load(QString::fromStdString(Scene.string()));
        ASSERT_TRUE(Loaded.Ok()) << Loaded.Error;
        Meshes = Loaded.Model->MeshObjects.Count();
        std::move(Loaded.Tables).Put();
    }
    void TearDown() override { apptest::ResetLoaderGlobals(); }

    QString Q(const std::filesystem::path& P) const { return QString::fromStdString(P.string()); }

    testsupport::TTempDir Dir{"qrnview_save"};
    const std::filesystem::path Scene = Dir.File("scene.qrn");
    int Meshes = 0;
};

TEST_F(SaveAsTest, TheNewFileLoadsBackToTheTablesWithTheAddedBoxAndTheOtherChunksAsTheyWere) {
    const std::vector<uint8_t> Original = ReadBytes(Scene);
    // A box as the viewer adds it: linked to the mesh object the kit adds.
    UQuarnUtilsA1::TQRN1Body Body;
    Body.Name = "Thrown box 1";
    Body.Position = {1, 2, 3};
    Body.Size = {1, 1, 1};
    Body.Orientation = {0, 0, 0, 1};
    Body.Mass = 1;
    GLFileQRN::Bodys.push_back(Body);
    UQuarnUtilsA1::TQRN1Geom Geom;
    Geom.GeomType = 1;
    Geom.Name = "Thrown box 1";
    Geom.BodyIndex = static_cast<int32_t>(GLFileQRN::Bodys.size()) - 1;
    Geom.Size = {1, 1, 1};
    Geom.MeshLinks = {Meshes};
    GLFileQRN::Geoms.push_back(Geom);
    const std::string Info = GLFileQRN::InfoText;

    const std::filesystem::path Out = Dir.File("copy.qrn");
    SaveSceneAs(Q(Scene), ReadBytes(Scene), Q(Out), true, Meshes + 1);
    EXPECT_EQ(ReadBytes(Scene), Original) << "the loaded file is only read";
    const auto Stray = std::distance(std::filesystem::directory_iterator(Dir.Path()), {});
    EXPECT_EQ(Stray, 3) << "scene, its texture and the copy: no temporary file left";

    const qrnview::TLoadedFile Back = TDocument::Load(Q(Out));
    ASSERT_TRUE(Back.Ok()) << Back.Error;
    ASSERT_EQ(Back.Tables.Bodys.size(), GLFileQRN::Bodys.size());
    ASSERT_EQ(Back.Tables.Geoms.size(), GLFileQRN::Geoms.size());
    for (size_t I = 0; I < GLFileQRN::Bodys.size(); ++I) {
        EXPECT_EQ(Back.Tables.Bodys[I].Name, GLFileQRN::Bodys[I].Name);
        EXPECT_EQ(Back.Tables.Bodys[I].Position, GLFileQRN::Bodys[I].Position);
        EXPECT_EQ(Back.Tables.Bodys[I].Mass, GLFileQRN::Bodys[I].Mass);
    }
    for (size_t I = 0; I < GLFileQRN::Geoms.size(); ++I)
        EXPECT_EQ(Back.Tables.Geoms[I].MeshLinks, GLFileQRN::Geoms[I].MeshLinks);
    EXPECT_EQ(Back.Tables.InfoText, Info);
    ASSERT_EQ(Back.Model->MeshObjects.Count(), Meshes + 1);
    EXPECT_EQ(Back.Model->MeshObjects.Items(Meshes).Name, qrnview::kAddedBoxMaterial);

    // Every chunk of the scene but its physics, byte for byte, in order.
    const qrnwriter::TQrnFile Before = qrnview::ChunksWithoutPhysics(Original);
    const qrnwriter::TQrnFile After = qrnview::ChunksWithoutPhysics(ReadBytes(Out));
    ASSERT_EQ(After.Chunks.size(), Before.Chunks.size() + 2); // and the kit's two
    for (size_t I = 0; I < Before.Chunks.size(); ++I) {
        EXPECT_EQ(After.Chunks[I].Tag, Before.Chunks[I].Tag);
        EXPECT_EQ(After.Chunks[I].ItemCount, Before.Chunks[I].ItemCount);
        EXPECT_EQ(After.Chunks[I].Data, Before.Chunks[I].Data);
    }

    // Saving over a file that is not the loaded one replaces it.
    GLFileQRN::Bodys.pop_back();
    GLFileQRN::Geoms.pop_back();
    SaveSceneAs(Q(Scene), ReadBytes(Scene), Q(Out), false, Meshes);
    EXPECT_EQ(TDocument::Load(Q(Out)).Tables.Bodys.size(), GLFileQRN::Bodys.size());
}

TEST_F(SaveAsTest, RefusesTheLoadedFileAndFilesItCannotCopyWritingNothing) {
    const std::vector<uint8_t> Original = ReadBytes(Scene);
    std::filesystem::create_symlink(Scene, Dir.File("link.qrn"));
    std::filesystem::create_hard_link(Scene, Dir.File("hard.qrn"));
    for (const char* Name : {"scene.qrn", "link.qrn", "hard.qrn"}) {
        EXPECT_THROW(SaveSceneAs(Q(Scene), ReadBytes(Scene), Q(Dir.File(Name)), false, Meshes), ESaveError)
            << Name;
        EXPECT_EQ(ReadBytes(Scene), Original) << Name;
    }

    // A file the loader reads whose chunks a walk by their sizes does not
    // find: its mesh chunk says it holds nothing (the loader reads meshes by
    // their counts and goes on where they end).
    qrnwriter::TQrnFile Unsized = demoscene::BuildDemoScene();
    for (qrnwriter::TChunk& C : Unsized.Chunks)
        if (C.Tag == "MSL1") C.DataSize = 0;
    qrnwriter::WriteFile(Dir.File("unsized.qrn"), Unsized.Build());
    qrnview::TLoadedFile Loaded = TDocument::Load(Q(Dir.File("unsized.qrn")));
    ASSERT_TRUE(Loaded.Ok()) << Loaded.Error;
    const int Count = Loaded.Model->MeshObjects.Count();
    std::move(Loaded.Tables).Put();
    EXPECT_THROW(SaveSceneAs(Q(Dir.File("unsized.qrn")), Loaded.Bytes, Q(Dir.File("out.qrn")), false, Count),
                 ESaveError);
    EXPECT_FALSE(std::filesystem::exists(Dir.File("out.qrn")));
}

TEST_F(SaveAsTest, CopiesTheBytesTheLoadReadNeverTheFileAgainByName) {
    // The shown file replaced on disk after its load, here by a FIFO that
    // would block a read for good: Save as copies what was loaded.
    qrnview::TLoadedFile Loaded = TDocument::Load(Q(Scene));
    ASSERT_TRUE(Loaded.Ok()) << Loaded.Error;
    EXPECT_EQ(Loaded.Bytes, ReadBytes(Scene)) << "the load keeps the bytes it read";
    std::filesystem::remove(Scene);
    ASSERT_EQ(::mkfifo(Scene.c_str(), 0600), 0);
    const std::filesystem::path Out = Dir.File("copy.qrn");
    SaveSceneAs(Q(Scene), Loaded.Bytes, Q(Out), false, Meshes);
    EXPECT_EQ(TDocument::Load(Q(Out)).Tables.Bodys.size(), GLFileQRN::Bodys.size());
}

} // namespace
