// SPDX-License-Identifier: MIT
// A model the import library cannot survive never takes qrnconv down with
// it: node trees deeper than the limit are refused before the library reads
// them, and a crash, a blow-up or a hang inside the library's read becomes
// one clear error, exit status 1, nothing written.

#include "ConvTestSupport.h"

#include "tools/qrnconv/IsolatedImport.h"
#include "tools/qrnconv/Summary.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <functional>

using namespace convtest;

namespace {

// A glTF file of one triangle at the end of a chain of Depth nested nodes.
void WriteChainGltf(const fs::path& Path, int Depth) {
    TGltfModel M;
    TGltfMesh Triangle;
    Triangle.Name = "T";
    Triangle.Positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    Triangle.Indices = {0, 1, 2};
    M.Meshes = {Triangle};
    for (int I = 0; I < Depth; ++I)
        M.Nodes.emplace_back("N" + std::to_string(I), I + 1 == Depth ? 0 : -1, std::array<float, 3>{0, 0, 0},
                             std::array<float, 4>{0, 0, 0, 1}, std::array<float, 3>{1, 1, 1},
                             I + 1 == Depth ? std::vector<int>{} : std::vector<int>{I + 1});
    WriteGltf(Path, M);
}

// A COLLADA file of Depth nested nodes: the library's recursive walk of it
// exhausts the stack.
void WriteDeepCollada(const fs::path& Path, int Depth) {
    std::string Text =
        "<?xml version=\"1.0\"?>\n<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" "
        "version=\"1.4.1\"><library_visual_scenes><visual_scene id=\"S\">";
    for (int I = 0; I < Depth; ++I)
        Text += "<node>";
    for (int I = 0; I < Depth; ++I)
        Text += "</node>";
    Text +=
        "</visual_scene></library_visual_scenes><scene><instance_visual_scene url=\"#S\"/></scene></COLLADA>";
    WriteText(Path, Text);
}

} // namespace

TEST(QrnConvIsolation, ModelsTheLibraryCannotSurviveFailCleanly) {
    struct TCase {
        const char* Name;
        std::function<void(const fs::path&)> Write;
        const char* In;
        const char* Message; // nullptr: it converts
    };
    const TCase Cases[] = {
        {"glTF nodes at the depth limit",
         [](const fs::path& P) { WriteChainGltf(P, qrnconv::kMaxNodeDepth); }, "in.gltf", nullptr},
        {"glTF nodes one past it", [](const fs::path& P) { WriteChainGltf(P, qrnconv::kMaxNodeDepth + 1); },
         "in.gltf", "nest 1001 deep; qrnconv reads at most 1000 levels"},
        {"glTF nodes 20,000 deep", [](const fs::path& P) { WriteChainGltf(P, 20000); }, "in.gltf",
         "nest 20000 deep"},
        {"COLLADA nodes 30,000 deep", [](const fs::path& P) { WriteDeepCollada(P, 30000); }, "in.dae",
         "the import library failed on it"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TScratch S;
        C.Write(S / C.In);
        WriteText(S / "out.qrn", "the previous scene");
        const TRun Run = Conv({(S / C.In).string(), (S / "out.qrn").string()});
        if (!C.Message) {
            EXPECT_EQ(Run.ExitCode, 0) << Run.Error;
            EXPECT_EQ(Report(S / "out.qrn")["meshObjects"].size(), 1u);
            continue;
        }
        EXPECT_EQ(Run.ExitCode, 1);
        EXPECT_EQ(std::count(Run.Error.begin(), Run.Error.end(), '\n'), 1) << Run.Error;
        EXPECT_NE(Run.Error.find(C.Message), std::string::npos) << Run.Error;
        EXPECT_EQ(ReadText(S / "out.qrn"), "the previous scene");
        EXPECT_EQ(S.Names(), (std::vector<std::string>{C.In, "out.qrn"}));
    }
}

// The time limit the child runs under ends an import that passes it with a
// message naming it; within it the result comes back whole.
TEST(QrnConvIsolation, TheTimeLimitEndsTheImportWithAMessage) {
    TScratch S;
    WriteChainGltf(S / "in.gltf", 3);
    const auto Message = [&](const qrnconv::TReadLimits& Limits) {
        try {
            qrnconv::ImportIsolated(S / "in.gltf", S / "out.qrn", {}, Limits);
        } catch (const qrnconv::TConvError& E) {
            return std::string(E.what());
        }
        return std::string("no error");
    };
    EXPECT_NE(Message({uint64_t{8} << 30, 0}).find("took longer than 0 s and was stopped"),
              std::string::npos);
    const qrnconv::TImportOutput Fine = qrnconv::ImportIsolated(S / "in.gltf", S / "out.qrn", {});
    EXPECT_EQ(Fine.Summary.Triangles, 1);
    EXPECT_GT(Fine.Bytes.size(), 0u);
}
