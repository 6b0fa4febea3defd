// SPDX-License-Identifier: MIT
// What qrnconv writes beside its output (images, a glTF buffer, an OBJ
// material file) never replaces a file the user did not name, unless
// --force; a conversion that fails leaves every file as it was.

#include "ConvTestSupport.h"

#include "tools/demoscene/DemoScene.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/resource.h>

using namespace convtest;

TEST(QrnConvOutput, CompanionFilesReplaceNothingUnasked) {
    struct TCase {
        const char* Name;
        const char* In;    // made by Prepare
        const char* Out;   // the output the user names
        const char* Taken; // a companion's name, holding something else
        bool Refused;      // without --force
    };
    const auto Prepare = [](const TScratch& S) {
        demoscene::WriteDemoScene((S / "demo.qrn").string());
        TGltfModel M;
        M.Materials = {{"Crate", {1, 1, 1, 1}, "", demoscene::CrateTexturePng(8)}};
        M.Meshes = {CubeMesh("Box", {1, 1, 1}, {0, 0, 0}, 0)};
        M.Nodes = {{"Box", 0}};
        WriteGltf(S / "crate.gltf", M);
    };
    const TCase Cases[] = {
        {"the OBJ material file", "demo.qrn", "out.obj", "out.mtl", true},
        {"the glTF buffer", "demo.qrn", "out.gltf", "out.bin", true},
        {"an embedded image of an import", "crate.gltf", "out.qrn", "out_texture0.png", true},
        {"an image beside a .gltf gets another name", "demo.qrn", "out.gltf", "out_image0.png", false},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TScratch S;
        Prepare(S);
        WriteText(S / C.Taken, "somebody's file");
        const std::vector<std::string> Before = S.Names();
        const TRun Run = Conv({(S / C.In).string(), (S / C.Out).string()});
        EXPECT_EQ(ReadText(S / C.Taken), "somebody's file");
        if (!C.Refused) {
            EXPECT_EQ(Run.ExitCode, 0) << Run.Error;
            EXPECT_TRUE(fs::exists(S / "out_image1.png"));
            continue;
        }
        EXPECT_EQ(Run.ExitCode, 1);
        EXPECT_NE(Run.Error.find(std::string("\"") + (S / C.Taken).string() + "\" exists and was not named"),
                  std::string::npos)
            << Run.Error;
        EXPECT_NE(Run.Error.find("--force"), std::string::npos) << Run.Error;
        EXPECT_EQ(S.Names(), Before);
        // A file that holds what would be written is no obstacle; --force
        // replaces one that holds something else.
        const TRun Forced = Conv({(S / C.In).string(), (S / C.Out).string(), "--force"});
        ASSERT_EQ(Forced.ExitCode, 0) << Forced.Error;
        EXPECT_NE(ReadText(S / C.Taken), "somebody's file");
        const TRun Again = Conv({(S / C.In).string(), (S / C.Out).string()});
        EXPECT_EQ(Again.ExitCode, 0) << Again.Error;
    }
}

// An output that cannot be put in place (its name is a folder) fails before
// any companion moves: every file stays as it was.
TEST(QrnConvOutput, AFailedConversionChangesNoFile) {
    for (const char* Out : {"out.qrn", "out.gltf", "out.obj"}) {
        SCOPED_TRACE(Out);
        TScratch S;
        demoscene::WriteDemoScene((S / "demo.qrn").string());
        TGltfModel M;
        M.Materials = {{"Crate", {1, 1, 1, 1}, "", demoscene::CrateTexturePng(8)}};
        M.Meshes = {CubeMesh("Box", {1, 1, 1}, {0, 0, 0}, 0)};
        M.Nodes = {{"Box", 0}};
        WriteGltf(S / "crate.gltf", M);
        fs::create_directory(S / Out);
        for (const char* Companion : {"out_texture0.png", "out.bin", "out.mtl"})
            WriteText(S / Companion, "kept");
        const std::vector<std::string> Before = S.Names();
        const std::string In = std::string(Out) == "out.qrn" ? "crate.gltf" : "demo.qrn";
        const TRun Run = Conv({(S / In).string(), (S / Out).string(), "--force"});
        EXPECT_EQ(Run.ExitCode, 1);
        EXPECT_NE(Run.Error.find("it is a folder"), std::string::npos) << Run.Error;
        EXPECT_EQ(S.Names(), Before);
        for (const char* Companion : {"out_texture0.png", "out.bin", "out.mtl"})
            EXPECT_EQ(ReadText(S / Companion), "kept");
    }
}

