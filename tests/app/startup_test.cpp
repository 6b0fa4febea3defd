// SPDX-License-Identifier: MIT
// The window-free start-up sequence and clock loop of the main form, run on
// scenes written into a temporary current directory, with a back-end that
// records its calls.

#include "AppTestSupport.h"
#include "TestBackEnds.h"
#include "app/Simulation.h"
#include "platform/Exceptions.h"
#include "platform/scene/BaseMesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <string>
#include <utility>

using namespace apptest;
using namespace tumbler;
using Calls = std::vector<std::string>;

namespace {

class StartUpTest : public testing::Test {
  protected:
    void SetUp() override {
        ResetLoaderGlobals();
        Unit1::SimTime = 0;
        GLFileQRN::Initialization();
        FreeForm.MaterialLibrary = &Library;
    }

    std::vector<Unit1::TAttachedBox> Run() {
        return Unit1::StartUp(FreeForm, Dcode, BackEnd, Unit1::kSceneFileName,
                              [this](const std::string& Text) { Info = Text; });
    }
    // The message of the exception Run() raises ("" when none).
    std::string RunFailing() {
        try {
            Run();
        } catch (const std::exception& E) {
            return E.what();
        }
        return "";
    }
    const TGLFreeForm& Copy(int Index) { return dynamic_cast<const TGLFreeForm&>(Dcode.Children(Index)); }

    TSceneDir Dir;
    TGLMaterialLibrary Library;
    TGLBaseSceneObject Root;
    TGLFreeForm& FreeForm = Root.AddNewChild<TGLFreeForm>();
    TGLDummyCube& Dcode = Root.AddNewChild<TGLDummyCube>();
    TRecordingBackEnd BackEnd;
    std::string Info = "Info:";
    // Its clock stands still: the step budget never cuts an event short.
    TGLCadencer Cadencer{[] { return 0.0; }};
};

} // namespace

TEST_F(StartUpTest, AGoodSceneBuildsTheWorldAndOneCopyPerBoxInOrder) {
    Dir.WriteScene(
        SceneOf({Meshes(3, /*Visible=*/false),
                 Physics({"World", "Box1", "Box2"}, {{1, 0, {0}}, {1, 1, {1}}, {1, 2, {2}}}, 2).Chunk()}));
    const auto Boxes = Run();

    EXPECT_EQ(Info, "Bodys:3 Geoms:3 Joints:2");
    EXPECT_FALSE(FreeForm.Visible);
    for (int I = 0; I < FreeForm.MeshObjects.Count(); ++I)
        EXPECT_TRUE(FreeForm.MeshObjects.Items(I).Visible);
    EXPECT_EQ(BackEnd.Calls, (Calls{"Create", "BeginBody 0", "AttachBox 0 0 copy", "BeginBody 1",
                                    "AttachBox 1 1 copy", "BeginBody 2", "AttachBox 2 2 copy", "Step"}));
    EXPECT_DOUBLE_EQ(Unit1::SimTime, BackEnd.Increment);
    ASSERT_EQ(Boxes.size(), 3u);
    ASSERT_EQ(Dcode.Count(), 3);
    for (int I = 0; I < 3; ++I) {
        EXPECT_EQ(Boxes[I].Mesh, I);
        const TGLFreeForm& C = Copy(I);
        EXPECT_EQ(BackEnd.Boxes[I].Copy, &C);
        EXPECT_EQ(C.MaterialLibrary, &Library);
        EXPECT_TRUE(C.Visible);
        ASSERT_EQ(C.MeshObjects.Count(), 1);
        const TMeshObject& M = C.MeshObjects.Items(0);
        EXPECT_STREQ(M.ClassName(), "TMeshObject");
        EXPECT_TRUE(M.Visible); // the flag set before the copy
        EXPECT_EQ(M.Name, "Mesh" + std::to_string(I));
        EXPECT_EQ(M.Vertices, FreeForm.MeshObjects.Items(I).Vertices);
        EXPECT_EQ(M.FaceGroups.Count(), 6);
        EXPECT_EQ(M.FaceGroups.Items(0).MaterialName, "Red");
    }
}

