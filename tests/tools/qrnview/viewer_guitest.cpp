// SPDX-License-Identifier: MIT
// qrnview's window under a real X display: opening, reloading and failing
// to open files, the physics bar against qrnsim, overlays, the headless
// picture against the window's, and the settings it keeps.

#include "app/Simulation.h"
#include "loader/GLFileQRN.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/SceneBuilder.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestApplication.h"
#include "tools/demoscene/DemoScene.h"
#include "tools/qrnview/ViewerWindow.h"

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QDropEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

using namespace tumbler;
using qrnview::TOverlay;
using qrnview::TViewerWindow;

namespace {

// Drives qrnview's TViewerWindow under a real display through the ViewerTest fixture. The fixture
// takes the test application from App, clears the loader's globals and the simulation time, writes
// the demo scene, and shows a window with its own settings file. Each test writes scene bytes
// built here (BoxScene, MeshesOnly, the scene builder) to the temporary directory and brings them
// in by OpenFile or by the ways Arrive imitates. It then checks the sandbox, the outline, the
// error banner and framebuffer grabs, and compares physics poses with the matrices parsed from
// qrnsim's JSON output for the same file and step count. The loader's static Bodys and Geoms
// tables are shared state, and several tests check that they stay those of the scene shown after a
// failed or physics-free load.
QApplication& App() {
    return testsupport::TestApplication("qrnview_gui_tests");
}

// The file is truncated on open, so a smaller scene written over a larger one leaves none of the
// old bytes behind. The reload tests rely on this when they rewrite one file with scenes of
// different sizes.
void WriteBytes(const std::string& File, const std::vector<uint8_t>& Bytes) {
    std::ofstream Out(File, std::ios::binary | std::ios::trunc);
    Out.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
}

// A scene of Count dynamic boxes over a static World box, each linking a mesh.
std::vector<uint8_t> BoxScene(int Count) {
    testsupport::TSceneSpec Spec;
    Spec.MeshGroups.push_back(testsupport::Triangle("ground"));
    Spec.Bodies.push_back({"World", {0, 0, -1}, {20, 20, 1}});
    Spec.Geoms.push_back({0, {20, 20, 1}, 1, {0}});
    for (int I = 0; I < Count; ++I) {
        Spec.MeshGroups.push_back(testsupport::Triangle("box" + std::to_string(I)));
        // Boxes stand 2 apart along x at height 3; box 2, for example, starts at (4, 0, 3).
        Spec.Bodies.push_back({"Box" + std::to_string(I), {static_cast<float>(I) * 2, 0, 3}});
        Spec.Geoms.push_back({I + 1, {1, 1, 1}, 1, {I + 1}});
    }
    return testsupport::BuildScene(Spec);
}

using testsupport::RunProgramArgs;
using testsupport::TRun;

// The box matrices qrnsim prints after its start-up and Steps more steps on Engine.
std::vector<TMatrix4f> QrnsimPoses(const std::string& File, long long Steps,
                                   const std::string& Engine = "ode") {
    // qrnsim loads the same file with the chosen engine and step count and prints its result as
    // JSON on standard output.
    const TRun R = RunProgramArgs(QRNSIM_PROGRAM,
                                  {"--json", "--engine", Engine, "--steps", std::to_string(Steps), File});
    EXPECT_EQ(R.ExitCode, 0) << R.Error;
    std::vector<TMatrix4f> Poses;
    // On a failed run the empty list comes back instead of parsing the output, so the caller's
    // pose comparison fails rather than the JSON parse throwing.
    if (R.ExitCode != 0) return Poses;
    const auto J = nlohmann::json::parse(R.Output);
    for (const auto& Box : J["boxes"]) {
        TMatrix4f M{};
        // The 16 numbers of each "matrix" fill M in order of I/4 then I%4, so entry 6 lands at
        // M[1][2].
        for (size_t I = 0; I < 16; ++I)
            M[I / 4][I % 4] = Box["matrix"][I].get<float>();
        Poses.push_back(M);
    }
    return Poses;
}

// Two mesh objects and no physics chunk.
std::vector<uint8_t> MeshesOnly() {
    // Only a mesh chunk is written, so the loaded file has two mesh objects and no physics chunk.
    qrnwriter::TQrnFile File;
    File.Chunks = {qrnwriter::MeshChunk({testsupport::Triangle("left"), testsupport::Triangle("right")})};
    return File.Build();
}

// Reads the back end's box matrices in box order, the same layout QrnsimPoses returns, so the two
// vectors compare directly.
std::vector<TMatrix4f> WindowPoses(const TViewerWindow& W) {
    std::vector<TMatrix4f> Poses;
    for (int I = 0; I < W.Sandbox().BackEnd()->BoxCount(); ++I)
        Poses.push_back(W.Sandbox().BackEnd()->BoxMatrix(I));
    return Poses;
}

// Each test gets a fresh window on a fresh temporary directory. The tests read the window's public
// widgets (Viewer, Outline, Properties, Readout, ErrorBanner) directly.
class ViewerTest : public testing::Test {
  protected:
    void SetUp() override {
        App();
        // The loader keeps its tables in globals, so they are cleared here. Otherwise bodies
        // loaded by an earlier test would still be counted.
        apptest::ResetLoaderGlobals();
        // Simulation time is zeroed as well, so it does not carry over from an earlier test.
        Unit1::SimTime = 0;
        demoscene::WriteDemoScene(Demo);
        // The settings file lives in the temporary directory.
        // KeepsRecentFilesAndTheEngineInItsOwnSettings reads this same file back after destroying
        // the window.
        Window = std::make_unique<TViewerWindow>(QString::fromStdString(Dir.File("settings.ini")));
        Window->resize(1000, 700);
        Window->show();
        // Every later framebuffer grab assumes the window is on screen, hence this wait.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
    }
    // The window writes its settings when destroyed, as the settings test shows by reading them
    // after a reset. Resetting it here does so before the temporary directory goes away.
    void TearDown() override { Window.reset(); }

