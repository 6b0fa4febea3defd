// SPDX-License-Identifier: MIT
// qrnview's command line, run as the program: what it refuses (exit status 2
// with one line and the usage, nothing written), what fails (status 1 and one
// message), and that what it takes reaches the picture it writes.

#include "tests/support/ProgramRun.h"
#include "tests/support/SceneBuilder.h"
#include "tests/support/TempDir.h"
#include "tools/demoscene/DemoScene.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::RunProgramArgs;
using testsupport::TRun;

// The first line of the usage text: a refusal must print its own one-line error followed directly
// by this line, and --help must start its output with it.
constexpr const char* kUsageLine = "Usage: qrnview [--engine ode|newton] [--overlay LIST] [FILE]\n";

// Quotes each argument so an empty one stays visible in the trace; for example {"--engine", ""}
// gives "'--engine' '' ".
std::string Joined(const std::vector<std::string>& Args) {
    std::string Out;
    for (const std::string& A : Args)
        Out += "'" + A + "' ";
    return Out;
}

// Converting to RGB32 puts every picture in one pixel format, so two QImages compare by their
// pixels however the files were stored; a file that cannot be read gives a null image.
QImage Picture(const std::string& File) {
    return QImage(QString::fromStdString(File)).convertToFormat(QImage::Format_RGB32);
}

// Each test gets a fresh temporary folder holding the demo scene and the bending-arm scene; Out is
// the picture path every case checks.
class QrnviewCommandLine : public testing::Test {
  protected:
    void SetUp() override {
        demoscene::WriteDemoScene(Demo);
        // The arm scene is built in memory and written byte for byte in binary mode; it is the
        // file whose skeleton the --frame cases pose.
        const qrnwriter::TByteVector Bytes = testsupport::BendingArm().Build();
        std::ofstream(Arm, std::ios::binary)
            .write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
    }
    // Runs qrnview with Args; Out must not exist before.
    TRun Run(const std::vector<std::string>& Args) {
        // Removing Out first is what lets a case assert that a refused or failed run wrote
        // nothing; without it, a picture left by an earlier case would still be found.
        fs::remove(Out);
        return RunProgramArgs(QRNVIEW_PROGRAM, Args);
    }

    // Dir is declared before the paths because members are initialised in declaration order, and
    // the paths call Dir.File.
    testsupport::TTempDir Dir{"qrnview_command_line"};
    const std::string Demo = Dir.File("ode_world_01.qrn"), Arm = Dir.File("arm.qrn"),
                      Out = Dir.File("out.png");
};