TEST_F(StartUpTest, OnlyTheFirstBoxOfABodyWithAValidFirstLinkGetsACopy) {
    Dir.WriteScene(
        SceneOf({Meshes(2), Physics({"A", "B", "C", "D", "E", "F", "G"},
                                    {
                                        {2, 0, {0}},    // 0: not a box
                                        {1, 0, {1, 0}}, // 1: body 0's first box: mesh 1, later links unused
                                        {1, 0, {0}},    // 2: a second box of body 0
                                        {1, 7, {0}},    // 3: names no body
                                        {1, 1, {}},     // 4: no links
                                        {1, 2, {-1}},   // 5: negative link
                                        {1, 3, {2}},    // 6: link = number of mesh objects
                                        {1, 4, {0}},    // 7, 8: two boxes showing mesh 0
                                        {1, 5, {0}},
                                    })
                                .Chunk()}));
    Run();
    EXPECT_EQ(BackEnd.Calls,
              (Calls{"Create", "BeginBody 0", "AttachBox 0 1 copy", "BeginBody 1", "AttachBox 1 4 none",
                     "BeginBody 2", "AttachBox 2 5 none", "BeginBody 3", "AttachBox 3 6 none", "BeginBody 4",
                     "AttachBox 4 7 copy", "BeginBody 5", "AttachBox 5 8 copy", "BeginBody 6", "Step"}));
    ASSERT_EQ(Dcode.Count(), 3);
    EXPECT_EQ(Copy(0).MeshObjects.Items(0).Vertices, FreeForm.MeshObjects.Items(1).Vertices);
    // Two boxes linking one mesh object: two copies of their own.
    EXPECT_NE(&Copy(1).MeshObjects.Items(0), &Copy(2).MeshObjects.Items(0));
    EXPECT_EQ(Copy(1).MeshObjects.Items(0).Vertices, FreeForm.MeshObjects.Items(0).Vertices);
    EXPECT_EQ(Copy(2).MeshObjects.Items(0).Vertices, FreeForm.MeshObjects.Items(0).Vertices);
}

TEST_F(StartUpTest, ASceneWithoutPhysicsStillCreatesTheWorldAndSteps) {
    Dir.WriteScene(SceneOf({Meshes(1)}));
    Run();
    EXPECT_EQ(Info, "Bodys:0 Geoms:0 Joints:0");
    EXPECT_EQ(BackEnd.Calls, (Calls{"Create", "Step"}));
    EXPECT_EQ(Dcode.Count(), 0);
}

TEST_F(StartUpTest, AMissingFileEndsStartUpBeforeAnythingIsBuilt) {
    EXPECT_EQ(RunFailing(), "File not found: \"ode_world_01.qrn\"");
    EXPECT_TRUE(BackEnd.Calls.empty());
    EXPECT_FALSE(BackEnd.WorldExists());
    EXPECT_EQ(Info, "Info:");
    EXPECT_EQ(FreeForm.MeshObjects.Count(), 0);
    EXPECT_TRUE(FreeForm.Visible);
}

TEST_F(StartUpTest, TheHintOfAFailureSaysWhereToLookAndWhatToDo) {
    // A missing scene: the folder looked in and how to put the demo scene there.
    try {
        Run();
        FAIL() << "the start-up succeeded";
    } catch (const std::exception& E) {
        const std::string Hint = Unit1::StartUpFailureHint(E, "/some/folder");
        EXPECT_NE(Hint.find("from the folder it is started in: /some/folder\n"), std::string::npos) << Hint;
        EXPECT_NE(Hint.find("qrndemo"), std::string::npos) << Hint;
        EXPECT_NE(Hint.find("bash scripts/run"), std::string::npos) << Hint;
    }
    // Another file missing is not the scene: nothing to add.
    EXPECT_EQ(Unit1::StartUpFailureHint(EFOpenError("File not found: \"other.qrn\""), "/f"), "");
    // A damaged scene: where the load failed.
    auto File = SceneOf({Meshes(1)});
    File.ChunkCount = 2;
    Dir.WriteScene(File);
    try {
        Run();
        FAIL() << "the start-up succeeded";
    } catch (const std::exception& E) {
        EXPECT_EQ(Unit1::StartUpFailureHint(E, "/f").rfind("chunk 2 of 2 (header at offset ", 0), 0u);
    }
    EXPECT_EQ(Unit1::StartUpFailureHint(EOutOfMemory(), "/f"), "");
}

