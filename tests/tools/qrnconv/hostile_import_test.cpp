// SPDX-License-Identifier: MIT
// Small hand-made models that point the import library at files outside
// their folder, at pipes and devices, or ask it for far more than their
// bytes: each fails at once with a clear message, writes nothing and reads
// nothing it should not.

#include "ConvTestSupport.h"

#include "tools/qrnconv/IsolatedImport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sys/stat.h>

using namespace convtest;

namespace {

// A glTF whose one buffer is the file Uri: three float positions.
std::string GltfWithBuffer(const std::string& Uri) {
    return R"({"asset":{"version":"2.0"},"buffers":[{"uri":")" + Uri +
           R"(","byteLength":36}],"bufferViews":[{"buffer":0,"byteLength":36}],)"
           R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3",)"
           R"("min":[0,0,0],"max":[1e9,1e9,1e9]}],"meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],)"
           R"("nodes":[{"mesh":0}],"scenes":[{"nodes":[0]}],"scene":0})";
}

double SecondsSince(std::chrono::steady_clock::time_point T0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - T0).count();
}

} // namespace

// Every file the library opens follows the texture rule: a regular file in
// the model's folder. The model itself must be a regular file before
// anything reads it.
TEST(QrnConvHostileImport, FilesOutsideTheModelsFolderPipesAndDevicesAreNotRead) {
    struct TCase {
        const char* Name;
        std::string Model; // in the folder "m"
        std::string Text;  // the model file; empty: Prepare makes it
        const char* Says;
    };
    const TCase Cases[] = {
        {"a buffer in another folder", "out.gltf", GltfWithBuffer("../other/notes.txt"),
         "not a regular file inside the model's folder"},
        {"a buffer by absolute path", "abs.gltf", GltfWithBuffer("ABSOLUTE"), "notes.txt"},
        {"a buffer that is a device", "zero.gltf", GltfWithBuffer("/dev/zero"), "/dev/zero"},
        {"a buffer that is a pipe", "pipe.gltf", GltfWithBuffer("pipe.bin"), "pipe.bin"},
        {"a model that is a link to a device", "zero.obj", "", "not a regular file"},
        {"a model that is a pipe", "pipe.gltf.glb", "", "not a regular file"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TScratch S;
        fs::create_directories(S / "m");
        fs::create_directories(S / "other");
        // 36 bytes of text that would become three vertices.
        WriteText(S / "other" / "notes.txt", "somebody's private notes, 36 bytes.");
        ASSERT_EQ(::mkfifo((S / "m" / "pipe.bin").c_str(), 0600), 0);
        std::string Text = C.Text;
        const size_t At = Text.find("ABSOLUTE");
        if (At != std::string::npos) Text.replace(At, 8, (S / "other" / "notes.txt").string());
        const fs::path Model = S / "m" / C.Model;
        if (!Text.empty())
            WriteText(Model, Text);
        else if (C.Model == "zero.obj")
            fs::create_symlink("/dev/zero", Model);
        else
            ASSERT_EQ(::mkfifo(Model.c_str(), 0600), 0);
        const auto T0 = std::chrono::steady_clock::now();
        const TRun Run = Conv({Model.string(), (S / "out.qrn").string()});
        EXPECT_LT(SecondsSince(T0), 30); // no hang on the pipe, no endless read
        EXPECT_EQ(Run.ExitCode, 1);
        EXPECT_NE(Run.Error.find(C.Says), std::string::npos) << Run.Error;
        EXPECT_FALSE(fs::exists(S / "out.qrn"));
    }
}

// A 17-byte NFF asks the library for a sphere of 8 levels of tessellation:
// millions of triangles it builds in gigabytes. The import's memory is
// bounded by its input's size (512 MiB for so small a file) and the failure
// says which limit and the option that raises it.
TEST(QrnConvHostileImport, ATinyFileTheLibraryInflatesStopsAtItsInputsBound) {
    if (!qrnconv::MemoryLimitApplies())
        GTEST_SKIP() << "this build runs under a sanitizer, which cannot run under a memory limit";
    TScratch S;
    WriteText(S / "ball.nff", "tess 8\ns 0 0 0 1\n");
    const TRun Run = Conv({(S / "ball.nff").string(), (S / "out.qrn").string()});
    EXPECT_EQ(Run.ExitCode, 1);
    EXPECT_NE(Run.Error.find("--max-memory"), std::string::npos) << Run.Error;
    EXPECT_FALSE(fs::exists(S / "out.qrn"));
}

TEST(QrnConvHostileImport, TheLimitsGrowWithTheInputAndTheOptionsReplaceThem) {
    using namespace qrnconv;
    const TReadLimits ByInput;
    EXPECT_EQ(MemoryFor(17, ByInput), kMemoryFloor);
    EXPECT_EQ(MemoryFor(uint64_t{100} << 20, ByInput), uint64_t{6400} << 20);
    EXPECT_EQ(MemoryFor(uint64_t{1} << 40, ByInput), kMemoryCeiling);
    EXPECT_EQ(SecondsFor(17, ByInput), kSecondsFloor);
    EXPECT_EQ(SecondsFor(uint64_t{50} << 20, ByInput), 250);
    EXPECT_EQ(SecondsFor(uint64_t{1} << 40, ByInput), kSecondsCeiling);
    const TReadLimits Given{uint64_t{16} << 30, 3600.0};
    EXPECT_EQ(MemoryFor(17, Given), uint64_t{16} << 30);
    EXPECT_EQ(SecondsFor(17, Given), 3600);
}
