// SPDX-License-Identifier: MIT
// The sandbox without a window or display: commands given as a script or a
// window gives them (files, engines, steps, rays that grab, drag and drop),
// what it tells through its one message channel, the views (poses, overlay),
// and the recorder hook that sees every step however it is taken.

#include "app/BodyRecords.h"
#include "app/Engines.h"
#include "app/VectorMaths.h"
#include "tests/app/AppTestSupport.h"
#include "tools/qrnview/Sandbox.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace tumbler;
using qrnview::TMessage;
using qrnview::TRay;
using qrnview::TSandbox;

namespace {

// A recording that counts the steps it is shown, and can fail.
class TCountingRecorder : public qrnview::TStepRecorder {
  public:
    explicit TCountingRecorder(long long FailAt = -1, bool* Finished = nullptr)
        : FFailAt(FailAt), FFinished(Finished) {}
    void AfterStep() override {
        if (++FSteps == FFailAt) throw std::runtime_error("disk full");
    }
    void Finish() override {
        if (FFinished) *FFinished = true;
    }
    long long Frames() const override { return FSteps + 1; }
    long long Steps() const override { return FSteps; }
    const std::string& FileName() const override { return FName; }

  private:
    long long FSteps = 0, FFailAt;
    bool* FFinished;
    std::string FName = "counted.mp4";
};

// A ray straight down onto the point (X, Y) from high above.
TRay Down(float X, float Y) {
    TRay R;
    R.Origin = {X, Y, 50};
    R.Direction = {0, 0, -1};
    return R;
}

class SandboxTest : public testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        apptest::ResetLoaderGlobals();
        // The World body's ground and two boxes resting on it.
        testsupport::TSceneSpec Spec;
        for (const char* Name : {"ground", "box", "other"})
            Spec.MeshGroups.push_back(testsupport::Triangle(Name));
        Spec.Bodies = {{"World", {0, 0, 0}, {40, 40, 1}},
                       {"Box", {0, 0, 1}, {1, 1, 1}, {0, 0, 0, 1}, 1},
                       {"Other", {6, 0, 1}, {1, 1, 1}, {0, 0, 0, 1}, 1}};
        Spec.Geoms = {{0, {40, 40, 1}, 1, {0}}, {1, {1, 1, 1}, 1, {1}}, {2, {1, 1, 1}, 1, {2}}};
        Dir.Write("scene.qrn", testsupport::BuildScene(Spec));
        Dir.Write("junk.qrn", {'n', 'o', 't', ' ', 'a', ' ', 'q', 'r', 'n'});
        Sandbox.OnMessage = [this](const TMessage& M) { Messages.push_back(M); };
        Sandbox.OnTablesChanged = [this] { ++TablesChanged; };
        ASSERT_TRUE(Sandbox.SetEngine(GetParam()));
        ASSERT_TRUE(Sandbox.Open(File("scene.qrn"))) << Sandbox.LastError();
        ASSERT_TRUE(Sandbox.HasWorld());
    }
    void TearDown() override { apptest::ResetLoaderGlobals(); }

    QString File(const char* Name) const { return QString::fromStdString((Dir.Path() / Name).string()); }
    // The texts of the messages of Kind since the last call, then forgets all.
    std::vector<std::string> Take(TMessage::TKind Kind) {
        std::vector<std::string> Texts;
        for (const TMessage& M : Messages)
            if (M.Kind == Kind) Texts.push_back(M.Text);
        Messages.clear();
        return Texts;
    }

    apptest::TSceneDir Dir;
    TGLCadencer Clock; // never enabled: every step is a command
    TSandbox Sandbox{Clock, Unit1::MakeBackEnd};
    std::vector<TMessage> Messages;
    int TablesChanged = 0;
};

} // namespace