TEST_F(StartUpTest, ADamagedFileKeepsWhatWasReadAndBuildsNoWorld) {
    auto File = SceneOf({Meshes(2), Physics({"World"}, {{1, 0, {0}}}).Chunk()});
    File.ChunkCount = 3; // one chunk more than the file holds
    Dir.WriteScene(File);
    EXPECT_EQ(RunFailing(), "Something wrong in GLFileQRN . (GLFileQRN, line 171)");
    EXPECT_TRUE(BackEnd.Calls.empty());
    EXPECT_EQ(Info, "Info:");
    EXPECT_TRUE(FreeForm.Visible); // so the meshes read are drawn as loaded
    EXPECT_EQ(FreeForm.MeshObjects.Count(), 2);
    EXPECT_EQ(Dcode.Count(), 0);
}

TEST_F(StartUpTest, AnEngineThatCannotBeHadLeavesNoWorldAndAClockThatStepsNothing) {
    Dir.WriteScene(SceneOf({Meshes(1), Physics({"World"}, {{1, 0, {0}}}).Chunk()}));
    BackEnd.FailCreate = true;
    EXPECT_EQ(RunFailing(), "No engine here");
    EXPECT_EQ(Info, "Bodys:1 Geoms:1 Joints:0");
    // Whatever a failed Create made is taken down as after any later failure.
    EXPECT_EQ(BackEnd.Calls, (Calls{"Create", "Destroy", "Release"}));
    EXPECT_EQ(Unit1::ClockProgress(BackEnd, Cadencer, 5.0), 0);
    EXPECT_EQ(Unit1::SimTime, 0);
}

TEST_F(StartUpTest, AFailureWhileTheWorldIsBuiltLeavesNoWorldAndNoCopies) {
    // Bodies 0 and 1 are built (with copies, but for the skinned scene, where
    // every mesh object is skinned) before body 2 or the first step fails.
    struct TCase {
        const char* Name;
        bool Skinned; // the scene's meshes are skinned; only body 2 links to one
        int FailAttachBody;
        bool FailStep;
        std::string Message;
        Calls Tail; // the calls from body 2 on
    } Cases[] = {
        {"a record the engine refuses",
         false,
         2,
         false,
         "Cannot take body 2",
         {"BeginBody 2", "AttachBox 2 2 copy", "Destroy", "Release"}},
        {"a link to a skinned mesh",
         true,
         -1,
         false,
         "Cannot assign a TSkeletonMeshObject to a TMeshObject",
         {"BeginBody 2", "Destroy", "Release"}},
        {"a first step that fails",
         false,
         -1,
         true,
         "The step failed",
         {"BeginBody 2", "AttachBox 2 2 copy", "BeginBody 3", "AttachBox 3 3 none", "Step failed", "Destroy",
          "Release"}},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        ResetLoaderGlobals();
        Dcode.DeleteChildren();
        BackEnd = TRecordingBackEnd();
        BackEnd.FailAttachBody = C.FailAttachBody;
        BackEnd.FailStep = C.FailStep;
        Unit1::SimTime = 0;
        std::vector<qrnwriter::TChunk> Chunks = C.Skinned ? SkinnedMeshChunks() : std::vector{Meshes(3)};
        const std::vector<int32_t> Linked = {C.Skinned ? 0 : 1};
        const std::vector<int32_t> Early = C.Skinned ? std::vector<int32_t>{} : Linked;
        Chunks.push_back(
            Physics({"World", "A", "B", "C"}, {{1, 0, Early}, {1, 1, Early}, {1, 2, Linked}, {1, 3, {}}})
                .Chunk());
        Dir.WriteScene(SceneOf(std::move(Chunks)));
        EXPECT_EQ(RunFailing(), C.Message);

        const char* Attached = C.Skinned ? " none" : " copy";
        Calls Expected = {"Create", "BeginBody 0", std::string("AttachBox 0 0") + Attached, "BeginBody 1",
                          std::string("AttachBox 1 1") + Attached};
        Expected.insert(Expected.end(), C.Tail.begin(), C.Tail.end());
        EXPECT_EQ(BackEnd.Calls, Expected);
        EXPECT_FALSE(BackEnd.WorldExists());
        EXPECT_EQ(BackEnd.BoxCount(), 0);
        EXPECT_EQ(Dcode.Count(), 0); // the copies made are gone with the world
        // What the file holds is still known and shown as counts, and the
        // clock steps nothing, as after a failed load.
        EXPECT_EQ(Info, "Bodys:4 Geoms:4 Joints:0");
        EXPECT_FALSE(FreeForm.Visible);
        EXPECT_EQ(Unit1::ClockProgress(BackEnd, Cadencer, 5.0), 0);
        EXPECT_EQ(Unit1::SimTime, 0);
    }
}

