// SPDX-License-Identifier: MIT
// qrnsim --engine newton: the demo scene run through the Newton back-end to
// rest, and the same report as for ODE.

#include "tests/app/newton/NewtonTestSupport.h"
#include "tests/support/TempDir.h"
#include "tools/demoscene/DemoScene.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

using namespace newtontest;
using Json = nlohmann::json;
using testing::HasSubstr;

namespace {

TRun RunQrnsim(const std::string& Arguments) {
    return RunProgram(QRNSIM_PATH, Arguments);
}

// The demo scene in a temporary folder (with its texture), removed after.
class TDemoScene {
  public:
    TDemoScene() { demoscene::WriteDemoScene(Name()); }
    std::string Name() const { return FDir.File("ode_world_01.qrn"); }

  private:
    testsupport::TTempDir FDir{"tumbler-demo"};
};

// The ground slab of the demo scene: 40 x 40 x 1 with its top face at z = 0.5.
constexpr float kGroundTop = 0.5f;
constexpr float kGroundHalfSide = 20;

} // namespace

TEST(QrnsimNewton, TheDemoSceneFallsAndComesToRestOnTheGround) {
    const TDemoScene Scene;
    const TRun First = RunQrnsim("--engine newton --json '" + Scene.Name() + "'");
    const TRun Rest = RunQrnsim("--engine newton --json --steps 1400 '" + Scene.Name() + "'");
    const TRun Later = RunQrnsim("--engine newton --json --steps 1500 '" + Scene.Name() + "'");
    for (const TRun* Run : {&First, &Rest, &Later}) {
        ASSERT_EQ(Run->ExitCode, 0) << Run->Output;
        // No number is NaN or infinite (they would be written as strings).
        EXPECT_THAT(Run->Output, testing::Not(HasSubstr("\"NaN\"")));
        EXPECT_THAT(Run->Output, testing::Not(HasSubstr("Infinity")));
    }
    const Json Out = Json::parse(Rest.Output);
    EXPECT_EQ(Out["engine"], "newton");
    EXPECT_EQ(Out["steps"], 1401);
    EXPECT_NEAR(Out["simTime"].get<double>(), 1401 * 0.005, 1e-9);
    const auto Start = RawMatrices(First.Output), End = RawMatrices(Rest.Output),
               Then = RawMatrices(Later.Output);
    ASSERT_EQ(Out["boxes"].size(), 37u);
    ASSERT_EQ(End.size(), 37u);
    ASSERT_EQ(Then.size(), 37u);
    ASSERT_EQ(Start.size(), 37u);
    EXPECT_EQ(Out["boxes"][0]["body"], 0);
    // The World box never moves.
    EXPECT_EQ(End[0], Start[0]);
    EXPECT_EQ(Then[0], Start[0]);
    int Fell = 0;
    for (size_t K = 1; K < End.size(); ++K) {
        SCOPED_TRACE("box " + std::to_string(K));
        Fell += End[K].size() == 16 && End[K][14] < Start[K][14] - 0.1f;
        const std::vector<float>& M = End[K];
        ASSERT_EQ(M.size(), 16u);
        for (float V : M)
            ASSERT_TRUE(std::isfinite(V));
        // Above the ground's top face and over the ground: nothing fell off
        // or sank in.
        EXPECT_GT(M[14], kGroundTop);
        EXPECT_LT(std::fabs(M[12]), kGroundHalfSide);
        EXPECT_LT(std::fabs(M[13]), kGroundHalfSide);
        // It rose nowhere (some start on the ground), and stays where it
        // came to rest.
        EXPECT_LT(M[14], Start[K][14] + 1e-3f);
        for (size_t I = 0; I < 16; ++I)
            EXPECT_NEAR(Then[K][I], M[I], 1e-3) << "element " << I;
    }
    // The stacks and the boxes dropped from above came down.
    EXPECT_GT(Fell, 10);
}

TEST(QrnsimNewton, PrintsTheSameReportAsForODEAndRefusesWhatTheEngineCannotTake) {
    const TTempFile File(BuildScene({{{"World"}, {"Box", {0, 0, 3}}}, {{0, {10, 10, 1}}, {1}}}));
    const TRun Table = RunQrnsim("--engine newton --steps 2 '" + File.Name() + "'");
    EXPECT_EQ(Table.ExitCode, 0);
    EXPECT_THAT(Table.Output,
                HasSubstr("engine newton, steps 3, simTime 0.015\nbodys 2, geoms 2, joints 0\n"));
    EXPECT_THAT(
        Table.Output,
        HasSubstr("box 0: body 0, geom 0, mesh none\n    1 0 0 0\n    0 1 0 0\n    0 0 1 0\n    0 0 0 1\n"));

    const TTempFile Negative(BuildScene({{{"Box", {0, 0, 3}, {1, 1, 1}, {0, 0, 0, 1}, -2}}, {{0}}}));
    const TRun Refused = RunQrnsim("--engine newton --json '" + Negative.Name() + "'");
    EXPECT_EQ(Refused.ExitCode, 1);
    const Json Out = Json::parse(Refused.Output);
    EXPECT_EQ(Out["ok"], false);
    EXPECT_THAT(Out["error"].get<std::string>(), HasSubstr("Body 0 \"Box\" cannot be simulated: Mass -2"));
}

// A tower of 20 unit boxes standing exactly on one another on the ground
// stands for 5,000 steps (it used to collapse within 400).
TEST(QrnsimNewton, ATowerOfTwentyBoxesStands) {
    TSceneSpec Spec({{"World", {0, 0, 0}, {40, 40, 1}, {0, 0, 0, 1}, 0}}, {{0, {40, 40, 1}}});
    for (int I = 0; I < 20; ++I) {
        Spec.Bodies.push_back({"Box", {0, 0, kGroundTop + 0.5f + static_cast<float>(I)}});
        Spec.Geoms.push_back({I + 1});
    }
    const TTempFile File(BuildScene(Spec));
    const TRun Run = RunQrnsim("--engine newton --json --steps 5000 '" + File.Name() + "'");
    ASSERT_EQ(Run.ExitCode, 0) << Run.Output;
    const auto End = RawMatrices(Run.Output);
    ASSERT_EQ(End.size(), 21u);
    const std::vector<float>& Top = End.back();
    ASSERT_EQ(Top.size(), 16u);
    EXPECT_LT(std::hypot(Top[12], Top[13], Top[14] - (kGroundTop + 19.5f)), 0.5f);
}
