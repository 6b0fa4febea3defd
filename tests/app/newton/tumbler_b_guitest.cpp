// SPDX-License-Identifier: MIT
// tumbler_b as a user meets it, under an X display (run under xvfb-run): the
// program started from the demo scene's folder with no environment but the
// display, its window before and after Start, and the caption.

#include "tests/support/TempDir.h"
#include "tools/demoscene/DemoScene.h"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

std::string Output(const std::string& Command) {
    std::string Text;
    if (FILE* Pipe = popen((Command + " 2>/dev/null").c_str(), "r")) {
        char Buffer[512];
        size_t N;
        while ((N = fread(Buffer, 1, sizeof Buffer, Pipe)) > 0)
            Text.append(Buffer, N);
        pclose(Pipe);
    }
    while (!Text.empty() && (Text.back() == '\n' || Text.back() == ' '))
        Text.pop_back();
    return Text;
}

// The program in a folder of its own, started with an environment that
// holds only the display: the Newton library must be found without help.
class TProgram {
  public:
    explicit TProgram(const std::filesystem::path& Folder) {
        const char* Display = std::getenv("DISPLAY");
        std::vector<std::string> Env = {std::string("DISPLAY=") + (Display ? Display : "")};
        if (const char* Auth = std::getenv("XAUTHORITY")) Env.push_back(std::string("XAUTHORITY=") + Auth);
        FPid = fork();
        if (FPid == 0) {
            if (chdir(Folder.c_str()) != 0) _exit(126);
            std::vector<char*> EnvP;
            for (std::string& E : Env)
                EnvP.push_back(E.data());
            EnvP.push_back(nullptr);
            char* Argv[] = {const_cast<char*>(TUMBLER_B_PATH), nullptr};
            execve(TUMBLER_B_PATH, Argv, EnvP.data());
            _exit(127);
        }
    }
    ~TProgram() {
        if (Running()) kill(FPid, SIGKILL);
        if (FPid > 0 && !FExited) waitpid(FPid, nullptr, 0);
    }
    TProgram(const TProgram&) = delete;
    TProgram& operator=(const TProgram&) = delete;

    bool Running() {
        if (FPid <= 0 || FExited) return false;
        int Status = 0;
        if (waitpid(FPid, &Status, WNOHANG) == FPid) {
            FExited = true;
            FStatus = Status;
        }
        return !FExited;
    }
    int Status() const { return FStatus; }

    // Its visible window, waiting up to Limit for it to appear; "" if none.
    std::string Window(std::chrono::milliseconds Limit) {
        for (auto Until = std::chrono::steady_clock::now() + Limit;
             std::chrono::steady_clock::now() < Until;) {
            if (!Running()) return "";
            const std::string Id =
                Output("xdotool search --onlyvisible --pid " + std::to_string(FPid) + " | head -n 1");
            if (!Id.empty()) return Id;
            std::this_thread::sleep_for(100ms);
        }
        return "";
    }

  private:
    pid_t FPid = -1;
    bool FExited = false;
    int FStatus = 0;
};

QImage Shot(const std::string& Window, const std::filesystem::path& File) {
    std::system(("import -window " + Window + " '" + File.string() + "' 2>/dev/null").c_str());
    return QImage(QString::fromStdString(File.string()));
}

// Pixels that differ by more than a little in any channel.
int Differing(const QImage& A, const QImage& B) {
    if (A.size() != B.size()) return A.width() * A.height();
    int N = 0;
    for (int Y = 0; Y < A.height(); ++Y)
        for (int X = 0; X < A.width(); ++X) {
            const QColor P = A.pixelColor(X, Y), Q = B.pixelColor(X, Y);
            if (std::abs(P.red() - Q.red()) > 8 || std::abs(P.green() - Q.green()) > 8 ||
                std::abs(P.blue() - Q.blue()) > 8)
                ++N;
        }
    return N;
}

// True when the view (the window below its 41-pixel bar) shows more than one
// flat colour: at least 1 % of its pixels differ from its bottom-right
// corner's colour, as they do once the scene is painted.
bool ShowsAScene(const QImage& Image) {
    constexpr int kBar = 41;
    if (Image.isNull() || Image.height() <= kBar) return false;
    const QImage View = Image.copy(0, kBar, Image.width(), Image.height() - kBar);
    QImage Flat(View.size(), View.format());
    Flat.fill(View.pixelColor(View.width() - 1, View.height() - 1));
    return Differing(View, Flat) > View.width() * View.height() / 100;
}

// The window's picture once it shows the scene and two pictures in a row
// agree (nothing runs before Start); a null image after Limit.
QImage SteadyScene(const std::string& Window, const std::filesystem::path& File, std::chrono::seconds Limit) {
    QImage Previous;
    for (auto Until = std::chrono::steady_clock::now() + Limit; std::chrono::steady_clock::now() < Until;) {
        QImage Latest = Shot(Window, File);
        if (ShowsAScene(Latest) && !Previous.isNull() && Differing(Previous, Latest) == 0) return Latest;
        Previous = Latest;
        std::this_thread::sleep_for(200ms);
    }
    return QImage();
}

} // namespace

TEST(TumblerB, StartsWithoutHelpShowsTheDemoSceneAndAfterStartTheBoxesFallAndComeToRest) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    ASSERT_EQ(std::system("command -v xdotool >/dev/null && command -v import >/dev/null"), 0)
        << "xdotool and ImageMagick are needed (scripts/setup)";
    const testsupport::TTempDir Dir("tumbler-b");
    const std::filesystem::path& Folder = Dir.Path();
    demoscene::WriteDemoScene((Folder / "ode_world_01.qrn").string());

    {
        TProgram Program(Folder);
        const std::string Window = Program.Window(20s);
        ASSERT_FALSE(Window.empty()) << "no window; the program ended with status " << Program.Status();
        const QImage Before = SteadyScene(Window, Folder / "before.png", 20s);
        ASSERT_FALSE(Before.isNull()) << "the window never showed a steady scene";
        // Button1, Start: 75 x 25 pixels at (8, 8).
        // The click goes to whatever window is on top there: raise ours first.
        std::system(
            ("xdotool windowraise " + Window + " mousemove --window " + Window + " 45 20 click 1").c_str());
        // 200 steps of 0.02 s per second: a few seconds of the clock are long
        // enough for every box to land and settle. On a busy machine the
        // clock may run slower than real time, so the boxes are given until
        // two pictures 1.5 s apart agree, for at most 30 s.
        const int Pixels = Before.width() * Before.height();
        QImage Previous, Latest;
        bool Rested = false;
        for (int Shots = 0; Shots < 20 && !Rested; ++Shots) {
            std::this_thread::sleep_for(1500ms);
            Previous = Latest;
            Latest = Shot(Window, Folder / ("shot" + std::to_string(Shots) + ".png"));
            Rested = Shots >= 2 && !Previous.isNull() && !Latest.isNull() &&
                     Differing(Previous, Latest) < Pixels / 1000;
        }
        const std::string Caption = Output("xdotool getwindowname " + Window);
        ASSERT_TRUE(Program.Running());

        EXPECT_GT(Differing(Before, Latest), Pixels / 100) << "the boxes did not move";
        EXPECT_TRUE(Rested) << "the boxes are still moving";
        // The caption shows the frame rate, e.g. "58.9 FPS".
        EXPECT_TRUE(Caption.size() > 4 && Caption.substr(Caption.size() - 4) == " FPS") << Caption;
    }
}