TEST_F(StartUpTest, ABodyJoinsALiveWorldAsAtStartUpAndARefusedOneLeavesNoCopy) {
    Dir.WriteScene(SceneOf({Meshes(2), Physics({"World", "Box"}, {{1, 0, {0}}, {1, 1, {1}}}).Chunk()}));
    Run();
    ASSERT_EQ(Dcode.Count(), 2);
    BackEnd.Calls.clear();
    // A body appended to the tables while the world runs, shown by mesh 1.
    TGLBaseSceneObject* Copy = Unit1::JoinBody(BackEnd, FreeForm, Dcode, 2, 2, 1);
    ASSERT_NE(Copy, nullptr);
    EXPECT_EQ(BackEnd.Calls, (Calls{"BeginBody 2", "AttachBox 2 2 copy"}));
    EXPECT_EQ(BackEnd.Boxes.back().Copy, Copy);
    EXPECT_EQ(&Dcode.Children(2), Copy);
    EXPECT_EQ(dynamic_cast<const TGLFreeForm&>(*Copy).MeshObjects.Items(0).Name, "Mesh1");
    // No box geometry: BeginBody only. A mesh index out of range: no copy.
    EXPECT_EQ(Unit1::JoinBody(BackEnd, FreeForm, Dcode, 3, -1, 0), nullptr);
    EXPECT_EQ(Unit1::JoinBody(BackEnd, FreeForm, Dcode, 4, 4, 2), nullptr);
    EXPECT_EQ(Dcode.Count(), 3);
    // The engine refuses the box: the copy made for it goes again.
    BackEnd.FailAttachBody = 5;
    EXPECT_THROW(Unit1::JoinBody(BackEnd, FreeForm, Dcode, 5, 5, 0), std::exception);
    EXPECT_EQ(Dcode.Count(), 3);
}