    // update only schedules a repaint; processing events lets it run. The grab then shows the
    // current state of the sandbox and its overlays.
    QImage ViewPicture() {
        Window->Viewer->update();
        QApplication::processEvents();
        return Window->Viewer->grabFramebuffer();
    }

    // Dir is declared first because Demo is built from it, and members initialize in declaration
    // order.
    testsupport::TTempDir Dir{"qrnview"};
    const std::string Demo = Dir.File("ode_world_01.qrn");
    std::unique_ptr<TViewerWindow> Window;
};

TEST_F(ViewerTest, OpenShowsTheSceneWithAnOutlineOfTheReport) {
    // Success is reported twice: by OpenFile's return value and by an empty LastError, which also
    // keeps the banner hidden.
    ASSERT_TRUE(Window->OpenFile(QString::fromStdString(Demo))) << Window->LastError().toStdString();
    EXPECT_TRUE(Window->LastError().isEmpty());
    EXPECT_FALSE(Window->ErrorBanner->isVisible());
    ASSERT_NE(Window->Sandbox().Model(), nullptr);
    // One visual copy per box with a usable link, as the programs make them.
    int Linked = 0;
    // A box whose Mesh index is negative has no usable link and gets no visual copy. So the copies
    // count only the linked boxes.
    for (const auto& Box : Window->Sandbox().Boxes())
        Linked += Box.Mesh >= 0;
    EXPECT_GT(Linked, 0);
    EXPECT_EQ(Window->Sandbox().VisualCopies()->Count(), Linked);
    // A freshly opened world counts its start-up as one step. The physics test therefore compares
    // StepCount N with qrnsim run for N - 1 steps.
    EXPECT_EQ(Window->Sandbox().StepCount(), 1);

    // Every section of qrninfo's report is in the outline with its size.
    const auto& Report = Window->Sandbox().Report();
    // The sections use the report's own keys, "bodys" included.
    for (const char* Section : {"meshObjects", "materials", "bodys", "geoms"}) {
        const auto Found = Window->Outline->findItems(QString::fromLatin1(Section), Qt::MatchExactly);
        ASSERT_EQ(Found.size(), 1) << Section;
        // The outline shows at most kOutlineArrayLimit children per section; a longer section is
        // checked in the next test.
        EXPECT_EQ(Found.front()->childCount(),
                  static_cast<int>(std::min<size_t>(Report[Section].size(), qrnview::kOutlineArrayLimit)))
            << Section;
    }
    // The report's body list matches the loader's global table in size.
    EXPECT_EQ(Report["bodys"].size(), GLFileQRN::Bodys.size());

    // Selecting a body highlights it: the picture changes and its fields show.
    const QImage Before = ViewPicture();
    QTreeWidgetItem* Bodys = Window->Outline->findItems(QStringLiteral("bodys"), Qt::MatchExactly).front();
    // Selecting a child of "bodys" fills the properties tree and redraws the view with that body
    // highlighted.
    Window->Outline->setCurrentItem(Bodys->child(1));
    EXPECT_GT(Window->Properties->topLevelItemCount(), 0);
    EXPECT_NE(ViewPicture(), Before);
}

TEST_F(ViewerTest, TheReportHoldsWhatTheOutlineShowsAndCountsTheRest) {
    // 101 bodies: the report keeps 64 and a summary of the other 37, which
    // the outline counts.
    const std::string Pile = Dir.File("pile.qrn");
    WriteBytes(Pile, demoscene::BuildPileScene(100).Build());
    ASSERT_TRUE(Window->OpenFile(QString::fromStdString(Pile))) << Window->LastError().toStdString();
    const auto& Bodys = Window->Sandbox().Report()["bodys"];
    // The list holds kOutlineArrayLimit kept entries plus one summary object that holds the rest
    // under "more".
    ASSERT_EQ(Bodys.size(), static_cast<size_t>(qrnview::kOutlineArrayLimit) + 1);
    EXPECT_EQ(Bodys.back(), (nlohmann::ordered_json{{"more", 101 - qrnview::kOutlineArrayLimit}}));
    QTreeWidgetItem* Item = Window->Outline->findItems(QStringLiteral("bodys"), Qt::MatchExactly).front();
    // The section's label counts all 101 bodies, not just the kept ones.
    EXPECT_EQ(Item->text(1), QStringLiteral("101 entries"));
    // There is one child per kept entry plus a last "... N more" row.
    ASSERT_EQ(Item->childCount(), qrnview::kOutlineArrayLimit + 1);
    EXPECT_EQ(Item->child(qrnview::kOutlineArrayLimit)->text(0), QStringLiteral("... 37 more"));
}

TEST_F(ViewerTest, AFileThatFailsToLoadKeepsThePreviousScene) {
    ASSERT_TRUE(Window->OpenFile(QString::fromStdString(Demo)));
    std::vector<uint8_t> Truncated;
    {
        std::ifstream In(Demo, std::ios::binary);
        // Halving the demo's bytes cuts the file inside a chunk, which the expected message for
        // this case names.
        Truncated.assign(std::istreambuf_iterator<char>(In), {});
        Truncated.resize(Truncated.size() / 2);
    }
    const std::string Half = Dir.File("half.qrn"), Junk = Dir.File("junk.qrn"),
                      Missing = Dir.File("missing.qrn");
    WriteBytes(Half, Truncated);
    // Seven bytes: one fewer than the expected message says the file header needs.
    WriteBytes(Junk, {'n', 'o', 't', ' ', 'q', 'r', 'n'});
    // The loader's one text, and on a line of its own where and why it failed.
    const struct {
        std::string File;
        const char* Message;
    } Cases[] = {{Missing, "File not found"},
                 {Junk,
                  "Something wrong in GLFileQRN . (GLFileQRN, line 171)\nfile header, at offset 0: Data runs "
                  "past the end of the file: 8 bytes needed, 7 left"},
                 {Half, "Something wrong in GLFileQRN . (GLFileQRN, line 171)\nchunk "}};

    // Everything the window shows is recorded before the failed opens, so each case can check that
    // nothing changed.
    const TGLActor* Model = Window->Sandbox().Model();
    const size_t Bodys = GLFileQRN::Bodys.size(), Geoms = GLFileQRN::Geoms.size();
    const size_t Boxes = Window->Sandbox().Boxes().size();
    const auto Poses = WindowPoses(*Window);
    const QImage Picture = ViewPicture();
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.File);
        // Each failure must show the banner and leave the model pointer, the loader's tables, the
        // boxes, the poses and the file name as they were.
        EXPECT_FALSE(Window->OpenFile(QString::fromStdString(C.File)));
        EXPECT_TRUE(Window->LastError().contains(QString::fromLatin1(C.Message)))
            << Window->LastError().toStdString();
        EXPECT_TRUE(Window->LastError().endsWith(QStringLiteral("(the previous scene is still shown)")))
            << Window->LastError().toStdString();
        EXPECT_TRUE(Window->ErrorBanner->isVisible());
        EXPECT_EQ(Window->Sandbox().Model(), Model);
        EXPECT_EQ(GLFileQRN::Bodys.size(), Bodys);
        EXPECT_EQ(GLFileQRN::Geoms.size(), Geoms);
        EXPECT_EQ(Window->Sandbox().Boxes().size(), Boxes);
        EXPECT_EQ(WindowPoses(*Window), Poses);
        // FileName holds the absolute path, hence the comparison with std::filesystem::absolute.
        EXPECT_EQ(Window->Sandbox().FileName().toStdString(), std::filesystem::absolute(Demo).string());
        // The banner covers part of the view; the scene behind it is the same.
        // A wrapped banner of two lines takes more than one layout pass.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return ViewPicture().height() == Picture.height() - Window->ErrorBanner->height(); }, 2000))
            << ViewPicture().height() << " " << Picture.height() << " " << Window->ErrorBanner->height();
    }
    // Reset still works on the kept tables.
    Window->Sandbox().Reset();
    // Reset rebuilds the world from the kept tables, so the box count and start poses match those
    // recorded right after the demo was opened.
    EXPECT_EQ(Window->Sandbox().Boxes().size(), Boxes);
    EXPECT_EQ(WindowPoses(*Window), Poses);
}