TEST_P(SandboxTest, FilesComeAndAFailedOneKeepsWhatIsShownSayingSoThroughTheChannel) {
    const std::vector<std::string> Loaded = Take(TMessage::TKind::Status);
    ASSERT_FALSE(Loaded.empty());
    EXPECT_NE(Loaded.back().find("Bodys:3 Geoms:3 Joints:0"), std::string::npos) << Loaded.back();
    EXPECT_EQ(TablesChanged, 1);
    ASSERT_EQ(Sandbox.Boxes().size(), 3u);

    const TGLActor* Shown = Sandbox.Model();
    EXPECT_FALSE(Sandbox.Open(File("junk.qrn")));
    const std::vector<std::string> Errors = Take(TMessage::TKind::Error);
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_NE(Errors[0].find("(the previous scene is still shown)"), std::string::npos) << Errors[0];
    EXPECT_EQ(Sandbox.LastError(), Errors[0]);
    EXPECT_EQ(Sandbox.Model(), Shown);
    EXPECT_EQ(Sandbox.Boxes().size(), 3u);
    EXPECT_EQ(GLFileQRN::Bodys.size(), 3u) << "the shown file's tables stay";

    // A new world clears the failure.
    Sandbox.Reset();
    EXPECT_TRUE(Sandbox.LastError().empty());
    Messages.clear();
    EXPECT_TRUE(Sandbox.Reload());
    EXPECT_TRUE(Take(TMessage::TKind::Error).empty());
    EXPECT_EQ(Sandbox.StepCount(), 1);
}

TEST_P(SandboxTest, PosesAreTheWorldsAndStepsGoOnlyByCommandOrClock) {
    for (int I = 0; I < 5; ++I)
        Sandbox.Step();
    EXPECT_EQ(Sandbox.StepCount(), 6);
    const std::vector<TMatrix4f> Poses = Sandbox.Poses();
    ASSERT_EQ(Poses.size(), Sandbox.Boxes().size());
    for (size_t I = 0; I < Poses.size(); ++I)
        EXPECT_EQ(Poses[I], Sandbox.BackEnd()->BoxMatrix(static_cast<int>(I)));
    Sandbox.SetOverlay(qrnview::TOverlay::Collision, true);
    EXPECT_FALSE(Sandbox.Overlay().WireBoxes.empty()) << "the collision boxes drawn at the poses";
}

TEST_P(SandboxTest, RaysGrabDragDropAndTellWhyNot) {
    if (!Sandbox.BackEnd()->CanPush()) GTEST_SKIP() << "this engine cannot push";
    // Nothing under the ray: no grab. The World body's ground: refused,
    // saying why.
    Messages.clear();
    TRay Up;
    Up.Origin = {0, 0, 50};
    Up.Direction = {0, 0, 1};
    EXPECT_FALSE(Sandbox.GrabAt(Up));
    EXPECT_FALSE(Sandbox.GrabAt(Down(15, 15)));
    const std::vector<std::string> Said = Take(TMessage::TKind::Status);
    ASSERT_EQ(Said.size(), 2u);
    EXPECT_EQ(Said[0], "No box under the cursor to grab");
    EXPECT_NE(Said[1].find("\"World\" is static"), std::string::npos) << Said[1];

    // The box, held on its top face, seen from above: the target moves in
    // the plane through the held point facing the camera, here about z = 1.5
    // (the view from above leans a little), and
    // the pull draws the box after it.
    Sandbox.ViewAlongAxis(2, 1);
    ASSERT_TRUE(Sandbox.GrabAt(Down(0.1f, 0.1f)));
    EXPECT_EQ(Sandbox.Grab().Box(), 1);
    EXPECT_NEAR(Sandbox.Grab().Target()[2], 1.5f, 1e-4f);
    Sandbox.DragTo(Down(3, 0));
    const TAffineVector Target = Sandbox.Grab().Target();
    EXPECT_NEAR(Target[0], 3, 0.01);
    EXPECT_NEAR(Target[2], 1.5f, 0.01) << "the target keeps the depth it was grabbed at";
    const float Before = Unit1::TranslationOf(Sandbox.Poses()[1])[0];
    for (int I = 0; I < 50; ++I)
        Sandbox.Step();
    EXPECT_GT(Unit1::TranslationOf(Sandbox.Poses()[1])[0], Before + 0.5f) << "pulled toward the target";
    EXPECT_FALSE(Sandbox.Overlay().Empty()) << "the pull is drawn";
    Sandbox.Release();
    EXPECT_FALSE(Sandbox.Grab().Active());

    // A drop where the ray meets the ground, and one on the box; then Reset
    // takes both away.
    const int Tables = TablesChanged;
    ASSERT_TRUE(Sandbox.Drop(Down(-5, -5)));
    ASSERT_TRUE(Sandbox.Throw(10));
    EXPECT_EQ(Sandbox.AddedBoxes(), 2);
    EXPECT_EQ(TablesChanged, Tables + 2);
    const TAffineVector Dropped = Unit1::TranslationOf(Sandbox.Poses()[3]);
    EXPECT_NEAR(Dropped[0], -5, 1e-4);
    EXPECT_NEAR(Dropped[2], 0.5f + qrnview::kDropHeight, 1e-4) << "above the ground's top face";
    // Both are drawn where they are before any step (the world is paused).
    const TGLDummyCube& Copies = *Sandbox.VisualCopies();
    for (int K = 0; K < 2; ++K) {
        const TAffineVector Drawn = Unit1::TranslationOf(Copies.Children(Copies.Count() - 2 + K).Matrix());
        const TAffineVector Pose = Unit1::TranslationOf(Sandbox.Poses()[static_cast<size_t>(3 + K)]);
        for (size_t A = 0; A < 3; ++A)
            EXPECT_NEAR(Drawn[A], Pose[A], 1e-5) << "box " << 3 + K;
    }
    Sandbox.Reset();
    EXPECT_EQ(Sandbox.AddedBoxes(), 0);
    EXPECT_EQ(Sandbox.Boxes().size(), 3u);
}