TEST_F(StartUpTest, TheClockStepsWhileSimTimeIsBelowTheCadencerTime) {
    Dir.WriteScene(SceneOf({}));
    Run();
    struct TCase {
        double Start, Increment, NewTime;
        int Steps;
    } Cases[] = {
        {0, 0.25, 1.0, 4}, // lands exactly on newTime: no step more
        {0, 0.25, 1.1, 5}, // overshoots by less than one increment
        {1, 0.25, 1.0, 0}, // equal: no step
        {2, 0.25, 1.0, 0}, // ahead: no step
        {0, 0.0025, 0.1, 40},
    };
    for (const TCase& C : Cases) {
        Unit1::SimTime = C.Start;
        BackEnd.Increment = C.Increment;
        BackEnd.SimTimeAtEngineStep.clear();
        EXPECT_EQ(Unit1::ClockProgress(BackEnd, Cadencer, C.NewTime), C.Steps) << C.NewTime;
        ASSERT_EQ(BackEnd.SimTimeAtEngineStep.size(), static_cast<size_t>(C.Steps));
        // Every step began below newTime; after a stepping event SimTime
        // lies in [newTime, newTime + increment).
        for (double After : BackEnd.SimTimeAtEngineStep)
            EXPECT_LT(After - C.Increment, C.NewTime);
        if (C.Steps > 0) {
            EXPECT_GE(Unit1::SimTime, C.NewTime);
            EXPECT_LT(Unit1::SimTime, C.NewTime + C.Increment);
        }
    }
}

TEST(WorldBodyTest, TheNameWorldInAnyLetterCaseAndNothingElse) {
    struct TCase {
        const char* Name;
        bool World;
    } Cases[] = {{"World", true},   {"world", true},   {"WORLD", true}, {"wOrLd", true}, {"World ", false},
                 {" World", false}, {"Worlds", false}, {"Worl", false}, {"", false},     {"W\xF6rld", false}};
    for (const TCase& C : Cases)
        EXPECT_EQ(Unit1::IsWorldBody(C.Name), C.World) << '"' << C.Name << '"';
}

TEST_F(StartUpTest, ThePileSceneHasAGroundAndUnitBoxesThatDoNotTouchAtFirst) {
    for (const int Count : {0, 7, 1000}) {
        SCOPED_TRACE(Count);
        ResetLoaderGlobals();
        Dcode.DeleteChildren();
        BackEnd = TRecordingBackEnd();
        Dir.WriteScene(demoscene::BuildPileScene(Count));
        const auto Boxes = Run();
        EXPECT_EQ(Info,
                  "Bodys:" + std::to_string(Count + 1) + " Geoms:" + std::to_string(Count + 1) + " Joints:0");
        EXPECT_EQ(FreeForm.MeshObjects.Count(), 8);
        ASSERT_EQ(Boxes.size(), static_cast<size_t>(Count + 1));
        EXPECT_TRUE(Unit1::IsWorldBody(GLFileQRN::Bodys[0].Name));
        EXPECT_EQ(Boxes[0].Mesh, 0);
        for (int K = 1; K <= Count; ++K)
            EXPECT_EQ(Boxes[static_cast<size_t>(K)].Mesh, 1 + (K - 1) % 7);
        // A unit box tilted by at most 0.15 rad reaches at most
        // 0.5 * (1 + 0.15 * sqrt 2) < 0.61 from its centre along any axis:
        // centres 1.25 apart along some axis never overlap, and every box
        // is clear of the ground's top face at z = 0.5.
        const auto& B = GLFileQRN::Bodys;
        for (size_t I = 1; I < B.size(); ++I) {
            EXPECT_GT(B[I].Position[2], 0.5f + 0.61f) << I;
            for (size_t J = 1; J < I; ++J) {
                const float DX = B[I].Position[0] - B[J].Position[0],
                            DY = B[I].Position[1] - B[J].Position[1],
                            DZ = B[I].Position[2] - B[J].Position[2];
                ASSERT_GE(std::max({std::fabs(DX), std::fabs(DY), std::fabs(DZ)}), 1.25f) << I << " " << J;
            }
        }
    }
}