// A full disk (here the kernel's file size limit, which fails a write the
// same way) fails every export with a message; the export library's own
// writers do not check their writes, so each format is tried. The file that
// was there stays, and nothing is left beside it.
TEST(QrnConvOutput, AFullDiskFailsEveryFormatAndKeepsTheOldFile) {
    TScratch S;
    demoscene::WriteDemoScene((S / "demo.qrn").string());
    for (const char* Out :
         {"out.obj", "out.stl", "out.ply", "out.dae", "out.x", "out.3ds", "out.fbx", "out.glb"}) {
        SCOPED_TRACE(Out);
        WriteText(S / Out, "the previous file");
        const std::vector<std::string> Before = S.Names();
        TRun Run;
        {
            rlimit Old{};
            ::getrlimit(RLIMIT_FSIZE, &Old);
            const sighandler_t OldHandler = ::signal(SIGXFSZ, SIG_IGN);
            rlimit Small = Old;
            Small.rlim_cur = 4096;
            ::setrlimit(RLIMIT_FSIZE, &Small);
            Run = Conv({(S / "demo.qrn").string(), (S / Out).string(), "--force"});
            ::setrlimit(RLIMIT_FSIZE, &Old);
            ::signal(SIGXFSZ, OldHandler);
        }
        EXPECT_EQ(Run.ExitCode, 1) << Run.Output;
        EXPECT_NE(Run.Error.find("cannot write \"" + (S / Out).string() + "\""), std::string::npos)
            << Run.Error;
        EXPECT_EQ(ReadText(S / Out), "the previous file");
        EXPECT_EQ(S.Names(), Before);
    }
}

// The companions an earlier output named (its buffer, its images, its
// material file) go with it: a new output of the same name replaces them,
// and removes those it no longer has. Files it did not name are left alone.
TEST(QrnConvOutput, AReplacedOutputTakesTheCompanionsItNamedAlong) {
    TScratch S;
    const std::string Demo = (S / "demo.qrn").string(), Out = (S / "out.gltf").string();
    demoscene::WriteDemoScene(Demo);
    // Named as an image of out.gltf would be, but by no output.
    WriteText(S / "out_image5.png", "somebody's file");
    const auto Bytes = [&](const char* Name) { return ReadText(S / Name); };

    TRun Run = Conv({Demo, Out});
    ASSERT_EQ(Run.ExitCode, 0) << Run.Error;
    const std::string Buffer = Bytes("out.bin");
    // A bake of the same scene: its buffer replaces the one out.gltf named.
    Run = Conv({Demo, Out, "--physics-bake", "100"});
    ASSERT_EQ(Run.ExitCode, 0) << Run.Error;
    EXPECT_NE(Bytes("out.bin"), Buffer);

    // A changed texture: its image takes the name of the one it replaces,
    // with and without --force; no second image is left beside it.
    const std::string Texture = demoscene::TexturePathFor(Demo);
    for (const int Size : {16, 32}) {
        SCOPED_TRACE(Size);
        const std::vector<uint8_t> Png = demoscene::CrateTexturePng(Size);
        WriteText(Texture, std::string(Png.begin(), Png.end()));
        std::vector<std::string> Args = {Demo, Out};
        if (Size == 32) Args.push_back("--force");
        Run = Conv(Args);
        ASSERT_EQ(Run.ExitCode, 0) << Run.Error;
        EXPECT_EQ(Bytes("out_image0.png"), std::string(Png.begin(), Png.end()));
        EXPECT_FALSE(fs::exists(S / "out_image1.png"));
    }

    // An output without images: the image out.gltf named goes with it.
    TGltfModel Plain;
    Plain.Materials = {{"Red", {1, 0, 0, 1}, "", {}}};
    Plain.Meshes = {CubeMesh("Box", {1, 1, 1}, {0, 0, 0}, 0)};
    Plain.Nodes = {{"Box", 0}};
    WriteGltf(S / "plain.gltf", Plain);
    const std::string PlainQrn = (S / "plain.qrn").string();
    ASSERT_EQ(Conv({(S / "plain.gltf").string(), PlainQrn}).ExitCode, 0);
    Run = Conv({PlainQrn, Out});
    ASSERT_EQ(Run.ExitCode, 0) << Run.Error;
    EXPECT_FALSE(fs::exists(S / "out_image0.png"));
    EXPECT_EQ(Bytes("out_image5.png"), "somebody's file");

    // An OBJ's material file, the same way.
    const std::string Obj = (S / "out.obj").string();
    ASSERT_EQ(Conv({Demo, Obj}).ExitCode, 0);
    const std::string Materials = Bytes("out.mtl");
    Run = Conv({PlainQrn, Obj});
    ASSERT_EQ(Run.ExitCode, 0) << Run.Error;
    EXPECT_NE(Bytes("out.mtl"), Materials);

    // A .gltf that names a file beyond qrnconv's own names leaves it alone.
    WriteText(S / "other.gltf", R"({"asset": {"version": "2.0"}, "buffers": [{"uri": "demo.qrn"}],
                                    "images": [{"uri": "../out_image0.png"}]})");
    WriteText(S / "other_image0.png", "kept");
    Run = Conv({Demo, (S / "other.gltf").string()});
    ASSERT_EQ(Run.ExitCode, 0) << Run.Error;
    EXPECT_TRUE(fs::exists(S / "demo.qrn"));
    EXPECT_EQ(Bytes("other_image0.png"), "kept");
    EXPECT_TRUE(fs::exists(S / "other_image1.png"));
}