TEST_F(QrnviewCommandLine, RefusesBadOptionsAndValuesWithTheUsageAndWritesNothing) {
    // The upper bound is 2147483647, so 2147483648 is one past it and refused; "1e3" and "-1" are
    // refused as not whole numbers in range.
    const std::string Steps = "qrnview: --steps needs a whole number from 0 to 2147483647\n";
    const std::string Frame = "qrnview: --frame needs a whole number from 0\n";
    const std::string Size = "qrnview: --size needs WIDTHxHEIGHT, each from 1 to 8192\n";
    const std::string Needs = "qrnview: a screenshot needs FILE\n";
    const struct {
        std::vector<std::string> Args;
        std::string Error; // the first line on standard error
    } Cases[] = {
        {{"--engine"}, "qrnview: --engine needs a value\n"},
        {{"--engine", "bullet", Demo}, "qrnview: unknown engine \"bullet\"\n"},
        {{"--engine", "", Demo}, "qrnview: unknown engine \"\"\n"},
        {{Demo, "--screenshot", Out, "--steps", "-1"}, Steps},
        {{Demo, "--screenshot", Out, "--steps", "2147483648"}, Steps},
        {{Demo, "--screenshot", Out, "--steps", "1e3"}, Steps},
        {{Demo, "--screenshot", Out, "--steps"}, "qrnview: --steps needs a value\n"},
        {{Demo, "--screenshot", Out, "--frame", "-1"}, Frame},
        {{Demo, "--screenshot", Out, "--frame", "2147483648"}, Frame},
        {{Demo, "--screenshot", Out, "--frame", "one"}, Frame},
        {{Demo, "--screenshot", Out, "--size", "0x600"}, Size},
        {{Demo, "--screenshot", Out, "--size", "800x8193"}, Size},
        {{Demo, "--screenshot", Out, "--size", "800"}, Size},
        {{Demo, "--screenshot", Out, "--size", "800x600x3"}, Size},
        {{Demo, "--window-screenshot", Out, "--size", "-800x600"}, Size},
        {{Demo, "--screenshot", Out, "--overlay", "collision,rainbow"},
         "qrnview: unknown overlay \"rainbow\"\n"},
        {{Demo, "--frobnicate"}, "qrnview: unknown option --frobnicate\n"},
        {{Demo, Arm}, "qrnview: only one FILE may be given\n"},
        {{"--screenshot", Out}, Needs},
        {{"--window-screenshot", Out}, Needs},
        {{Demo, "--screenshot"}, "qrnview: --screenshot needs a value\n"},
        {{Demo, "--window-screenshot"}, "qrnview: --window-screenshot needs a value\n"},
    };
    // Each refusal must exit with status 2, start standard error with its own line and then the
    // usage line (rfind at 0 is a starts-with test), print nothing to standard output, and leave
    // no picture.
    for (const auto& C : Cases) {
        SCOPED_TRACE(Joined(C.Args));
        const TRun R = Run(C.Args);
        EXPECT_EQ(R.ExitCode, 2);
        EXPECT_EQ(R.Error.rfind(C.Error + kUsageLine, 0), 0u) << R.Error;
        EXPECT_EQ(R.Output, "");
        EXPECT_FALSE(fs::exists(Out));
    }

    // The command line is read before any display is opened: help and usage
    // errors answer without one.
    const TRun Help = RunProgramArgs("env", {"-u", "DISPLAY", QRNVIEW_PROGRAM, "--help"});
    EXPECT_EQ(Help.ExitCode, 0) << Help.Error;
    EXPECT_EQ(Help.Output.rfind(kUsageLine, 0), 0u) << Help.Output;
    EXPECT_EQ(Help.Error, "");
    // Only a bad --size is given, with no FILE: the size error still comes first, so each value is
    // checked as it is read, before any later check or any display.
    const TRun Usage = RunProgramArgs("env", {"-u", "DISPLAY", QRNVIEW_PROGRAM, "--size", "0x0"});
    EXPECT_EQ(Usage.ExitCode, 2);
    EXPECT_EQ(Usage.Error.rfind(Size + kUsageLine, 0), 0u) << Usage.Error;
}