TEST_F(StartUpTest, VisualCopiesShareTheDataOfTheMeshTheyShow) {
    // Five bodies showing two meshes: each copy holds the mesh's lists and
    // face groups themselves, not copies of them.
    Dir.WriteScene(
        SceneOf({Meshes(2), Physics({"A", "B", "C", "D", "E"},
                                    {{1, 0, {0}}, {1, 1, {1}}, {1, 2, {0}}, {1, 3, {0}}, {1, 4, {1}}})
                                .Chunk()}));
    const auto Boxes = Run();
    ASSERT_EQ(Dcode.Count(), 5);
    for (int I = 0; I < 5; ++I) {
        const TMeshObject& Shown = std::as_const(FreeForm).MeshObjects.Items(Boxes[I].Mesh);
        const TMeshObject& M = Copy(I).MeshObjects.Items(0);
        EXPECT_EQ(M.Vertices.Data(), Shown.Vertices.Data()) << I;
        EXPECT_EQ(M.Normals.Data(), Shown.Normals.Data()) << I;
        EXPECT_EQ(M.TexCoords.Data(), Shown.TexCoords.Data()) << I;
        ASSERT_EQ(M.FaceGroups.Count(), Shown.FaceGroups.Count()) << I;
        EXPECT_EQ(&M.FaceGroups.Items(0), &Shown.FaceGroups.Items(0)) << I;
    }
    // Changing the loaded mesh leaves the copies as they were made.
    const TAffineVector Before = Copy(0).MeshObjects.Items(0).Vertices[0];
    FreeForm.MeshObjects.Items(0).Vertices.Put(0, {99, 99, 99});
    FreeForm.MeshObjects.Items(0).FaceGroups.Items(0).MaterialName = "changed";
    EXPECT_EQ(Copy(0).MeshObjects.Items(0).Vertices[0], Before);
    EXPECT_EQ(Copy(0).MeshObjects.Items(0).FaceGroups.Items(0).MaterialName, "Red");
}

TEST_F(StartUpTest, RunningOutOfMemoryFreesWhatStartUpBuiltAndSaysSo) {
    // The second box cannot be had: start-up gives back the world, the copies
    // and the loaded meshes, so the message that follows finds memory.
    struct TStarvedBackEnd : TRecordingBackEnd {
        void AttachBox(int Body, int Geom, TGLBaseSceneObject* Copy) override {
            if (Boxes.size() == 1) throw std::bad_alloc();
            TRecordingBackEnd::AttachBox(Body, Geom, Copy);
        }
    } Starved;
    Dir.WriteScene(
        SceneOf({Meshes(2), Physics({"A", "B", "C"}, {{1, 0, {0}}, {1, 1, {1}}, {1, 2, {0}}}).Chunk()}));
    try {
        Unit1::StartUp(FreeForm, Dcode, Starved, Unit1::kSceneFileName,
                       [this](const std::string& T) { Info = T; });
        FAIL() << "start-up went on without memory";
    } catch (const EOutOfMemory& E) {
        EXPECT_STREQ(E.what(), "Out of memory");
    }
    EXPECT_EQ(Starved.Calls,
              (Calls{"Create", "BeginBody 0", "AttachBox 0 0 copy", "BeginBody 1", "Destroy", "Release"}));
    EXPECT_FALSE(Starved.WorldExists());
    EXPECT_EQ(Dcode.Count(), 0);
    EXPECT_EQ(FreeForm.MeshObjects.Count(), 0);
    EXPECT_EQ(Info, "Bodys:3 Geoms:3 Joints:0");
    EXPECT_EQ(Unit1::ClockProgress(Starved, Cadencer, 5.0), 0);

    // Any other failure leaves no world and no copy either, but keeps the
    // loaded meshes, as after any failed start-up.
    struct TBrokenBackEnd : TRecordingBackEnd {
        void AttachBox(int, int, TGLBaseSceneObject*) override { throw Exception("Broken"); }
    } Broken;
    ResetLoaderGlobals();
    Dcode.DeleteChildren();
    EXPECT_THROW(Unit1::StartUp(FreeForm, Dcode, Broken, Unit1::kSceneFileName, {}), Exception);
    EXPECT_FALSE(Broken.WorldExists());
    EXPECT_EQ(Dcode.Count(), 0);
    EXPECT_EQ(FreeForm.MeshObjects.Count(), 2);
}
