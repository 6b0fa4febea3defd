// SPDX-License-Identifier: MIT
// qrnview's recordings under a real X display: the videos the program
// writes without a window (frames, size and duration in each container, as
// ffprobe reads them; frames that are the screenshots of the same steps;
// clear refusals), and a recording in the window, which leaves the run as it
// is without one.

#include "app/Simulation.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestApplication.h"
#include "tests/tools/qrnview/VideoProbe.h"
#include "tools/demoscene/DemoScene.h"
#include "tools/qrnview/GifPalette.h"
#include "tools/qrnview/ViewerWindow.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QStatusBar>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

using qrnview::TViewerWindow;
using testsupport::RunProgramArgs;
using testsupport::TRun;

namespace {

QApplication& App() {
    return testsupport::TestApplication("qrnview_gui_tests");
}

class RecordTest : public testing::Test {
  protected:
    void SetUp() override {
        if (!videoprobe::HaveFfmpeg()) GTEST_SKIP() << "ffprobe and ffmpeg are not installed";
        demoscene::WriteDemoScene(Demo);
    }

    // qrnview FILE --record Out with Args.
    TRun Record(const std::string& Out, std::vector<std::string> Args) {
        Args.insert(Args.begin(), {Demo, "--record", Out});
        return RunProgramArgs(QRNVIEW_PROGRAM, Args);
    }

    // The screenshot after Steps steps at Size, as RGB bytes, top row first.
    std::vector<uint8_t> Screenshot(long long Steps, const std::string& Engine, const std::string& Size) {
        const std::string Out = Dir.File("shot" + std::to_string(Steps) + Engine + ".png");
        const TRun R =
            RunProgramArgs(QRNVIEW_PROGRAM, {Demo, "--screenshot", Out, "--steps", std::to_string(Steps),
                                             "--engine", Engine, "--size", Size});
        EXPECT_EQ(R.ExitCode, 0) << R.Error;
        const QImage Image = QImage(QString::fromStdString(Out)).convertToFormat(QImage::Format_RGB888);
        std::vector<uint8_t> Bytes;
        for (int Y = 0; Y < Image.height(); ++Y)
            Bytes.insert(Bytes.end(), Image.constScanLine(Y), Image.constScanLine(Y) + Image.width() * 3);
        return Bytes;
    }

    testsupport::TTempDir Dir{"qrnview_record"};
    const std::string Demo = Dir.File("ode_world_01.qrn");
};

TEST_F(RecordTest, WritesEachContainerWithAFrameForEachIntervalOfTheChosenClock) {
    const struct {
        const char* File;
        const char* Codec;
        const char* Engine;
        const char* Time;
        int Steps, Fps;
        long long Frames;
    } Cases[] = {
        // The engine's time, 0.02 s a step: at 50 frames a second, one a step.
        {"engine.mp4", "h264", "ode", "engine", 40, 50, 41},
        // The window's clock, 0.005 s a Newton step: a frame every 4 steps.
        {"window.webm", "vp9", "newton", "window", 80, 50, 21},
        // ODE's 0.0025 s a step at 25 frames a second: every 16 steps.
        {"window.gif", "gif", "ode", "window", 80, 25, 6},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.File);
        const std::string Out = Dir.File(C.File);
        const TRun R = Record(Out, {"--steps", std::to_string(C.Steps), "--engine", C.Engine, "--time",
                                    C.Time, "--fps", std::to_string(C.Fps), "--size", "320x240"});
        ASSERT_EQ(R.ExitCode, 0) << R.Error;
        // Progress goes to a terminal only: here standard error stays empty.
        EXPECT_EQ(R.Error.find("step"), std::string::npos) << R.Error;
        const auto Facts = videoprobe::Probe(Out);
        ASSERT_TRUE(Facts);
        EXPECT_EQ(Facts->Codec, C.Codec);
        EXPECT_EQ(Facts->Width, 320);
        EXPECT_EQ(Facts->Height, 240);
        EXPECT_EQ(Facts->Frames, C.Frames);
        EXPECT_NEAR(Facts->Seconds, static_cast<double>(C.Frames) / C.Fps, 0.011);
    }
}

