// SPDX-License-Identifier: MIT
// qrndemo writes the files it was asked for and nothing else: not through a
// symbolic link of the scene's or the texture's name, and never its texture
// over its own scene. Its command line: what it takes and what it refuses.
// The demo scene keeps its boxes on the ground in ODE's bouncy world.

#include "tests/support/ProgramRun.h"
#include "tests/support/TempDir.h"
#include "tools/demoscene/DemoScene.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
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
    // Either name is a folder: neither file is moved in place (the scene was
    // replaced before its texture failed).
    for (const char* Folder : {"scene.qrn", "qrndemo_crate.png"}) {
        SCOPED_TRACE(Folder);
        testsupport::TTempDir Dir("qrndemo");
        for (const char* Name : {"scene.qrn", "qrndemo_crate.png"}) {
            if (std::string(Name) == Folder)
                fs::create_directory(Dir.File(Name));
            else
                WriteText(Dir.File(Name), "old");
        }
        EXPECT_EQ(RunQrndemo("'" + Dir.File("scene.qrn") + "'"), 1);
        for (const char* Name : {"scene.qrn", "qrndemo_crate.png"}) {
            if (std::string(Name) == Folder) {
                EXPECT_TRUE(fs::is_directory(Dir.File(Name)));
            } else {
                std::ifstream In(Dir.File(Name));
                EXPECT_EQ(std::string(std::istreambuf_iterator<char>(In), {}), "old");
            }
        }
        EXPECT_EQ(Entries(Dir.Path()), (std::vector<fs::path>{"qrndemo_crate.png", "scene.qrn"}));
    }
}

TEST(Qrndemo, TheCommandLineTakesPilesFromZeroTo100000AndRefusesTheRestWithTheUsage) {
    testsupport::TTempDir Dir("qrndemo");
    const std::string Scene = Dir.File("scene.qrn");
    const struct {
        std::vector<std::string> Args;
        int ExitCode;
        const char* Error; // the first line on standard error; nullptr: none
        int Pile;          // the pile written; -1 the demo scene, -2 nothing, -3 a scene not compared
    } Cases[] = {
        {{Scene}, 0, nullptr, -1},
        {{"--pile", "0", Scene}, 0, nullptr, 0},
        {{"--pile", "100000", Scene}, 0, nullptr, -3}, // 15 MB: its size only
        {{"--pile"}, 2, "qrndemo: --pile needs a value", -2},
        {{"--pile", "-1", Scene}, 2, "qrndemo: --pile needs a whole number from 0 to 100000", -2},
        {{"--pile", "100001", Scene}, 2, "qrndemo: --pile needs a whole number from 0 to 100000", -2},
        {{"--pile", "1.5", Scene}, 2, "qrndemo: --pile needs a whole number from 0 to 100000", -2},
        {{"--pile", "", Scene}, 2, "qrndemo: --pile needs a whole number from 0 to 100000", -2},
        {{"--pile", "ten", Scene}, 2, "qrndemo: --pile needs a whole number from 0 to 100000", -2},
        {{"--frobnicate", Scene}, 2, "qrndemo: unknown option --frobnicate", -2},
        {{Scene, Dir.File("other.qrn")}, 2, "qrndemo: only one FILE may be given", -2},
        // Options may follow FILE.
        {{Scene, "--pile", "3"}, 0, nullptr, 3},
        {{Scene, "--pile"}, 2, "qrndemo: --pile needs a value", -2},
        {{Dir.File("no/such/folder/scene.qrn")}, 1, "qrndemo: ", -2},
    };
    for (const auto& C : Cases) {
        std::string Joined;
        for (const std::string& A : C.Args)
            Joined += "'" + A + "' ";
        SCOPED_TRACE(Joined);
        fs::remove(Scene);
        fs::remove(Dir.File(demoscene::kTextureFileName));
        const testsupport::TRun Run = testsupport::RunProgramArgs(QRNDEMO_PATH, C.Args);
        EXPECT_EQ(Run.ExitCode, C.ExitCode);
        EXPECT_EQ(Run.Output, "");
        if (C.Error) {
            EXPECT_EQ(Run.Error.rfind(C.Error, 0), 0u) << Run.Error;
            // A usage error shows the usage after its one line.
            EXPECT_EQ(Run.Error.find("\nUsage: qrndemo [--pile N] [FILE]\n") != std::string::npos,
                      C.ExitCode == 2)
                << Run.Error;
        } else {
            EXPECT_EQ(Run.Error, "");
        }
        if (C.Pile == -2) {
            EXPECT_EQ(Entries(Dir.Path()), std::vector<fs::path>{});
            continue;
        }
        if (C.Pile == -3)
            EXPECT_GT(fs::file_size(Scene), 100000u * 57); // a body record for each box at least
        else
            EXPECT_EQ(ReadAll(Scene), C.Pile < 0 ? demoscene::BuildDemoScene().Build()
                                                 : demoscene::BuildPileScene(C.Pile).Build());
        EXPECT_EQ(ReadAll(Dir.File(demoscene::kTextureFileName)), demoscene::CrateTexturePng());
    }

    // --help and -h print the usage on standard output and nothing else.
    for (const char* Help : {"--help", "-h"}) {
        const testsupport::TRun Run = testsupport::RunProgramArgs(QRNDEMO_PATH, {Help});
        EXPECT_EQ(Run.ExitCode, 0) << Help;
        EXPECT_EQ(Run.Output.rfind("Usage: qrndemo [--pile N] [FILE]\n", 0), 0u) << Run.Output;
        EXPECT_EQ(Run.Error, "") << Help;
    }
}

// ODE's world bounces (restitution 0.8 under gravity 0.55): boxes dropped
// from high up, or started inside one another, hop far and off the 40 x 40
// ground, where they fall for ever. After 4,000 steps (80 s of engine time)
// every box of the demo scene lies on the ground, at rest.
TEST(Qrndemo, TheDemoSceneKeepsItsBoxesOnTheGroundInODE) {
    const testsupport::TTempDir Dir("qrndemo_test");
    const std::string Scene = Dir.File("ode_world_01.qrn");
    demoscene::WriteDemoScene(Scene);
    const auto Run = [&](int Steps) {
        const testsupport::TRun R = testsupport::RunProgram(
            QRNSIM_PATH, "--engine ode --json --steps " + std::to_string(Steps) + " '" + Scene + "'");
        EXPECT_EQ(R.ExitCode, 0) << R.Output;
        return nlohmann::json::parse(R.Output)["boxes"];
    };
    const nlohmann::json Settled = Run(3999), Later = Run(4099);
    ASSERT_EQ(Settled.size(), 37u);
    for (size_t K = 1; K < Settled.size(); ++K) {
        SCOPED_TRACE("box " + std::to_string(K));
        const nlohmann::json& M = Settled[K]["matrix"];
        const float X = M[12].get<float>(), Y = M[13].get<float>(), Z = M[14].get<float>();
        EXPECT_GT(Z, 0.5f); // above the ground's top face
        EXPECT_LT(std::fabs(X), 20.0f);
        EXPECT_LT(std::fabs(Y), 20.0f);
        // At rest: a hundred steps later it is where it was.
        for (int C = 12; C < 15; ++C)
            EXPECT_NEAR(Later[K]["matrix"][static_cast<size_t>(C)].get<float>(),
                        M[static_cast<size_t>(C)].get<float>(), 1e-3f);
    }
}
