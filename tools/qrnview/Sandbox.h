// SPDX-License-Identifier: MIT
#pragma once
// qrnview's model and state, free of widgets: the programs' scene
// (ProgramScene.h) holding the shown file (Document.h) and the visual copies
// of its world (PhysicsSession.h), the boxes the user added, the overlay
// switches, the camera, the recorder hook and Save as. The window maps its
// events to the commands below and shows the views; a script (--screenshot,
// --record) or a test drives the same commands without a window. Gestures
// become data: a command given while the world runs is applied at a step
// boundary.
//
// One message channel: what a command has to tell the user (a failure, or
// what it did) goes out through OnMessage; only the window shows it.

#include "app/BackEnd.h"
#include "app/Simulation.h"
#include "platform/scene/BaseMesh.h"
#include "platform/scene/Cadencer.h"
#include "platform/scene/Camera.h"
#include "platform/scene/Scene.h"
#include "tools/qrnview/AddedBoxes.h"
#include "tools/qrnview/Document.h"
#include "tools/qrnview/Overlays.h"
#include "tools/qrnview/PhysicsSession.h"
#include "tools/qrnview/Picking.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qrnview {

// A recording of the run, as the sandbox drives it: told after every step
// the world takes, finished once.
class TStepRecorder {
  public:
    virtual ~TStepRecorder() = default;
    // The world took one more step. Raises when the recording cannot go on.
    virtual void AfterStep() = 0;
    // Writes what was recorded; raises when that fails. Once only.
    virtual void Finish() = 0;
    virtual long long Frames() const = 0;
    virtual long long Steps() const = 0;
    virtual const std::string& FileName() const = 0;
};

struct TMessage {
    enum class TKind {
        Status,     // what a command did, or why it did nothing
        Error,      // a failure, shown until cleared
        ClearError, // the failure shown before no longer holds (a new file, a new world)
    };
    TKind Kind = TKind::Status;
    std::string Text;
};

class TSandbox {
  public:
    // Cadencer: the clock that runs the world (not owned, outlives this);
    // MakeBackEnd: a new back-end by engine name, nullptr for an unknown one.
    TSandbox(tumbler::TGLCadencer& Cadencer, TPhysicsSession::TMakeBackEnd MakeBackEnd);
    // An unfinished recording is abandoned; the world goes before the file.
    ~TSandbox();
    TSandbox(const TSandbox&) = delete;
    TSandbox& operator=(const TSandbox&) = delete;

    // ------------------------------------------------------------ channel
    std::function<void(const TMessage&)> OnMessage;
    // The poses, the overlay or the readout changed (a step, a command).
    std::function<void()> OnChanged;
    // The tables or the report changed (a file, added or removed boxes):
    // the outline is built again from Report().
    std::function<void()> OnTablesChanged;

    // ------------------------------------------------------------ commands
    // Loads FileName (every way a file arrives comes here) from empty loader
    // tables. On success the file's scene and tables replace the shown ones,
    // a recording ends, and the world is built anew with the current engine;
    // the camera is fitted to the scene unless KeepCamera. On failure the
    // previous scene, world and tables stay and false is returned.
    bool Open(const QString& FileName, bool KeepCamera = false);
    // The shown file again, keeping the camera.
    bool Reload();
    // Chooses the engine by name and builds the world again; false for an
    // unknown name.
    bool SetEngine(const std::string& Name);
    // One step (pausing first), running on the clock, pausing.
    void Step();
    void Start();
    void Pause();
    // Builds the world from the file's tables again, without added boxes.
    void Reset();
    // Takes hold of the box Ray meets first, at the point it meets it; false
    // with a message when there is none or it does not move. DragTo moves the
    // target to where Ray meets the plane through the held point facing the
    // camera; Release lets go.
    bool GrabAt(const TRay& Ray);
    void DragTo(const TRay& Ray);
    void Release();
    // Throws a unit box from the camera along the view at Speed (units per
    // second of simulated time); drops one above the point Ray meets (a box,
    // else the ground plane z = 0). The new box's index in the world; none
    // with a message when there is no world or Ray meets nothing.
    std::optional<int> Throw(float Speed);
    std::optional<int> Drop(const TRay& Ray);
    // Writes the shown scene with its current tables (added boxes included)
    // as a new file (SaveAs.h); false with a message when it fails.
    bool SaveAs(const QString& Target);
    // Hands every step of the world to Recorder from now on (ending a
    // recording that is on first); Raises std::runtime_error without a world.
    void StartRecording(std::unique_ptr<TStepRecorder> Recorder);
    // Unhooks the recording and finishes it (raising what Finish raises);
    // the recorder, nullptr when none was on.
    std::unique_ptr<TStepRecorder> StopRecording();
    // StopRecording, a failure going out as a message.
    void EndRecording();
    const TStepRecorder* Recording() const { return FRecorder.get(); }