// How near a decoded frame is to the screenshot of its step, against the
// screenshot of a few steps before, compared in means of 4 x 4 pixel blocks
// (a lossy codec's error at sharp edges mostly averages out in them; a box
// that moved does not) and summed over the blocks where those two
// screenshots differ plainly, so that the still parts cannot hide a frame
// of the wrong step.
struct TCloseness {
    double ToSame = 0, ToEarlier = 0, MeanError = 0;
    int Moved = 0;
};

TCloseness Closeness(const std::vector<uint8_t>& Frame, const std::vector<uint8_t>& Same,
                     const std::vector<uint8_t>& Earlier, int Width, int Height) {
    constexpr int B = 4;
    TCloseness C;
    const auto BlockMean = [Width](const std::vector<uint8_t>& Image, int X0, int Y0, int Channel) {
        int Sum = 0;
        for (int Y = Y0; Y < Y0 + B; ++Y)
            for (int X = X0; X < X0 + B; ++X)
                Sum +=
                    Image[(static_cast<size_t>(Y) * static_cast<size_t>(Width) + static_cast<size_t>(X)) * 3 +
                          static_cast<size_t>(Channel)];
        return static_cast<double>(Sum) / (B * B);
    };
    for (size_t P = 0; P < Frame.size(); ++P)
        C.MeanError += std::abs(Frame[P] - Same[P]);
    C.MeanError /= static_cast<double>(Frame.size());
    for (int Y = 0; Y + B <= Height; Y += B)
        for (int X = 0; X + B <= Width; X += B) {
            double Apart = 0, ToSame = 0, ToEarlier = 0;
            for (int A = 0; A < 3; ++A) {
                const double F = BlockMean(Frame, X, Y, A), S = BlockMean(Same, X, Y, A),
                             E = BlockMean(Earlier, X, Y, A);
                Apart = std::max(Apart, std::abs(S - E));
                ToSame += std::abs(F - S);
                ToEarlier += std::abs(F - E);
            }
            if (Apart <= 16) continue;
            ++C.Moved;
            C.ToSame += ToSame;
            C.ToEarlier += ToEarlier;
        }
    return C;
}

TEST_F(RecordTest, TheLastFrameIsTheScreenshotOfTheSameStepInEachContainerAndEngine) {
    const std::string Size = "640x480";
    const struct {
        const char* File;
        const char* Engine;
        int Steps, Earlier; // ODE's boxes fall slowly: a longer look back
        double MeanError;   // per channel, in levels: the codec's loss over the whole picture
    } Cases[] = {
        {"last.mp4", "ode", 60, 50, 3}, {"last.webm", "newton", 30, 27, 4}, {"last.gif", "ode", 60, 50, 2}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.File);
        const std::string Out = Dir.File(C.File);
        const TRun R = Record(Out, {"--steps", std::to_string(C.Steps), "--time", "engine", "--engine",
                                    C.Engine, "--size", Size});
        ASSERT_EQ(R.ExitCode, 0) << R.Error;
        const auto Last = videoprobe::DecodeFrame(Out, C.Steps);
        ASSERT_EQ(Last.size(), size_t{640 * 480 * 3});
        const TCloseness Near = Closeness(Last, Screenshot(C.Steps, C.Engine, Size),
                                          Screenshot(C.Earlier, C.Engine, Size), 640, 480);
        EXPECT_GT(Near.Moved, 20) << "the boxes are still moving at this step";
        EXPECT_LT(Near.ToSame * 5, Near.ToEarlier) << "a frame of another step";
        EXPECT_LT(Near.MeanError, C.MeanError);
    }
}