TEST_F(ViewerTest, AWorldTheEngineRefusesShowsTheSceneAndTheReasonAndRunsNothing) {
    testsupport::TSceneSpec Spec;
    Spec.MeshGroups.push_back(testsupport::Triangle("a"));
    Spec.MeshGroups.push_back(testsupport::Triangle("b"));
    Spec.Bodies.push_back({"World", {0, 0, -1}, {20, 20, 1}});
    Spec.Geoms.push_back({0, {20, 20, 1}, 1, {0}});
    // This body's last field is -1. The engine refuses a world with it, which the load reports in
    // LastError while OpenFile still returns true.
    Spec.Bodies.push_back({"Negative", {0, 0, 3}, {1, 1, 1}, {0, 0, 0, 1}, -1});
    Spec.Geoms.push_back({1, {1, 1, 1}, 1, {1}});
    const std::string File = Dir.File("weightless.qrn");
    WriteBytes(File, testsupport::BuildScene(Spec));
    ASSERT_TRUE(Window->OpenFile(QString::fromStdString(File)));
    EXPECT_TRUE(Window->LastError().contains(QStringLiteral("no positive finite mass")))
        << Window->LastError().toStdString();
    EXPECT_TRUE(Window->ErrorBanner->isVisible());
    // A refused world gets no visual copies, yet the file's meshes stay drawn.
    EXPECT_EQ(Window->Sandbox().VisualCopies()->Count(), 0);
    // Both meshes are drawn where the file put them.
    EXPECT_TRUE(Window->Sandbox().Model()->MeshObjects.Items(0).Visible);
    EXPECT_TRUE(Window->Sandbox().Model()->MeshObjects.Items(1).Visible);
    // With no world to run, Start leaves the sandbox stopped, and Step and Reset must still be
    // callable.
    Window->Sandbox().Start();
    EXPECT_FALSE(Window->Sandbox().Running());
    Window->Sandbox().Step();
    Window->Sandbox().Reset();
    // The count is zero here, whereas a world that runs counts its start-up as step 1.
    EXPECT_EQ(Window->Sandbox().StepCount(), 0);
}