TEST_P(SandboxTest, TheRecorderHookSeesEveryStepAndAFailureEndsTheRecordingSayingWhy) {
    bool Finished = false;
    Sandbox.StartRecording(std::make_unique<TCountingRecorder>(-1, &Finished));
    for (int I = 0; I < 4; ++I)
        Sandbox.Step();
    ASSERT_NE(Sandbox.Recording(), nullptr);
    EXPECT_EQ(Sandbox.Recording()->Steps(), 4);
    Messages.clear();
    const std::unique_ptr<qrnview::TStepRecorder> Done = Sandbox.StopRecording();
    EXPECT_TRUE(Finished);
    EXPECT_EQ(Done->Steps(), 4);
    EXPECT_EQ(Take(TMessage::TKind::Status),
              std::vector<std::string>{"Recorded 5 frames (4 steps) to counted.mp4"});

    // A recording that fails at its second step is over: the next steps go
    // on without it, and the error says why.
    Sandbox.StartRecording(std::make_unique<TCountingRecorder>(2));
    for (int I = 0; I < 3; ++I)
        Sandbox.Step();
    EXPECT_EQ(Sandbox.Recording(), nullptr);
    EXPECT_EQ(Take(TMessage::TKind::Error), std::vector<std::string>{"Recording stopped: disk full"});

    // Another file (or Reset, or another engine) finishes a recording on.
    Finished = false;
    Sandbox.StartRecording(std::make_unique<TCountingRecorder>(-1, &Finished));
    ASSERT_TRUE(Sandbox.Reload());
    EXPECT_TRUE(Finished);
    EXPECT_EQ(Sandbox.Recording(), nullptr);
}