TEST_F(QrnviewCommandLine, AFileThatDoesNotLoadOrAPictureThatCannotBeWrittenFailsWithOneMessage) {
    const std::string Missing = Dir.File("missing.qrn"), Unwritable = Dir.File("no/such/folder/out.png");
    const struct {
        std::vector<std::string> Args;
        std::string Error;
    } Cases[] = {
        {{Missing, "--screenshot", Out},
         "qrnview: Could not load " + Missing + ": File not found: \"" + Missing + "\"\n"},
        {{Missing, "--window-screenshot", Out},
         "qrnview: Could not load " + Missing + ": File not found: \"" + Missing + "\"\n"},
        {{Demo, "--screenshot", Unwritable}, "qrnview: could not write " + Unwritable + "\n"},
        {{Demo, "--window-screenshot", Unwritable}, "qrnview: could not write " + Unwritable + "\n"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(Joined(C.Args));
        const TRun R = Run(C.Args);
        EXPECT_EQ(R.ExitCode, 1);
        // One message of qrnview's own (Qt may add its notes about the desktop).
        const size_t At = R.Error.find("qrnview: ");
        EXPECT_EQ(R.Error.find(C.Error), At) << R.Error;
        EXPECT_EQ(R.Error.find("qrnview: ", At + 1), std::string::npos) << R.Error;
        // These are failures rather than refusals, so no usage text may appear.
        EXPECT_EQ(R.Error.find("Usage:"), std::string::npos) << R.Error;
        EXPECT_FALSE(fs::exists(Out));
    }
}

TEST_F(QrnviewCommandLine, TakenOptionsShapeThePictureWritten) {
    const struct {
        std::vector<std::string> Args;
        int Width, Height;
    } Cases[] = {
        {{Demo, "--screenshot", Out}, 800, 600},
        {{"--screenshot", Out, Demo}, 800, 600}, // FILE after the options
        {{Demo, "--screenshot", Out, "--size", "1x1"}, 1, 1},
        {{Demo, "--screenshot", Out, "--size", "8192x2"}, 8192, 2},
        {{Demo, "--screenshot", Out, "--engine", "newton", "--steps", "0", "--frame", "2147483647",
          "--overlay", "collision,axes,grid,unlinked"},
         800,
         600},
        {{Demo, "--window-screenshot", Out, "--size", "1000x700"}, 1000, 700},
    };
    // Each accepted command line must exit with status 0, print nothing and write a picture of the
    // stated size; without --size the size is 800 x 600.
    for (const auto& C : Cases) {
        SCOPED_TRACE(Joined(C.Args));
        const TRun R = Run(C.Args);
        ASSERT_EQ(R.ExitCode, 0) << R.Error;
        EXPECT_EQ(R.Output, "");
        const QImage Written = Picture(Out);
        ASSERT_FALSE(Written.isNull());
        EXPECT_EQ(Written.width(), C.Width);
        EXPECT_EQ(Written.height(), C.Height);
    }

    // --steps runs the world: the boxes fall from where they start.
    const std::string Start = Dir.File("start.png"), Later = Dir.File("later.png");
    // Start and Later are separate files, so these runs call the program directly rather than
    // going through Run, which removes only Out.
    ASSERT_EQ(RunProgramArgs(QRNVIEW_PROGRAM, {Demo, "--screenshot", Start}).ExitCode, 0);
    ASSERT_EQ(RunProgramArgs(QRNVIEW_PROGRAM, {Demo, "--screenshot", Later, "--steps", "50"}).ExitCode, 0);
    EXPECT_NE(Picture(Start), Picture(Later));
    // --frame poses the skeleton: frame 0 is the pose shown without it, the
    // arm bends in frame 1, and a frame past the last shows the last.
    std::vector<QImage> Frames;
    // The empty string means no --frame. This gives Frames[0] with no frame, Frames[1] for frame
    // 0, Frames[2] for frame 1 and Frames[3] for frame 99, which the three checks below compare.
    for (const char* Frame : {"", "0", "1", "99"}) {
        std::vector<std::string> Args = {Arm, "--screenshot", Out, "--size", "200x200"};
        // An empty string has a zero first character, so the --frame option is left out.
        if (*Frame) Args.insert(Args.end(), {"--frame", Frame});
        const TRun R = Run(Args);
        ASSERT_EQ(R.ExitCode, 0) << R.Error;
        Frames.push_back(Picture(Out));
    }
    EXPECT_EQ(Frames[1], Frames[0]);
    EXPECT_NE(Frames[2], Frames[1]);
    EXPECT_EQ(Frames[3], Frames[2]);
}

} // namespace