TEST_F(ViewerTest, ReloadsWhenTheFileChangesOnDiskKeepingTheCamera) {
    const std::string File = Dir.File("scene.qrn");
    WriteBytes(File, BoxScene(1));
    ASSERT_TRUE(Window->OpenFile(QString::fromStdString(File))) << Window->LastError().toStdString();
    EXPECT_EQ(Window->Sandbox().Boxes().size(), 2u);
    // The camera is moved before the change so the test can see that a reload keeps it.
    Window->Sandbox().Camera().MoveAroundTarget(10, 30);
    const TVector4f Eye = Window->Sandbox().Camera().Position();

    // The scene now has four bodies. The window's file watch picks this up with no call from the
    // test, and the wait allows it five seconds.
    WriteBytes(File, BoxScene(3));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Window->Sandbox().Boxes().size() == 4u; }, 5000));
    EXPECT_EQ(Window->Sandbox().Camera().Position(), Eye);

    // Reload (F5) reads the file again, also after a second change.
    WriteBytes(File, BoxScene(2));
    // Reload reads the file at once, so the three boxes are there without waiting.
    EXPECT_TRUE(Window->Sandbox().Reload());
    EXPECT_EQ(Window->Sandbox().Boxes().size(), 3u);
    EXPECT_EQ(Window->Sandbox().Camera().Position(), Eye);
}

TEST_F(ViewerTest, ReloadsAfterEachWayAnEditorSavesSeveralTimesInARow) {
    namespace fs = std::filesystem;
    // How editors put the new content in place of the shown file.
    const struct {
        const char* Name;
        // Plain function pointers suffice because none of the lambdas captures anything. The
        // window is passed in for the one case that waits on it.
        void (*Save)(TViewerWindow&, const std::string& File, const std::vector<uint8_t>& Bytes);
    } Cases[] = {
        {"written in place", [](TViewerWindow&, const std::string& File,
                                const std::vector<uint8_t>& Bytes) { WriteBytes(File, Bytes); }},
        {"written beside and renamed over it",
         [](TViewerWindow&, const std::string& File, const std::vector<uint8_t>& Bytes) {
             WriteBytes(File + ".tmp", Bytes);
             fs::rename(File + ".tmp", File);
         }},
        {"renamed away and written anew",
         [](TViewerWindow&, const std::string& File, const std::vector<uint8_t>& Bytes) {
             // The old file lives on under the "~" name, so the window has to take up the new file
             // at the original name.
             fs::rename(File, File + "~");
             WriteBytes(File, Bytes);
         }},
        {"deleted and written again at once",
         [](TViewerWindow&, const std::string& File, const std::vector<uint8_t>& Bytes) {
             fs::remove(File);
             WriteBytes(File, Bytes);
         }},
        // Gone for longer than a change takes to settle: the viewer keeps
        // the scene and waits for the file to come back.
        {"deleted and written again after the viewer saw it gone",
         [](TViewerWindow& W, const std::string& File, const std::vector<uint8_t>& Bytes) {
             const size_t Shown = W.Sandbox().Boxes().size();
             fs::remove(File);
             // The window reports that it is waiting for the file, while still showing the last
             // scene and no error.
             ASSERT_TRUE(QTest::qWaitFor([&] { return W.Sandbox().AwaitingFile(); }, 5000));
             EXPECT_EQ(W.Sandbox().Boxes().size(), Shown);
             EXPECT_TRUE(W.LastError().isEmpty()) << W.LastError().toStdString();
             WriteBytes(File, Bytes);
         }},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        // Each case uses its own file, so the ".tmp" and "~" leftovers of one case never meet the
        // next.
        const std::string File = Dir.File(std::string("saved ") + C.Name + ".qrn");
        WriteBytes(File, BoxScene(1));
        ASSERT_TRUE(Window->OpenFile(QString::fromStdString(File))) << Window->LastError().toStdString();
        ASSERT_EQ(Window->Sandbox().Boxes().size(), 2u);
        // Three saves in a row check that the window keeps following the file after each
        // replacement. Save N writes 1 + N boxes plus World, so 2 + N boxes are shown, 5 after the
        // third.
        for (int Saved = 1; Saved <= 3; ++Saved) {
            SCOPED_TRACE(Saved);
            C.Save(*Window, File, BoxScene(1 + Saved));
            EXPECT_TRUE(QTest::qWaitFor([&] { return Window->Sandbox().Boxes().size() == 2u + Saved; }, 5000))
                << Window->Sandbox().Boxes().size() << " boxes shown";
            // Once the new scene is shown, the window is no longer waiting for the file.
            EXPECT_FALSE(Window->Sandbox().AwaitingFile());
        }
    }
}