TEST_P(SandboxTest, SaveAsWritesTheSceneAsItStandsUnderTheFormatsExtension) {
    // A box dropped while paused, then the world run a while: the saved file
    // holds every body where the world has put it.
    ASSERT_TRUE(Sandbox.Drop(Down(-5, -5)));
    EXPECT_EQ(Sandbox.Poses().size(), 4u);
    Messages.clear();
    ASSERT_TRUE(Sandbox.Drop(Down(5, 5)));
    const std::vector<std::string> Said = Take(TMessage::TKind::Status);
    ASSERT_FALSE(Said.empty());
    EXPECT_EQ(Said.back(), "Bodys:5 Geoms:5 Joints:0, 2 boxes added") << "the counts said anew";
    for (int I = 0; I < 30; ++I)
        Sandbox.Step();
    const std::vector<TMatrix4f> Poses = Sandbox.Poses();

    ASSERT_TRUE(Sandbox.SaveAs(File("saved"))) << Sandbox.LastError();
    EXPECT_TRUE(std::filesystem::exists(Dir.Path() / "saved.qrn")) << "named with the format's extension";
    EXPECT_FALSE(std::filesystem::exists(Dir.Path() / "saved"));
    ASSERT_TRUE(Sandbox.Open(File("saved.qrn"))) << Sandbox.LastError();
    ASSERT_EQ(GLFileQRN::Bodys.size(), 5u);
    for (size_t I = 1; I < 5; ++I) { // the World body's record stays as loaded
        const UQuarnUtilsA1::TQRN1Body& B = GLFileQRN::Bodys[I];
        const TMatrix4f Saved = Unit1::BodyPoseMatrix(B);
        for (size_t Row = 0; Row < 4; ++Row)
            for (size_t Col = 0; Col < 3; ++Col)
                EXPECT_NEAR(Saved[Row][Col], Poses[I][Row][Col], 1e-5) << B.Name << " " << Row << Col;
    }
    EXPECT_EQ(GLFileQRN::Bodys[3].Name, "Dropped box 1");

    // After a reset the added boxes are counted from 1 again.
    ASSERT_TRUE(Sandbox.Drop(Down(-5, 5)));
    Sandbox.Reset();
    ASSERT_TRUE(Sandbox.Drop(Down(-5, 5)));
    EXPECT_EQ(GLFileQRN::Bodys.back().Name, "Dropped box 1");
}

TEST_P(SandboxTest, OnItsOwnThreadTheWorldRunsAndCommandsCrossAtStepBoundaries) {
    // Waits (on the steady clock) until Done holds after a Sync.
    const auto Until = [&](const std::function<bool()>& Done) {
        for (int I = 0; I < 2000; ++I) {
            Sandbox.Sync();
            if (Done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    };
    Sandbox.RunOnOwnThread(true);
    Sandbox.Start();
    ASSERT_TRUE(Sandbox.Running());
    ASSERT_TRUE(Until([&] { return Sandbox.StepCount() > 20; }));

    // A box dropped into the running world joins between two steps and falls.
    const std::optional<int> Box = Sandbox.Drop(Down(-5, -5));
    ASSERT_TRUE(Box);
    const size_t Index = static_cast<size_t>(*Box);
    const float Start = Unit1::TranslationOf(Sandbox.Poses()[Index])[2];
    ASSERT_TRUE(Until([&] { return Unit1::TranslationOf(Sandbox.Poses()[Index])[2] < Start - 0.5f; }));
    const TGLDummyCube& Copies = *Sandbox.VisualCopies();
    EXPECT_EQ(Copies.Children(Copies.Count() - 1).Matrix()[3], Sandbox.Poses()[Index][3])
        << "its copy drawn where the last step shown put it";

    // A recording takes every step on the cadencer's thread, where each
    // frame is drawn at its step; the world runs on its own thread again
    // after it.
    Sandbox.StartRecording(std::make_unique<TCountingRecorder>());
    const long long Before = Sandbox.StepCount();
    Sandbox.Step();
    Sandbox.Step();
    EXPECT_EQ(Sandbox.StepCount(), Before + 2);
    EXPECT_EQ(Sandbox.Recording()->Steps(), 2);
    Sandbox.StopRecording();
    Sandbox.Start();
    ASSERT_TRUE(Until([&] { return Sandbox.StepCount() > Before + 10; }));

    // Paused, nothing more is shown.
    Sandbox.Pause();
    EXPECT_FALSE(Sandbox.Running());
    const long long Paused = Sandbox.StepCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    Sandbox.Sync();
    EXPECT_EQ(Sandbox.StepCount(), Paused);
}

INSTANTIATE_TEST_SUITE_P(BothEngines, SandboxTest, testing::Values("ode", "newton"));
