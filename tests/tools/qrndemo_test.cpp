// qrndemo writes the files it was asked for and nothing else: not through a
// symbolic link of the scene's or the texture's name, and never its texture
// over its own scene.

#include "tests/support/ProgramRun.h"
#include "tests/support/TempDir.h"
#include "tools/demoscene/DemoScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> ReadAll(const fs::path& Path) {
    std::ifstream In(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
}

void WriteText(const fs::path& Path, const std::string& Text) {
    std::ofstream(Path, std::ios::binary) << Text;
}

int RunQrndemo(const std::string& Arguments) {
    return testsupport::RunProgram(QRNDEMO_PATH, Arguments).ExitCode;
}

std::vector<fs::path> Entries(const fs::path& Folder) {
    std::vector<fs::path> Out;
    for (const auto& E : fs::directory_iterator(Folder))
        Out.push_back(E.path().filename());
    std::sort(Out.begin(), Out.end());
    return Out;
}

} // namespace

TEST(Qrndemo, WritesTheSceneAndItsTextureAndNothingElse) {
    testsupport::TTempDir Dir("qrndemo");
    ASSERT_EQ(RunQrndemo("'" + Dir.File("scene.qrn") + "'"), 0);
    EXPECT_EQ(ReadAll(Dir.File("scene.qrn")), demoscene::BuildDemoScene().Build());
    EXPECT_EQ(ReadAll(Dir.File("qrndemo_crate.png")), demoscene::CrateTexturePng());
    EXPECT_EQ(Entries(Dir.Path()), (std::vector<fs::path>{"qrndemo_crate.png", "scene.qrn"}));
}

TEST(Qrndemo, SymbolicLinksAreReplacedNotWrittenThrough) {
    testsupport::TTempDir Dir("qrndemo");
    fs::create_directory(Dir.File("out"));
    WriteText(Dir.File("precious.txt"), "kept");
    WriteText(Dir.File("elsewhere.qrn"), "kept too");
    fs::create_symlink(Dir.File("precious.txt"), Dir.File("out/qrndemo_crate.png"));
    fs::create_symlink(Dir.File("elsewhere.qrn"), Dir.File("out/scene.qrn"));
    ASSERT_EQ(RunQrndemo("--pile 3 '" + Dir.File("out/scene.qrn") + "'"), 0);
    std::ifstream Precious(Dir.File("precious.txt")), Elsewhere(Dir.File("elsewhere.qrn"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(Precious), {}), "kept");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(Elsewhere), {}), "kept too");
    for (const char* Name : {"out/scene.qrn", "out/qrndemo_crate.png"})
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(Dir.File(Name)))) << Name;
    EXPECT_EQ(ReadAll(Dir.File("out/scene.qrn")), demoscene::BuildPileScene(3).Build());
    EXPECT_EQ(Entries(Dir.File("out")), (std::vector<fs::path>{"qrndemo_crate.png", "scene.qrn"}));
}

TEST(Qrndemo, ASceneNamedLikeItsTextureIsAUsageErrorAndWritesNothing) {
    testsupport::TTempDir Dir("qrndemo");
    WriteText(Dir.File("qrndemo_crate.png"), "an image of the user's");
    for (const std::string& Name : {std::string("qrndemo_crate.png"), std::string("./qrndemo_crate.png")}) {
        EXPECT_EQ(RunQrndemo("'" + Dir.File(Name) + "'"), 2) << Name;
        EXPECT_EQ(RunQrndemo("--pile 1 '" + Dir.File(Name) + "'"), 2) << Name;
    }
    std::ifstream In(Dir.File("qrndemo_crate.png"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(In), {}), "an image of the user's");
    EXPECT_EQ(Entries(Dir.Path()), (std::vector<fs::path>{"qrndemo_crate.png"}));
}

TEST(Qrndemo, AFailedWriteChangesNeitherFile) {
    // The scene's name is a folder: moving the scene in place fails, and the
    // texture beside it, written first under a temporary name, is not moved.
    testsupport::TTempDir Dir("qrndemo");
    fs::create_directory(Dir.File("scene.qrn"));
    WriteText(Dir.File("qrndemo_crate.png"), "old");
    EXPECT_EQ(RunQrndemo("'" + Dir.File("scene.qrn") + "'"), 1);
    std::ifstream In(Dir.File("qrndemo_crate.png"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(In), {}), "old");
    EXPECT_EQ(Entries(Dir.Path()), (std::vector<fs::path>{"qrndemo_crate.png", "scene.qrn"}));
}