TEST_F(ViewerTest, StepStartPauseAndResetGiveQrnsimsPosesWithEitherEngine) {
    ASSERT_TRUE(Window->OpenFile(QString::fromStdString(Demo)));
    // Both engines run on the one opened file; SetEngine switches the back end without reopening
    // it.
    for (const std::string Engine : {"ode", "newton"}) {
        SCOPED_TRACE(Engine);
        ASSERT_TRUE(Window->SetEngine(Engine));
        ASSERT_EQ(Window->Sandbox().Engine(), Engine);
        ASSERT_NE(Window->Sandbox().BackEnd(), nullptr);
        EXPECT_STREQ(Window->Sandbox().BackEnd()->EngineName(), Engine.c_str());
        // Step count 1 right after the switch matches qrnsim run with zero steps.
        EXPECT_EQ(WindowPoses(*Window), QrnsimPoses(Demo, 0, Engine));

        for (int I = 0; I < 40; ++I)
            Window->Sandbox().Step();
        // 41 is the start-up step plus the 40 taken here.
        EXPECT_EQ(Window->Sandbox().StepCount(), 41);
        EXPECT_EQ(WindowPoses(*Window), QrnsimPoses(Demo, 40, Engine));

        // Running on the clock, then paused: the same poses as that many steps.
        Window->Sandbox().Start();
        EXPECT_TRUE(Window->Sandbox().Running());
        // More than 120 steps on the clock, waited for up to ten seconds.
        EXPECT_TRUE(QTest::qWaitFor([&] { return Window->Sandbox().StepCount() > 120; }, 10000));
        Window->Sandbox().Pause();
        EXPECT_FALSE(Window->Sandbox().Running());
        const long long Steps = Window->Sandbox().StepCount();
        // No new step after 50 ms shows that Pause stopped the clock.
        QTest::qWait(50);
        EXPECT_EQ(Window->Sandbox().StepCount(), Steps); // paused means no steps
        // StepCount includes the start-up step, so qrnsim is asked for one fewer.
        EXPECT_EQ(WindowPoses(*Window), QrnsimPoses(Demo, Steps - 1, Engine));

        // Reset goes back to the start-up state: step 1 and qrnsim's zero-step poses.
        Window->Sandbox().Reset();
        EXPECT_EQ(Window->Sandbox().StepCount(), 1);
        EXPECT_EQ(WindowPoses(*Window), QrnsimPoses(Demo, 0, Engine));
    }
}

// At the window's own size the physics readout is on screen in full, and a
// closed dock or toolbar comes back from the View menu.
TEST_F(ViewerTest, TheReadoutShowsAtTheDefaultSizeAndClosedPanelsComeBackFromTheViewMenu) {
    // A fresh settings file and no resize call, so the window opens at its own default size rather
    // than the fixture's 1000x700.
    Window.reset();
    Window = std::make_unique<TViewerWindow>(QString::fromStdString(Dir.File("fresh.ini")));
    Window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
    ASSERT_TRUE(Window->OpenFile(QString::fromStdString(Demo)));
    QApplication::processEvents();
    ASSERT_TRUE(Window->Readout->isVisible());
    EXPECT_FALSE(Window->Readout->text().trimmed().isEmpty());
    // Not clipped: the label has the room its text asks for.
    EXPECT_GE(Window->Readout->width(), Window->Readout->sizeHint().width());

    QMenu* Panels = nullptr;
    // Finds the Panels submenu under View by their texts, & mnemonics included.
    for (QAction* Menu : Window->menuBar()->actions())
        if (Menu->text() == QStringLiteral("&View"))
            for (QAction* A : Menu->menu()->actions())
                if (A->menu() && A->text() == QStringLiteral("&Panels")) Panels = A->menu();
    ASSERT_NE(Panels, nullptr);
    std::vector<QWidget*> Closable;
    for (QDockWidget* Dock : Window->findChildren<QDockWidget*>())
        Closable.push_back(Dock);
    for (QToolBar* Bar : Window->findChildren<QToolBar*>())
        Closable.push_back(Bar);
    // findChildren also returns nested docks and bars, so this count is only a lower bound.
    ASSERT_GE(Closable.size(), 4u); // two docks, the physics and animation bars
    for (QWidget* Panel : Closable) {
        SCOPED_TRACE(Panel->windowTitle().toStdString());
        // Each panel is closed as its close button would close it, then brought back by the Panels
        // entry whose text is its window title.
        Panel->close();
        QApplication::processEvents();
        ASSERT_FALSE(Panel->isVisible());
        QAction* Reopen = nullptr;
        for (QAction* A : Panels->actions())
            if (A->text() == Panel->windowTitle()) Reopen = A;
        ASSERT_NE(Reopen, nullptr);
        Reopen->trigger();
        QApplication::processEvents();
        EXPECT_TRUE(Panel->isVisible());
    }
}

