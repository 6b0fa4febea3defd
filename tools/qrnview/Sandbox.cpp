// SPDX-License-Identifier: MIT
#include "tools/qrnview/Sandbox.h"

#include "app/BodyRecords.h"
#include "app/ProgramScene.h"
#include "app/VectorMaths.h"
#include "loader/GLFileQRN.h"
#include "tools/qrnview/SaveAs.h"

#include <QFileInfo>

#include <algorithm>
#include <stdexcept>

namespace qrnview {

using namespace tumbler;

namespace {

// Takes only x, y and z of the object's position vector.
TAffineVector PositionOf(const TGLBaseSceneObject& Object) {
    const TVector4f& P = Object.Position();
    return {P[0], P[1], P[2]};
}

} // namespace

TSandbox::TSandbox(TGLCadencer& Cadencer, TPhysicsSession::TMakeBackEnd MakeBackEnd) {
    // The qrn format is registered before the first load (idempotent).
    GLFileQRN::Initialization();
    // The programs' scene, the shown file's component held under DCModel.
    const Unit1::TProgramScene S =
        Unit1::BuildProgramScene(FScene.Objects(), [](TGLBaseSceneObject& Root) -> TGLBaseSceneObject& {
            auto& Holder = Root.AddNewChild<TGLDummyCube>();
            Holder.Name = "DCModel";
            return Holder;
        });
    FCameraTarget = S.DCCameraTarget;
    FModelHolder = static_cast<TGLDummyCube*>(S.Model);
    FCopies = S.DCODE1;
    FCamera = S.GLCamera1;

    FKit = std::make_unique<TBoxKit>();
    FDocument = std::make_unique<TDocument>(*FModelHolder);
    // A change on disk comes in as every other arrival of a file does.
    FDocument->OnChangedOnDisk = [this] { Reload(); };
    // The session's callbacks are set right after it is made, before any Build can step the world.
    FSession = std::make_unique<TPhysicsSession>(Cadencer, *FCopies, std::move(MakeBackEnd));
    FSession->OnError = [this](const std::string& Message) { Fail(Message); };
    // Steps taken by the clock reach the view through Changed.
    FSession->OnStepped = [this] { Changed(); };
    // Every step the world takes, however it is taken, reaches the recording.
    FSession->OnEachStep = [this] {
        if (!FRecorder) return;
        try {
            // A failing recorder is dropped inside the step callback, so the world keeps stepping
            // without it and the reason reaches the user.
            FRecorder->AfterStep();
        } catch (const std::exception& E) {
            FRecorder.reset();
            Fail(std::string("Recording stopped: ") + E.what());
        }
    };
}

TSandbox::~TSandbox() {
    // The recorder is destroyed without Finish, so an unfinished video is abandoned.
    FRecorder.reset();
    // The world and its visual copies go before the file's component and
    // materials, which they share.
    FSession.reset();
    FDocument.reset();
    FKit.reset();
}

// ---------------------------------------------------------------- channel

void TSandbox::Say(const std::string& Text) const {
    if (OnMessage) OnMessage({TMessage::TKind::Status, Text});
}

void TSandbox::Fail(const std::string& Text) {
    // FLastError keeps the text after the message has gone out; ClearError empties it.
    FLastError = Text;
    if (OnMessage) OnMessage({TMessage::TKind::Error, Text});
}

void TSandbox::ClearError() {
    FLastError.clear();
    // The listener is also told, through an empty message of kind ClearError.
    if (OnMessage) OnMessage({TMessage::TKind::ClearError, {}});
}

void TSandbox::Changed() const {
    if (OnChanged) OnChanged();
}

void TSandbox::TablesChanged() {
    FDocument->RefreshReport();
    // Sent as a status, for example "Bodys:3 Geoms:3 Joints:0, 1 boxes added".
    Say("Bodys:" + std::to_string(GLFileQRN::Bodys.size()) + " Geoms:" +
        std::to_string(GLFileQRN::Geoms.size()) + " Joints:" + std::to_string(GLFileQRN::Joints.size()) +
        ", " + std::to_string(FAdded.Count()) + " boxes added");
    if (OnTablesChanged) OnTablesChanged();
    Changed();
}

// ---------------------------------------------------------------- files

bool TSandbox::Open(const QString& FileName, bool KeepCamera) {
    // Remembered so that a failed load can restart the clock as it was.
    const bool WasRunning = Running();
    Pause();
    // Loaded apart from the document, so a file that fails to load leaves the shown scene and its
    // world untouched.
    TLoadedFile Loaded = TDocument::Load(FileName);
    if (!Loaded.Ok()) {
        // Only a sandbox that shows a scene keeps one; the first load has none.
        const std::string Kept =
            FDocument->FileName().isEmpty() ? "" : " (the previous scene is still shown)";
        Fail("Could not load " + FileName.toStdString() + ": " + Loaded.Error + Kept);
        // Only a failed load restarts the clock; a successful load leaves the new world paused, as
        // Build does.
        if (WasRunning) Start();
        return false;
    }
    const uint64_t Beeps = Loaded.Beeps;
    // A recording of the old world is ended, and finished, before that world goes.
    EndRecording();
    // The world goes before the component whose materials its copies share.
    FSession->TearDown();
    FDocument->Adopt(std::move(Loaded));
    FAdded.Rebase();
    TGLActor& Shown = *Model();
    // Puts the model on its first animation, or else its first frame, before the world is built
    // from it.
    if (Shown.Animations.Count() > 0)
        Shown.SwitchToAnimation(0);
    else if (Shown.FrameCount() > 0)
        Shown.SetCurrentFrame(0);
    // A highlight taken from the previous file's geometry table is dropped.
    FHighlight = {};
    ClearError();
    // Built after ClearError, so a refusal that Build reports through OnError stays shown.
    FSession->Build(Shown);
    Say("Loaded " + FileName.toStdString() + ": " + std::to_string(Shown.MeshObjects.Count()) +
        " mesh objects, Bodys:" + std::to_string(GLFileQRN::Bodys.size()) +
        " Geoms:" + std::to_string(GLFileQRN::Geoms.size()) +
        " Joints:" + std::to_string(GLFileQRN::Joints.size()) + ", " + std::to_string(Beeps) + " beeps");
    if (OnTablesChanged) OnTablesChanged();
    // Reload passes KeepCamera as true, so a change on disk keeps the user's view.
    if (!KeepCamera) FitToScene();
    Changed();
    return true;
}

bool TSandbox::Reload() {
    // Nothing has been loaded yet, so there is nothing to reload.
    if (FileName().isEmpty()) return false;
    return Open(FileName(), true);
}

bool TSandbox::SaveAs(const QString& Requested) {
    if (!Model()) return false;
    // A name typed without an extension gets the format's: nothing opens a
    // qrn file by any other.
    const QString Target =
        QFileInfo(Requested).suffix().isEmpty() ? Requested + QStringLiteral(".qrn") : Requested;
    // The scene as it stands: every body where the world has moved it (the
    // file holds no speeds). The World body's record stays as loaded.
    UQuarnUtilsA1::TQRN1Bodys Bodys = GLFileQRN::Bodys;
    const std::vector<TMatrix4f>& Now = Poses();
    // Bounded by both lists; Boxes()[I].Body indexes the copied body table.
    for (size_t I = 0; I < Now.size() && I < Boxes().size(); ++I) {
        UQuarnUtilsA1::TQRN1Body& Body = Bodys[static_cast<size_t>(Boxes()[I].Body)];
        if (Unit1::IsWorldBody(Body.Name)) continue;
        Body.Position = Unit1::TranslationOf(Now[I]);
        Body.Orientation = Unit1::SceneMatrixToQuaternion(Now[I]);
    }
    // With boxes added, the kit is saved along, and the mesh object count passed counts one more
    // for it.
    const bool WithKit = FAdded.Count() > 0;
    try {
        SaveSceneAs(FileName(), FDocument->Bytes(), Target, WithKit,
                    Model()->MeshObjects.Count() + (WithKit ? 1 : 0), &Bodys);
    } catch (const std::exception& E) {
        // The exception's text becomes FLastError, and nothing is reported as saved.
        Fail(E.what());
        return false;
    }
    ClearError();
    Say("Saved " + Target.toStdString() + " (" + std::to_string(Bodys.size()) +
        " bodies, as they stand now)");
    return true;
}

// ---------------------------------------------------------------- physics

bool TSandbox::SetEngine(const std::string& Name) {
    // The same engine with a back-end already made: there is nothing to rebuild.
    if (Name == FSession->Engine() && FSession->BackEnd()) return true;
    if (!FSession->SetEngine(Name)) return false;
    // A new engine rebuilds the shown scene at once through Reset, dropping the added boxes and
    // the current poses.
    if (Model()) Reset();
    return true;
}

void TSandbox::Step() {
    // The session pauses first, so the sandbox is paused afterwards.
    FSession->Step();
    Changed();
}

void TSandbox::Start() {
    // Without a world the session does nothing, yet a change is still sent.
    FSession->Start();
    Changed();
}

void TSandbox::Pause() {
    // Pausing a paused sandbox sends no change.
    if (!Running()) return;
    FSession->Pause();
    Changed();
}

void TSandbox::Reset() {
    if (!Model()) return;
    // The error is cleared first, so a refusal reported by Build stays shown.
    ClearError();
    EndRecording();
    // Added boxes leave the tables before the rebuild, so the world is built from the loaded
    // records only.
    const bool Removed = FAdded.Remove();
    FSession->Build(*Model());
    // The table report is refreshed only when something was removed.
    if (Removed) TablesChanged();
    Changed();
}

// ---------------------------------------------------------------- grab, throw, drop

TRay TSandbox::PixelRay(int X, int Y, int Width, int Height) const {
    return qrnview::PixelRay(*FCamera, X, Y, Width, Height);
}

std::optional<TPick> TSandbox::Pick(const TRay& Ray) const {
    // Without a world there are no poses to pick against.
    if (!HasWorld()) return std::nullopt;
    std::vector<TAffineVector> Sizes;
    for (const Unit1::TAttachedBox& Box : Boxes()) {
        // Sizes stop at the first box whose geometry index is out of range, and PickBox, bounded
        // by the shorter list, then considers only the boxes before it.
        if (Box.Geom < 0 || static_cast<size_t>(Box.Geom) >= GLFileQRN::Geoms.size()) break;
        Sizes.push_back(GLFileQRN::Geoms[static_cast<size_t>(Box.Geom)].Size);
    }
    return PickBox(Ray, Poses(), Sizes);
}

bool TSandbox::GrabAt(const TRay& Ray) {
    // Any box already held is let go first, so a miss leaves nothing held.
    Release();
    const std::optional<TPick> Hit = Pick(Ray);
    if (!Hit) {
        Say("No box under the cursor to grab");
        return false;
    }
    bool Held = false;
    // Begin works on the back-end, so it runs between two steps when the clock has a thread of its
    // own.
    FSession->AtStepBoundary([&] {
        TGrab& Grab = FSession->Grab();
        Held = Grab.Begin(*BackEnd(), Hit->Box, Hit->Point);
        // The drag plane passes through the hit point and faces the camera, so dragging moves the
        // pull point parallel to the screen.
        if (Held) Grab.SetDragPlane(Hit->Point, ViewDirection(*FCamera));
    });
    if (!Held) {
        // Begin refused: CanPush tells a static body apart from an engine that cannot push at all.
        const auto& Body = GLFileQRN::Bodys[static_cast<size_t>(Boxes()[static_cast<size_t>(Hit->Box)].Body)];
        Say(BackEnd()->CanPush() ? "Body \"" + Body.Name + "\" is static (mass 0): it cannot be grabbed"
                                 : "The " + Engine() + " engine cannot push boxes");
        return false;
    }
    Changed();
    return true;
}

void TSandbox::DragTo(const TRay& Ray) {
    if (!Grab().Active()) return;
    FSession->DragGrab(Ray);
    Changed();
}

void TSandbox::Release() {
    if (!Grab().Active()) return;
    FSession->ReleaseGrab();
    Changed();
}

std::optional<int> TSandbox::Throw(float Speed) {
    if (!Model()) return std::nullopt;
    // Thrown from the camera's position along its view direction.
    const std::optional<int> Box =
        FAdded.Throw(*FSession, *FKit, Unit1::TranslationOf(FCamera->AbsoluteMatrix()),
                     ViewDirection(*FCamera), Speed, Model()->MeshObjects.Count());
    // The tables grew, so the report and the listeners are told.
    if (Box) TablesChanged();
    return Box;
}

std::optional<int> TSandbox::Drop(const TRay& Ray) {
    if (!Model()) return std::nullopt;
    std::optional<TAffineVector> Point;
    // A box under the cursor takes the drop at its hit point; otherwise the ground plane z = 0
    // does, and nothing does when the ray points away from that plane.
    if (const std::optional<TPick> Hit = Pick(Ray))
        Point = Hit->Point;
    else
        Point = RayMeetsPlane(Ray, {0, 0, 0}, {0, 0, 1});
    if (!Point) {
        Say("Nothing under the cursor to drop a box on");
        return std::nullopt;
    }
    std::optional<int> Box;
    FSession->AtStepBoundary(
        [&] { Box = FAdded.Drop(*FSession, *FKit, *Point, Model()->MeshObjects.Count()); });
    if (Box) TablesChanged();
    return Box;
}

// ---------------------------------------------------------------- recording

void TSandbox::StartRecording(std::unique_ptr<TStepRecorder> Recorder) {
    // Any earlier recording is finished first.
    EndRecording();
    if (!HasWorld()) throw std::runtime_error("there is no running world to record");
    FRecorder = std::move(Recorder);
    // Recording forces the clock onto the cadencer's thread so that each step's frame is drawn at
    // that step; FOwnThread keeps the user's choice meanwhile.
    FSession->SetOwnThread(false);
    ClearError();
    Changed();
}

std::unique_ptr<TStepRecorder> TSandbox::StopRecording() {
    std::unique_ptr<TStepRecorder> Recorder = std::move(FRecorder);
    // The user's thread choice is restored even when no recorder was running.
    FSession->SetOwnThread(FOwnThread);
    if (!Recorder) return Recorder;
    Changed();
    // Finish may throw; FRecorder is already empty by then, so the failed recording is dropped.
    Recorder->Finish();
    const long long Frames = Recorder->Frames(), Steps = Recorder->Steps();
    Say("Recorded " + std::to_string(Frames) + (Frames == 1 ? " frame (" : " frames (") +
        std::to_string(Steps) + (Steps == 1 ? " step) to " : " steps) to ") + Recorder->FileName());
    return Recorder;
}

void TSandbox::EndRecording() {
    try {
        // Callers that must not throw come through here: a failing Finish becomes an error
        // message.
        StopRecording();
    } catch (const std::exception& E) {
        Fail(std::string("The recording failed: ") + E.what());
    }
}

void TSandbox::RunOnOwnThread(bool On) {
    FOwnThread = On;
    // While a recording runs, the choice is only remembered; StopRecording or Sync applies it
    // later.
    if (!FRecorder) FSession->SetOwnThread(On);
}

void TSandbox::Sync() {
    // A recording that failed on a step left the clock on the cadencer's
    // thread: it goes back to its own here, between two frames.
    if (!FRecorder && FSession->OwnThread() != FOwnThread) FSession->SetOwnThread(FOwnThread);
    // Does nothing while the clock runs on the cadencer's thread.
    FSession->Sync();
}

// ---------------------------------------------------------------- camera

TBounds TSandbox::SceneBoundsNow(int* LeftOut) const {
    // Boxes without a copy count with their centres.
    std::vector<TAffineVector> Points;
    const std::vector<TMatrix4f>& Now = Poses();
    for (size_t I = 0; I < Now.size(); ++I)
        if (Boxes()[I].Mesh < 0) Points.push_back(Unit1::TranslationOf(Now[I]));
    return SceneBounds(Model(), *FCopies, Points, WorldBounds(GLFileQRN::Bodys), LeftOut);
}

void TSandbox::FitToScene() {
    int LeftOut = 0;
    const auto Place = FitCamera(SceneBoundsNow(&LeftOut), PositionOf(*FCameraTarget), PositionOf(*FCamera),
                                 FCamera->FieldOfView());
    // Boxes that fell off the ground would shrink the scene to a speck.
    if (LeftOut > 0)
        Say("Fit to scene: " + std::to_string(LeftOut) +
            (LeftOut == 1 ? " box has left" : " boxes have left") + " the world's bounds, not fitted");
    // FitCamera found no placement, so the camera stays where it is and no change is sent.
    if (!Place) return;
    FCameraTarget->SetPosition(Place->Target[0], Place->Target[1], Place->Target[2]);
    FCamera->SetPosition(Place->Eye[0], Place->Eye[1], Place->Eye[2]);
    FCamera->DepthOfView = Place->DepthOfView;
    Changed();
}

void TSandbox::ViewAlongAxis(int Axis, int Sign) {
    const TAffineVector Eye = AxisViewEye(PositionOf(*FCameraTarget), PositionOf(*FCamera), Axis, Sign);
    FCamera->SetPosition(Eye[0], Eye[1], Eye[2]);
    Changed();
}

void TSandbox::Pan(float DX, float DY, int ViewHeight) {
    const TAffineVector Target = PositionOf(*FCameraTarget), Eye = PositionOf(*FCamera);
    const TAffineVector Move = PanMove(Target, Eye, DX, DY, ViewHeight);
    // Target and eye move by the same vector, so the view direction and distance stay the same.
    FCameraTarget->SetPosition(Target[0] + Move[0], Target[1] + Move[1], Target[2] + Move[2]);
    FCamera->SetPosition(Eye[0] + Move[0], Eye[1] + Move[1], Eye[2] + Move[2]);
    Changed();
}

// ---------------------------------------------------------------- overlays, animation

void TSandbox::SetOverlay(TOverlay Which, bool On) {
    // Which indexes FOverlays directly, so every TOverlay value must be below its size.
    FOverlays[static_cast<size_t>(Which)] = On;
    Changed();
}

void TSandbox::Highlight(const std::string& Pointer) {
    // An empty pointer clears the highlight.
    FHighlight = Pointer.empty() ? THighlight{} : HighlightOf(Pointer, GLFileQRN::Geoms);
    Changed();
}

TSceneOverlay TSandbox::Overlay() const {
    const std::vector<TMatrix4f>& Now = Poses();
    // Held is a TGrab value, so the checks and the marker below read one state of it.
    const TGrab Held = Grab();
    const bool Grid = OverlayOn(TOverlay::Grid);
    TSceneOverlay O = BuildOverlay(FOverlays, FHighlight, Boxes(), Now, GLFileQRN::Bodys, GLFileQRN::Geoms,
                                   Model(), Grid ? SceneBoundsNow() : TBounds{});
    // The held box's index is checked against the poses before they are indexed.
    if (Held.Active() && static_cast<size_t>(Held.Box()) < Now.size()) {
        // The marker: an eighth of the held box's largest side.
        const TAffineVector Size =
            GLFileQRN::Geoms[static_cast<size_t>(Boxes()[static_cast<size_t>(Held.Box())].Geom)].Size;
        // For example, a held box of size 2 x 1 x 0.5 gets a marker 0.25 across.
        AddPullOverlay(O, Held.HeldPointIn(Now[static_cast<size_t>(Held.Box())]), Held.Target(),
                       std::max({Size[0], Size[1], Size[2]}) / 8);
    }
    return O;
}

void TSandbox::SetAnimationFrame(int Frame) {
    // A model without frames has nothing to set.
    if (!Model() || Model()->FrameCount() == 0) return;
    Model()->SetCurrentFrame(Frame);
    Changed();
}

bool TSandbox::AdvanceAnimation(double Seconds, bool Loop) {
    if (!Model() || Model()->FrameCount() == 0) return false;
    // The frame before advancing tells whether the advance wrapped round.
    const int Before = Model()->CurrentFrame();
    Model()->AdvanceTime(Seconds);
    bool Playing = true;
    // Without looping, play stops on the last frame instead of wrapping round.
    if (!Loop && Model()->CurrentFrame() < Before) {
        // Stops on EndFrame when the range is valid, otherwise on the last frame; for example,
        // with 10 frames and an end before the start it stops on frame 9.
        Model()->SetCurrentFrame(Model()->EndFrame() >= Model()->StartFrame() ? Model()->EndFrame()
                                                                              : Model()->FrameCount() - 1);
        Playing = false;
    }
    Changed();
    // False only when a non-looping play reached its end during this call.
    return Playing;
}

} // namespace qrnview
