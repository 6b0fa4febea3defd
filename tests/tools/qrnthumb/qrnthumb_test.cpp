// SPDX-License-Identifier: MIT
// qrnthumb, the thumbnailer of qrn files, with no display: the demo scene
// drawn as the programs show it, whatever the file is named; files that are
// not scenes, damaged or hostile (the fuzz regression corpus) give no
// thumbnail and leave nothing behind; the child's limits end a drawing that
// takes too long or too much memory with a message that says so.

#include "tests/support/ProgramRun.h"
#include "tests/support/TempDir.h"
#include "tools/demoscene/DemoScene.h"
#include "tools/qrnthumb/Thumbnail.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct TPng {
    int Width = 0, Height = 0;
    std::vector<uint8_t> Rgba;
    int Count(bool (*Wanted)(const uint8_t* P)) const {
        int N = 0;
        for (size_t I = 0; I < Rgba.size(); I += 4)
            N += Wanted(&Rgba[I]) ? 1 : 0;
        return N;
    }
};

std::optional<TPng> ReadPng(const fs::path& File) {
    int W = 0, H = 0, Channels = 0;
    std::unique_ptr<stbi_uc, void (*)(void*)> Data(stbi_load(File.c_str(), &W, &H, &Channels, 4),
                                                   stbi_image_free);
    if (!Data) return std::nullopt;
    TPng Png{W, H, {}};
    Png.Rgba.assign(Data.get(), Data.get() + static_cast<size_t>(W) * H * 4);
    return Png;
}

testsupport::TRun Thumb(const std::vector<std::string>& Args) {
    return testsupport::RunProgramArgs(QRNTHUMB_PROGRAM, Args);
}

std::vector<fs::path> FilesIn(const fs::path& Folder) {
    std::vector<fs::path> Files;
    for (const auto& Entry : fs::directory_iterator(Folder))
        Files.push_back(Entry.path());
    return Files;
}

} // namespace

TEST(QrnthumbTest, DrawsTheDemoSceneAsTheProgramsShowItWhateverItsName) {
    testsupport::TTempDir Dir("qrnthumb");
    demoscene::WriteDemoScene(Dir.File("ode_world_01.qrn"));
    // A file manager may hand over a copy under any name: the type chose the
    // thumbnailer, the name does not matter. The texture is looked for
    // beside the file.
    fs::copy_file(Dir.File("ode_world_01.qrn"), Dir.File("a scene without extension"));
    for (const std::string Name : {"ode_world_01.qrn", "a scene without extension"}) {
        SCOPED_TRACE(Name);
        const std::string Out = Dir.File("thumb.png");
        fs::remove(Out);
        const testsupport::TRun Run = Thumb({"-s", "128", Dir.File(Name), Out});
        ASSERT_EQ(Run.ExitCode, 0) << Run.Error;
        EXPECT_EQ(Run.Output, "");
        const auto Png = ReadPng(Out);
        ASSERT_TRUE(Png);
        // 128 wide in the viewer's 538 x 449 proportions.
        EXPECT_EQ(Png->Width, 128);
        EXPECT_EQ(Png->Height, 107);
        // The ground fills the view; the red and blue boxes and the
        // textured crates (brown) stand on it.
        EXPECT_EQ(Png->Count([](const uint8_t* P) { return P[0] == 183 && P[1] == 183 && P[2] == 183; }), 0);
        EXPECT_GT(Png->Count([](const uint8_t* P) { return P[0] > P[1] + 60 && P[0] > P[2] + 60; }), 20);
        EXPECT_GT(Png->Count([](const uint8_t* P) { return P[2] > P[0] + 60 && P[2] > P[1] + 30; }), 20);
        EXPECT_GT(Png->Count([](const uint8_t* P) {
            return P[0] > P[2] + 30 && P[1] > P[2] + 10 && P[0] < 200 && P[0] > P[1];
        }),
                  20);
    }
    EXPECT_EQ(FilesIn(Dir.Path()).size(), 4u) << "only the scene, its copy, the texture and the thumbnail";
}