TEST_F(ViewerTest, EachOverlayChangesThePictureAndGoesAgain) {
    // A box without a usable mesh link shows only through its overlays.
    testsupport::TSceneSpec Spec;
    Spec.MeshGroups.push_back(testsupport::Triangle("only"));
    Spec.Bodies.push_back({"World", {0, 0, -1}, {20, 20, 1}});
    Spec.Geoms.push_back({0, {20, 20, 1}, 1, {0}});
    Spec.Bodies.push_back({"Lost", {0, 0, 2}, {2, 2, 2}});
    // Only one mesh group exists, so link 7 points at none and Lost has no visual copy.
    Spec.Geoms.push_back({1, {2, 2, 2}, 1, {7}});
    const std::string File = Dir.File("unlinked.qrn");
    WriteBytes(File, testsupport::BuildScene(Spec));
    ASSERT_TRUE(Window->OpenFile(QString::fromStdString(File)));
    const QImage Plain = ViewPicture();
    // Each overlay is tested alone: turning it on must change the picture, and turning it off must
    // bring back exactly the plain one.
    for (TOverlay O : {TOverlay::Collision, TOverlay::Axes, TOverlay::Grid, TOverlay::Unlinked}) {
        SCOPED_TRACE(static_cast<int>(O));
        Window->Sandbox().SetOverlay(O, true);
        EXPECT_TRUE(Window->Sandbox().OverlayOn(O));
        EXPECT_NE(ViewPicture(), Plain);
        Window->Sandbox().SetOverlay(O, false);
        EXPECT_EQ(ViewPicture(), Plain);
    }
}

TEST_F(ViewerTest, TheHeadlessPictureIsTheWindowsPicture) {
    ASSERT_TRUE(Window->OpenFile(QString::fromStdString(Demo)));
    // The collision overlay and ten steps put more than the bare scene into the picture being
    // compared.
    Window->Sandbox().SetOverlay(TOverlay::Collision, true);
    for (int I = 0; I < 10; ++I)
        Window->Sandbox().Step();
    const QImage Shown = ViewPicture();
    // RenderPicture draws the sandbox without the window at the same size; formats are matched
    // before the pixels are compared.
    EXPECT_EQ(qrnview::RenderPicture(Window->Sandbox(), Shown.width(), Shown.height())
                  .convertToFormat(Shown.format()),
              Shown);

    // The program, run without a window, draws the same after the same steps.
    const std::string Out = Dir.File("shot.png");
    // The same file, ten steps, the collision overlay and the window's picture size.
    const TRun R = RunProgramArgs(
        QRNVIEW_PROGRAM, {Demo, "--screenshot", Out, "--steps", "10", "--overlay", "collision", "--size",
                          std::to_string(Shown.width()) + "x" + std::to_string(Shown.height())});
    ASSERT_EQ(R.ExitCode, 0) << R.Error;
    QImage Written(QString::fromStdString(Out));
    ASSERT_FALSE(Written.isNull());
    EXPECT_EQ(Written.convertToFormat(Shown.format()), Shown);

    // A load failure: exit status 1 and the one message on standard error.
    const TRun Bad = RunProgramArgs(QRNVIEW_PROGRAM, {Dir.File("none.qrn"), "--screenshot", Out});
    EXPECT_EQ(Bad.ExitCode, 1);
    EXPECT_NE(Bad.Error.find("File not found"), std::string::npos) << Bad.Error;
}

TEST_F(ViewerTest, AnimationFramesDeformTheSkinnedMeshInTheView) {
    // A two-bone arm; in frame 1 the outer bone turns a quarter about z.
    const std::string Name = Dir.File("arm.qrn");
    WriteBytes(Name, testsupport::BendingArm().Build());

    ASSERT_TRUE(Window->OpenFile(QString::fromStdString(Name))) << Window->LastError().toStdString();
    // The one animation must be reported under the name "bend".
    ASSERT_EQ(Window->Sandbox().Model()->Animations.Count(), 1);
    EXPECT_EQ(Window->Sandbox().Report()["animations"][0]["name"], "bend");
    const QImage Rest = ViewPicture();
    // Frame 1 bends the arm, so the picture must change; frame 0 must give back the rest picture
    // exactly.
    Window->Sandbox().SetAnimationFrame(1);
    EXPECT_EQ(Window->Sandbox().Model()->CurrentFrame(), 1);
    EXPECT_NE(ViewPicture(), Rest);
    Window->Sandbox().SetAnimationFrame(0);
    EXPECT_EQ(ViewPicture(), Rest);
}