TEST_F(RecordTest, AGifFrameIsExactlyTheScreenshotInThePaletteOfTheFirst) {
    // The GIF's palette is cut from its first frame, the picture before any
    // step; every later frame is the picture of its step in that palette.
    // So the screenshots, put through the same palette, are the decoded
    // frames to the last pixel: no other step's picture is.
    const std::string Size = "320x240";
    const std::string Out = Dir.File("exact.gif");
    const TRun R = Record(Out, {"--steps", "12", "--time", "engine", "--engine", "newton", "--size", Size});
    ASSERT_EQ(R.ExitCode, 0) << R.Error;
    const auto Rgba = [](const std::vector<uint8_t>& Rgb) {
        std::vector<uint8_t> Out;
        for (size_t P = 0; P < Rgb.size(); P += 3)
            Out.insert(Out.end(), {Rgb[P], Rgb[P + 1], Rgb[P + 2], 255});
        return Out;
    };
    const auto First = Rgba(Screenshot(0, "newton", Size));
    const qrnview::TGifPalette Palette(First.data(), 320, 240, 320 * 4);
    const auto InPalette = [&](const std::vector<uint8_t>& Rgb) {
        std::vector<uint8_t> Out;
        for (size_t P = 0; P < Rgb.size(); P += 3) {
            const uint32_t E = Palette.Entries()[Palette.IndexOf(Rgb[P], Rgb[P + 1], Rgb[P + 2])];
            Out.insert(Out.end(), {static_cast<uint8_t>(E >> 16), static_cast<uint8_t>(E >> 8),
                                   static_cast<uint8_t>(E)});
        }
        return Out;
    };
    const auto Last = videoprobe::DecodeFrame(Out, 12);
    ASSERT_EQ(Last.size(), size_t{320 * 240 * 3});
    EXPECT_TRUE(Last == InPalette(Screenshot(12, "newton", Size)));
    EXPECT_FALSE(Last == InPalette(Screenshot(11, "newton", Size)));
    EXPECT_TRUE(videoprobe::DecodeFrame(Out, 0) == InPalette(Screenshot(0, "newton", Size)));
}

TEST_F(RecordTest, RefusesClearlyBeforeAnyFrame) {
    const struct {
        std::vector<std::string> Args;
        int Exit;
        const char* Says;
    } Cases[] = {
        {{Demo, "--record", Dir.File("out.avi"), "--steps", "5"}, 2, ".mp4, .webm or .gif"},
        {{Demo, "--record", Dir.File("out.mp4")}, 2, "needs --steps"},
        {{Demo, "--record", Dir.File("out.webm"), "--steps", "5", "--size", "321x240"},
         2,
         "even width and height"},
        {{Demo, "--record", Dir.File("out.gif"), "--steps", "5", "--fps", "0"}, 2, "--fps needs"},
        {{Demo, "--record", Dir.File("out.gif"), "--steps", "5", "--time", "wall"}, 2, "window or engine"},
        {{Demo, "--screenshot", Dir.File("out.png"), "--fps", "25"}, 2, "go with --record"},
        {{Demo, "--record", Dir.File("out.gif"), "--screenshot", Dir.File("out.png"), "--steps", "5"},
         2,
         "at once"},
        {{"--record", Dir.File("out.gif"), "--steps", "5"}, 2, "needs FILE"},
        {{Dir.File("none.qrn"), "--record", Dir.File("out.gif"), "--steps", "5"}, 1, "File not found"},
        {{Demo, "--record", Dir.File("no/folder/out.gif"), "--steps", "5"}, 1, "could not write"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Args[1] + " " + C.Args[2]);
        const TRun R = RunProgramArgs(QRNVIEW_PROGRAM, C.Args);
        EXPECT_EQ(R.ExitCode, C.Exit);
        EXPECT_NE(R.Error.find(C.Says), std::string::npos) << R.Error;
    }
    // Nothing written beside the scene and its texture.
    for (const auto& Entry : std::filesystem::directory_iterator(Dir.Path()))
        EXPECT_NE(Entry.path().extension(), ".gif") << Entry.path();
}

// On a terminal the progress is one line, redrawn in place and cleared at the
// end: nothing of it stays on the screen.
TEST_F(RecordTest, TheProgressLineOnATerminalIsClearedAtTheEnd) {
    if (std::system("command -v script >/dev/null") != 0)
        GTEST_SKIP() << "script (util-linux) is not installed";
    const std::string Out = Dir.File("tty.gif");
    // script gives the program a terminal and copies what it shows to its
    // standard output.
    const TRun R =
        testsupport::RunProgram("script", "-qec \"'" + std::string(QRNVIEW_PROGRAM) + "' '" + Demo +
                                              "' --record '" + Out + "' --steps 5 --size 64x48\" /dev/null");
    EXPECT_EQ(R.ExitCode, 0) << R.Output;
    EXPECT_NE(R.Output.find("\rqrnview: step 5 of 5, "), std::string::npos) << R.Output;
    const std::string End = "\r\x1b[K";
    ASSERT_GE(R.Output.size(), End.size());
    EXPECT_EQ(R.Output.substr(R.Output.size() - End.size()), End) << R.Output;
}