TEST(QrnthumbTest, FilesThatAreNotScenesOrAreHostileGiveNoThumbnailAndLeaveNothing) {
    testsupport::TTempDir Dir("qrnthumb");
    demoscene::WriteDemoScene(Dir.File("demo.qrn"));
    std::vector<fs::path> Bad;
    {
        std::ofstream(Dir.File("notes.qrn")) << "not a scene\n";
        Bad.push_back(Dir.File("notes.qrn"));
        std::ifstream In(Dir.File("demo.qrn"), std::ios::binary);
        std::string Bytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
        std::ofstream(Dir.File("truncated.qrn"), std::ios::binary) << Bytes.substr(0, Bytes.size() / 2);
        Bad.push_back(Dir.File("truncated.qrn"));
        std::ofstream(Dir.File("empty.qrn"));
        Bad.push_back(Dir.File("empty.qrn"));
        Bad.push_back(Dir.File("missing.qrn"));
        Bad.push_back(Dir.Path()); // a folder
    }
    // The corpus of files that once broke the loader or the start-up: each
    // gives a thumbnail or a refusal, never a crash, a hang or a blow-up.
    std::vector<fs::path> Corpus;
    for (const char* Folder : {"loader", "startup", "texture"})
        for (const fs::path& File : FilesIn(fs::path(FUZZ_REGRESSION_DIR) / Folder))
            Corpus.push_back(File);
    ASSERT_FALSE(Corpus.empty());

    const fs::path Out = Dir.Path() / "out" / "thumb.png";
    fs::create_directory(Out.parent_path());
    for (const fs::path& File : Bad) {
        SCOPED_TRACE(File.string());
        const testsupport::TRun Run = Thumb({File.string(), Out.string()});
        EXPECT_EQ(Run.ExitCode, 1) << Run.Error;
        EXPECT_EQ(Run.Error.rfind("qrnthumb: cannot draw \"" + File.string() + "\": ", 0), 0u) << Run.Error;
        EXPECT_EQ(Run.Error.find('\n'), Run.Error.size() - 1) << "one line: " << Run.Error;
        EXPECT_TRUE(FilesIn(Out.parent_path()).empty());
    }
    for (const fs::path& File : Corpus) {
        SCOPED_TRACE(File.string());
        const testsupport::TRun Run = Thumb({"-s", "64", File.string(), Out.string()});
        EXPECT_TRUE(Run.ExitCode == 0 || Run.ExitCode == 1) << Run.ExitCode << " " << Run.Error;
        if (Run.ExitCode == 0) {
            EXPECT_TRUE(ReadPng(Out));
        } else {
            EXPECT_NE(Run.Error.find("cannot draw"), std::string::npos) << Run.Error;
            EXPECT_EQ(Run.Error.find("the drawing failed"), std::string::npos)
                << "the child crashed: " << Run.Error;
        }
        fs::remove(Out);
        EXPECT_TRUE(FilesIn(Out.parent_path()).empty());
    }
}

TEST(QrnthumbTest, TheChildsLimitsEndADrawingThatTakesTooLongOrTooMuch) {
    testsupport::TTempDir Dir("qrnthumb");
    demoscene::WriteDemoScene(Dir.File("demo.qrn"));
    struct TCase {
        const char* Name;
        qrnthumb::TLimits Limits;
        const char* Said;
    };
    const TCase Cases[] = {
        {"time", {uint64_t{1} << 30, 0.001}, "took longer than"},
        // Too little address space even to start OpenGL.
        {"memory", {uint64_t{16} << 20, 10}, "16 MiB"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        try {
            qrnthumb::ThumbnailIsolated(Dir.File("demo.qrn"), 64, C.Limits);
            ADD_FAILURE() << "drawn within the limits";
        } catch (const qrnthumb::EThumbnailError& E) {
            EXPECT_NE(std::string(E.what()).find(C.Said), std::string::npos) << E.what();
        }
    }
    // And within the default limits it is drawn, the size asked for.
    const qrnthumb::TPicture Picture = qrnthumb::ThumbnailIsolated(Dir.File("demo.qrn"), 64);
    EXPECT_EQ(Picture.Width, 64);
    EXPECT_EQ(Picture.Height, 53);
    EXPECT_EQ(Picture.Rgba.size(), 64u * 53 * 4);
}

TEST(QrnthumbTest, AMistypedCommandLineIsAUsageError) {
    for (const std::vector<std::string>& Args :
         std::vector<std::vector<std::string>>{{},
                                               {"a.qrn"},
                                               {"a.qrn", "b.png", "c"},
                                               {"-s", "8", "a.qrn", "b.png"},
                                               {"-s"},
                                               {"--no-such", "a", "b"}}) {
        const testsupport::TRun Run = Thumb(Args);
        EXPECT_EQ(Run.ExitCode, 2) << Run.Error;
        EXPECT_NE(Run.Error.find("Usage: qrnthumb "), std::string::npos) << Run.Error;
    }
}