TEST_F(ViewerTest, KeepsRecentFilesAndTheEngineInItsOwnSettings) {
    const std::string Other = Dir.File("other.qrn");
    WriteBytes(Other, BoxScene(1));
    ASSERT_TRUE(Window->OpenFile(QString::fromStdString(Demo)));
    ASSERT_TRUE(Window->OpenFile(QString::fromStdString(Other)));
    // Reopening Demo moves it to the front instead of adding a second entry, so two files remain
    // with Demo first.
    ASSERT_TRUE(Window->OpenFile(QString::fromStdString(Demo)));
    const QStringList Recent = Window->RecentFiles();
    ASSERT_EQ(Recent.size(), 2);
    EXPECT_EQ(Recent[0].toStdString(), std::filesystem::absolute(Demo).string());
    // An unknown engine is refused; "ode" is then the engine stored.
    EXPECT_FALSE(Window->SetEngine("no such engine"));
    EXPECT_TRUE(Window->SetEngine("ode"));
    // Destroying the window writes its settings, which are then read back from the same file.
    Window.reset();
    QSettings Settings(QString::fromStdString(Dir.File("settings.ini")), QSettings::IniFormat);
    EXPECT_EQ(Settings.value("recentFiles").toStringList(), Recent);
    EXPECT_EQ(Settings.value("engine").toString(), QStringLiteral("ode"));
}

// How a file arrives in the window, each as its menu, drop or watch does it.
enum class TArrival { Open, Drop, Recent, Reload, ChangeOnDisk };

// Brings File into Window by Way. Recent needs File among the recent files;
// Reload and ChangeOnDisk need it shown already (with Bytes now on disk).
void Arrive(TViewerWindow& Window, TArrival Way, const std::string& File) {
    // The absolute path is the form in which the window lists recent files and reports FileName.
    const QString Name = QString::fromStdString(std::filesystem::absolute(File).string());
    switch (Way) {
    case TArrival::Open: // File > Open calls this with the name its dialog chose
        Window.OpenFile(Name);
        break;
    case TArrival::Drop: {
        QMimeData Mime;
        Mime.setUrls({QUrl::fromLocalFile(Name)});
        // Both events go straight to the window. The drag must be accepted as well as the drop,
        // since Qt offers a drop only to a widget that accepted the drag.
        QDragEnterEvent Enter(QPoint(10, 10), Qt::CopyAction, &Mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&Window, &Enter);
        EXPECT_TRUE(Enter.isAccepted());
        QDropEvent Drop(QPointF(10, 10), Qt::CopyAction, &Mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&Window, &Drop);
        EXPECT_TRUE(Drop.isAccepted());
        break;
    }
    case TArrival::Recent: {
        QAction* Entry = nullptr;
        // The recent entry is found among all the window's actions by its text, the file's
        // absolute path.
        for (QAction* A : Window.findChildren<QAction*>())
            if (A->text() == Name) Entry = A;
        // An ASSERT in a void function only returns from Arrive; the caller's checks then fail on
        // the file still shown.
        ASSERT_NE(Entry, nullptr) << "no recent-files entry for " << File;
        Entry->trigger();
        break;
    }
    case TArrival::Reload:
        Window.Sandbox().Reload();
        break;
    // Nothing is done here. The caller has already written the new bytes, and the watch's reload
    // shows up as a new model pointer.
    case TArrival::ChangeOnDisk: {
        const TGLActor* Before = Window.Sandbox().Model();
        EXPECT_TRUE(QTest::qWaitFor([&] { return Window.Sandbox().Model() != Before; }, 5000));
        break;
    }
    }
    // Lets the outline and the view catch up before the caller inspects them.
    QApplication::processEvents();
}