TEST_F(RecordTest, TheWindowRecordsEveryStepHoweverTakenAndTheRunStaysTheSame) {
    App();
    apptest::ResetLoaderGlobals();
    Unit1::SimTime = 0;
    auto Window = std::make_unique<TViewerWindow>(QString::fromStdString(Dir.File("settings.ini")));
    Window->resize(800, 600);
    Window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
    ASSERT_TRUE(Window->OpenFile(QString::fromStdString(Demo)));
    auto* Action = Window->findChild<QAction*>(QStringLiteral("RecordAction"));
    ASSERT_NE(Action, nullptr);

    const std::string Out = Dir.File("window.webm");
    Window->StartRecording({Out, 160, 120, 50}, qrnview::TRecordClock::Engine);
    ASSERT_NE(Window->Sandbox().Recording(), nullptr);
    EXPECT_TRUE(Action->isChecked());
    for (int I = 0; I < 10; ++I)
        Window->Sandbox().Step();
    // The clock's steps too, however many each event takes.
    Window->Sandbox().Start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return Window->Sandbox().StepCount() > 60; }, 10000));
    Window->Sandbox().Pause();
    const long long Steps = Window->Sandbox().StepCount() - 1; // after the start-up step
    EXPECT_EQ(Window->Sandbox().Recording()->Steps(), Steps);
    EXPECT_EQ(Window->Sandbox().Recording()->Frames(), Steps + 1);
    std::vector<tumbler::TMatrix4f> Recorded;
    for (int I = 0; I < Window->Sandbox().BackEnd()->BoxCount(); ++I)
        Recorded.push_back(Window->Sandbox().BackEnd()->BoxMatrix(I));
    Window->Sandbox().StopRecording();
    EXPECT_EQ(Window->Sandbox().Recording(), nullptr);
    EXPECT_FALSE(Action->isChecked());
    EXPECT_EQ(Window->statusBar()->currentMessage().toStdString(), "Recorded " + std::to_string(Steps + 1) +
                                                                       " frames (" + std::to_string(Steps) +
                                                                       " steps) to " + Out);
    const auto Facts = videoprobe::Probe(Out);
    ASSERT_TRUE(Facts);
    EXPECT_EQ(Facts->Frames, Steps + 1);
    EXPECT_EQ(Facts->Width, 160);

    // The same number of steps again without a recording: the same poses.
    Window->Sandbox().Reset();
    for (long long I = 0; I < Steps; ++I)
        Window->Sandbox().Step();
    for (int I = 0; I < Window->Sandbox().BackEnd()->BoxCount(); ++I)
        EXPECT_EQ(Window->Sandbox().BackEnd()->BoxMatrix(I), Recorded[static_cast<size_t>(I)]) << "box " << I;

    // One of each is counted as one.
    Window->StartRecording({Dir.File("one.gif"), 160, 120, 50}, qrnview::TRecordClock::Engine);
    Window->Sandbox().StopRecording();
    EXPECT_EQ(Window->statusBar()->currentMessage().toStdString(),
              "Recorded 1 frame (0 steps) to " + Dir.File("one.gif"));
    Window->StartRecording({Dir.File("two.gif"), 160, 120, 50}, qrnview::TRecordClock::Engine);
    Window->Sandbox().Step();
    Window->Sandbox().StopRecording();
    EXPECT_EQ(Window->statusBar()->currentMessage().toStdString(),
              "Recorded 2 frames (1 step) to " + Dir.File("two.gif"));

    // Reset while recording ends the recording with its file written.
    const std::string Second = Dir.File("second.gif");
    Window->StartRecording({Second, 160, 120, 50});
    Window->Sandbox().Step();
    Window->Sandbox().Reset();
    EXPECT_EQ(Window->Sandbox().Recording(), nullptr);
    EXPECT_TRUE(std::filesystem::exists(Second));
    EXPECT_TRUE(Window->LastError().isEmpty()) << Window->LastError().toStdString();
    Window.reset();
}

} // namespace