    // The world's clock on a thread of its own (the window) or on the
    // cadencer's (scripts and tests: the default). A recording runs it on
    // the cadencer's, so that each frame is drawn at its step.
    void RunOnOwnThread(bool On);
    // With the clock on its own thread: shows the latest step (OnChanged).
    // The owner calls it at its drawing rate.
    void Sync();

    // Camera.
    void FitToScene();
    void ViewAlongAxis(int Axis, int Sign);
    // Moves camera and target across the view by (DX, DY) pixels of a view
    // ViewHeight pixels high.
    void Pan(float DX, float DY, int ViewHeight);
    // The ray through pixel (X, Y) of a view Width x Height.
    TRay PixelRay(int X, int Y, int Width, int Height) const;

    // Overlays and the outline's highlight (a JSON pointer of the report).
    void SetOverlay(TOverlay Which, bool On);
    bool OverlayOn(TOverlay Which) const { return FOverlays[static_cast<size_t>(Which)]; }
    void Highlight(const std::string& Pointer);

    // Skeleton frame Frame of the shown file (clamped); advancing the
    // animation by Seconds, stopping on the last frame unless Loop (then
    // false is returned).
    void SetAnimationFrame(int Frame);
    bool AdvanceAnimation(double Seconds, bool Loop);

    // ------------------------------------------------------------ views
    // Every box's pose in the world as of the last step shown, in Boxes()
    // order; empty without a world.
    const std::vector<tumbler::TMatrix4f>& Poses() const { return FSession->Poses(); }
    // The overlay as of now.
    tumbler::TSceneOverlay Overlay() const;
    TReadout Readout() { return FSession->Readout(); }

    // ------------------------------------------------------------ state
    tumbler::TGLBaseSceneObject& Root() { return FScene.Objects(); }
    tumbler::TGLCamera& Camera() const { return *FCamera; }
    const QString& FileName() const { return FDocument->FileName(); }
    // The message of the last failure; empty when none holds.
    const std::string& LastError() const { return FLastError; }
    const std::string& Engine() const { return FSession->Engine(); }
    Unit1::TBackEnd* BackEnd() const { return FSession->BackEnd(); }
    bool HasWorld() const { return FSession->HasWorld(); }
    bool Running() const { return FSession->Running(); }
    const std::vector<Unit1::TAttachedBox>& Boxes() const { return FSession->Boxes(); }
    long long StepCount() const { return FSession->Steps(); }
    // The grab as of now (a copy: the clock's thread pulls the box).
    TGrab Grab() const { return FSession->ShownGrab(); }
    int AddedBoxes() const { return FAdded.Count(); }
    tumbler::TGLActor* Model() const { return FDocument->Model(); }
    tumbler::TGLDummyCube* VisualCopies() const { return FCopies; }
    const qrninfo::TJson& Report() const { return FDocument->Report(); }
    bool AwaitingFile() const { return FDocument->AwaitingFile(); }

  private:
    void Say(const std::string& Text) const;
    void Fail(const std::string& Text);
    void ClearError();
    void Changed() const;
    void TablesChanged();
    // Bounds of what is drawn now, leaving out boxes that have left the
    // world's bounds (counted in LeftOut when given).
    TBounds SceneBoundsNow(int* LeftOut = nullptr) const;
    std::optional<TPick> Pick(const TRay& Ray) const;

    tumbler::TGLScene FScene;
    tumbler::TGLDummyCube* FCameraTarget = nullptr;
    tumbler::TGLDummyCube* FModelHolder = nullptr;
    tumbler::TGLDummyCube* FCopies = nullptr;
    tumbler::TGLCamera* FCamera = nullptr;

    // The added boxes' look and the shown file outlive the world, whose
    // visual copies share their materials; the recording goes first.
    std::unique_ptr<TBoxKit> FKit;
    std::unique_ptr<TDocument> FDocument;
    std::unique_ptr<TPhysicsSession> FSession;
    TAddedBoxes FAdded;
    std::unique_ptr<TStepRecorder> FRecorder;

    TOverlaySwitches FOverlays{};
    THighlight FHighlight;
    std::string FLastError;
    bool FOwnThread = false; // wanted when no recording is on
};

} // namespace qrnview