// What the window shows of a file without physics: its meshes, drawn where
// the file put them, and no body anywhere (outline, tables, a Reset world).
void ExpectMeshesWithoutBodies(TViewerWindow& Window, const std::string& File) {
    EXPECT_EQ(Window.Sandbox().FileName().toStdString(), std::filesystem::absolute(File).string());
    EXPECT_TRUE(Window.LastError().isEmpty()) << Window.LastError().toStdString();
    ASSERT_NE(Window.Sandbox().Model(), nullptr);
    ASSERT_EQ(Window.Sandbox().Model()->MeshObjects.Count(), 2);
    EXPECT_FALSE(Window.Sandbox().Report()["physicsLoaded"].get<bool>());
    // The report and the outline must both have empty body and geom sections, with the outline
    // label saying 0 entries.
    EXPECT_EQ(Window.Sandbox().Report()["bodys"].size(), 0u);
    EXPECT_EQ(Window.Sandbox().Report()["geoms"].size(), 0u);
    for (const char* Section : {"bodys", "geoms"}) {
        const auto Found = Window.Outline->findItems(QString::fromLatin1(Section), Qt::MatchExactly);
        ASSERT_EQ(Found.size(), 1) << Section;
        EXPECT_EQ(Found.front()->childCount(), 0) << Section;
        EXPECT_EQ(Found.front()->text(1), QStringLiteral("0 entries")) << Section;
    }
    // The loader's global tables must be emptied too; otherwise a Reset would rebuild the previous
    // file's bodies.
    EXPECT_TRUE(GLFileQRN::Bodys.empty());
    EXPECT_TRUE(GLFileQRN::Geoms.empty());
    EXPECT_TRUE(Window.Sandbox().Boxes().empty());
    // Reset rebuilds the world from those tables, so after it there may still be no box, visual
    // copy or back-end box.
    Window.Sandbox().Reset();
    EXPECT_TRUE(Window.Sandbox().Boxes().empty());
    EXPECT_EQ(Window.Sandbox().VisualCopies()->Count(), 0);
    ASSERT_NE(Window.Sandbox().BackEnd(), nullptr);
    EXPECT_EQ(Window.Sandbox().BackEnd()->BoxCount(), 0);
    EXPECT_TRUE(Window.Sandbox().Model()->MeshObjects.Items(0).Visible);
    EXPECT_TRUE(Window.Sandbox().Model()->MeshObjects.Items(1).Visible);
}

TEST_F(ViewerTest, AFileWithoutPhysicsShowsNoBodiesOfTheFileBeforeHoweverItArrives) {
    const std::string Physics = Dir.File("physics.qrn"), Plain = Dir.File("plain.qrn"),
                      Changing = Dir.File("changing.qrn");
    WriteBytes(Physics, BoxScene(3));
    WriteBytes(Plain, MeshesOnly());
    const struct {
        const char* Name;
        TArrival Way;
    } Cases[] = {{"open", TArrival::Open},
                 {"drop", TArrival::Drop},
                 {"recent", TArrival::Recent},
                 {"reload", TArrival::Reload},
                 {"change on disk", TArrival::ChangeOnDisk}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        // Reload and a change on disk need the shown file to change under the window, so these
        // cases share one file that is rewritten.
        const bool SameFile = C.Way == TArrival::Reload || C.Way == TArrival::ChangeOnDisk;
        const std::string Second = SameFile ? Changing : Plain;
        // The recent-files entry exists only after Plain has been opened once.
        if (C.Way == TArrival::Recent) {
            ASSERT_TRUE(Window->OpenFile(QString::fromStdString(Plain)));
        }
        // Earlier cases leave Changing as meshes only, so the physics scene is written back before
        // it is opened.
        if (SameFile) WriteBytes(Changing, BoxScene(3));
        ASSERT_TRUE(Window->OpenFile(QString::fromStdString(SameFile ? Changing : Physics)));
        // Three boxes plus World.
        ASSERT_EQ(Window->Sandbox().Boxes().size(), 4u);
        ASSERT_EQ(GLFileQRN::Bodys.size(), 4u);
        // For Reload these bytes wait to be read; for ChangeOnDisk this write is what the watch
        // reacts to.
        if (SameFile) WriteBytes(Changing, MeshesOnly());
        Arrive(*Window, C.Way, Second);
        ExpectMeshesWithoutBodies(*Window, Second);
    }
}

TEST_F(ViewerTest, AFailedLoadBetweenKeepsEachFileWithItsOwnTables) {
    const std::string Physics = Dir.File("physics.qrn"), Plain = Dir.File("plain.qrn"),
                      Junk = Dir.File("junk.qrn");
    WriteBytes(Physics, BoxScene(3));
    WriteBytes(Plain, MeshesOnly());
    WriteBytes(Junk, {'n', 'o', 't', ' ', 'q', 'r', 'n'});

    // Physics, a failure, then no physics: the failure keeps the bodies of
    // the file shown, the file after it has none.
    ASSERT_TRUE(Window->OpenFile(QString::fromStdString(Physics)));
    EXPECT_FALSE(Window->OpenFile(QString::fromStdString(Junk)));
    // The failed open leaves the tables holding the four bodies of the physics file.
    EXPECT_EQ(GLFileQRN::Bodys.size(), 4u);
    // Reset after the failure rebuilds the four boxes from those tables, and the report still
    // lists four bodies.
    Window->Sandbox().Reset();
    EXPECT_EQ(Window->Sandbox().Boxes().size(), 4u);
    EXPECT_EQ(Window->Sandbox().Report()["bodys"].size(), 4u);
    Arrive(*Window, TArrival::Open, Plain);
    ExpectMeshesWithoutBodies(*Window, Plain);

    // No physics, then a failure: the empty tables stay the shown file's.
    EXPECT_FALSE(Window->OpenFile(QString::fromStdString(Junk)));
    EXPECT_FALSE(Window->LastError().isEmpty());
    Window->Sandbox().Reset();
    ExpectMeshesWithoutBodies(*Window, Plain);
}

} // namespace