// Without a display (or asked with --offscreen) pictures and videos are
// drawn through EGL on Mesa's surfaceless platform; with one, through the
// display's OpenGL. The stated tolerance between the two: every channel of
// every pixel within 2 levels; here both are Mesa's llvmpipe and agree
// exactly, so a GIF (whose palette follows the pixels) is the same file.
// A window still needs a display: one line and status 1, never Qt's abort.
TEST_F(QrnviewCommandLine, WithoutADisplayPicturesAndVideosAreDrawnThroughEglAsWithOne) {
    const std::vector<std::string> Shot = {Demo,     "--steps", "30", "--overlay", "collision,grid",
                                           "--size", "320x240"};
    // Runs the program through env with DISPLAY and WAYLAND_DISPLAY removed, so it starts with no
    // display of either kind; the program name is placed after env's own options.
    const auto Without = [](std::vector<std::string> Args) {
        Args.insert(Args.begin(), {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", QRNVIEW_PROGRAM});
        return RunProgramArgs("env", Args);
    };
    // Builds the shared picture arguments plus --screenshot File and any extra options, so all
    // three pictures use the same steps, overlays and size.
    const auto With = [&](const std::string& File, std::vector<std::string> Extra) {
        std::vector<std::string> Args = Shot;
        Args.insert(Args.end(), {"--screenshot", File});
        Args.insert(Args.end(), Extra.begin(), Extra.end());
        return Args;
    };
    const std::string Window = Dir.File("display.png"), Egl = Dir.File("egl.png"),
                      Asked = Dir.File("asked.png");
    ASSERT_EQ(RunProgramArgs(QRNVIEW_PROGRAM, With(Window, {})).ExitCode, 0);
    const TRun NoDisplay = Without(With(Egl, {}));
    ASSERT_EQ(NoDisplay.ExitCode, 0) << NoDisplay.Error;
    // Drawing through EGL must be silent on standard error.
    EXPECT_EQ(NoDisplay.Error, "");
    const TRun Offscreen = RunProgramArgs(QRNVIEW_PROGRAM, With(Asked, {"--offscreen"}));
    ASSERT_EQ(Offscreen.ExitCode, 0) << Offscreen.Error;
    const QImage Reference = Picture(Window);
    for (const std::string& File : {Egl, Asked}) {
        SCOPED_TRACE(File);
        const QImage Drawn = Picture(File);
        ASSERT_EQ(Drawn.size(), Reference.size());
        // Largest holds the greatest difference in any single channel over all pixels. For
        // example, (10,20,30) against (11,20,28) gives 2, which is still within the tolerance.
        int Largest = 0;
        for (int Y = 0; Y < Drawn.height(); ++Y)
            for (int X = 0; X < Drawn.width(); ++X) {
                const QRgb P = Drawn.pixel(X, Y), Q = Reference.pixel(X, Y);
                Largest = std::max({Largest, std::abs(qRed(P) - qRed(Q)), std::abs(qGreen(P) - qGreen(Q)),
                                    std::abs(qBlue(P) - qBlue(Q))});
            }
        EXPECT_LE(Largest, 2);
    }

    const std::string GifWindow = Dir.File("display.gif"), GifEgl = Dir.File("egl.gif");
    // The recording uses the same scene, 40 steps and a small size, with the GIF path appended
    // last.
    const std::vector<std::string> Video = {Demo, "--steps", "40", "--size", "160x120", "--record"};
    std::vector<std::string> Args = Video;
    Args.push_back(GifWindow);
    ASSERT_EQ(RunProgramArgs(QRNVIEW_PROGRAM, Args).ExitCode, 0);
    // Only the output path differs between the two recordings, so the last argument is replaced in
    // place.
    Args.back() = GifEgl;
    const TRun Recorded = Without(Args);
    ASSERT_EQ(Recorded.ExitCode, 0) << Recorded.Error;
    // Reads a whole file as bytes and gives an empty string for a missing file. That is why the
    // EGL recording is first checked to be non-empty: two missing files would otherwise compare
    // equal.
    const auto Bytes = [](const std::string& File) {
        std::ifstream In(File, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    };
    EXPECT_FALSE(Bytes(GifEgl).empty());
    EXPECT_EQ(Bytes(GifEgl), Bytes(GifWindow));

    // An interactive window and --window-screenshot both need a real window, so without a display
    // each must fail with the same single line.
    for (const std::vector<std::string>& Windowed :
         {std::vector<std::string>{Demo}, {Demo, "--window-screenshot", Out}}) {
        SCOPED_TRACE(Joined(Windowed));
        const TRun R = Without(Windowed);
        EXPECT_EQ(R.ExitCode, 1);
        EXPECT_EQ(R.Error,
                  "qrnview: cannot open a window: no X display (DISPLAY is not set); run it on a desktop, or "
                  "without one under xvfb-run\n");
        // A failed window screenshot must not leave a picture behind.
        EXPECT_FALSE(fs::exists(Out));
    }
}
