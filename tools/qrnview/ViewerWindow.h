// SPDX-License-Identifier: MIT
#pragma once
// qrnview's main window: opens any `qrn` file, shows everything in it with
// an outline of its contents (the facts qrninfo reports, from the same
// code), and runs its physics with a chosen engine through the programs'
// own start-up and clock (app/Simulation.h), with overlays that show the
// engine's view of the scene.
//
// The window holds the widgets, menus and docks and wires them to its
// parts, each free of widgets: the shown file (Document.h), the physics
// (PhysicsSession.h), the outline (Outline.h), the overlays (Overlays.h),
// the camera maths (CameraFit.h) and the settings (Settings.h). It adds no scene model or renderer of
// its own: the scene is a tree of the scene layer, drawn by the scene
// viewer, and the world is built by the back-end the matching program links.

#include "platform/qt/QtCadencer.h"
#include "platform/qt/SceneViewer.h"
#include "platform/scene/BaseMesh.h"
#include "platform/scene/Camera.h"
#include "platform/scene/LightSource.h"
#include "platform/scene/Scene.h"
#include "tools/qrnview/AddedBoxes.h"
#include "tools/qrnview/Document.h"
#include "tools/qrnview/Outline.h"
#include "tools/qrnview/Overlays.h"
#include "tools/qrnview/PhysicsSession.h"
#include "tools/qrnview/Picking.h"
#include "tools/qrnview/Recorder.h"
#include "tools/qrnview/Settings.h"

#include <QElapsedTimer>
#include <QImage>
#include <QMainWindow>
#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QMenu;
class QSlider;
class QTimer;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace qrnview {

class TViewerWindow : public QMainWindow {
    Q_OBJECT
  public:
    // SettingsFile: an INI file for window geometry, recent files and the
    // last engine; empty uses the user's settings of "qrn-tumbler"/"qrnview".
    // With Persistent false nothing is read from or written to settings
    // (headless runs).
    explicit TViewerWindow(const QString& SettingsFile = {}, bool Persistent = true,
                           QWidget* Parent = nullptr);
    // Pauses the clock and destroys the world before the visual copies.
    ~TViewerWindow() override;

    // Loads FileName: every way a file arrives (the command line, File >
    // Open, drag and drop, recent files, reload, a change on disk) comes
    // here. The load starts from empty loader tables. On success the file's
    // scene and tables replace the shown ones and the world is built anew
    // with the current engine; the camera is fitted to the scene unless
    // KeepCamera. On failure the load's message is shown in the window, the
    // previous scene, world and loader tables stay, and false is returned.
    bool OpenFile(const QString& FileName, bool KeepCamera = false);
    // Loads the current file again, keeping the camera.
    bool Reload();
    // Chooses the engine by name (EngineNames()) and rebuilds the world;
    // false for an unknown name.
    bool SetEngine(const std::string& Name);

    // The physics bar.
    void StartSimulation();
    void PauseSimulation();
    // One step, while paused.
    void StepOnce();
    // Rebuilds the world from the loaded tables, without the boxes the user
    // added; paused afterwards.
    void ResetWorld();
    bool Running() const;

    // Grabbing (Ctrl + left drag in the view), in the view's pixels: takes
    // hold of the box under pixel (X, Y) at the point under it; false when
    // there is none or it does not move (a message says so). Moving the
    // cursor moves the target in the plane through the held point facing
    // the camera; Release lets go.
    bool GrabAt(int X, int Y);
    void DragTo(int X, int Y);
    void ReleaseGrab();
    const TGrab& Grab() const { return FSession->Grab(); }

    // Throws a unit box from the camera along the view at ThrowSpeed();
    // drops one above the point under pixel (X, Y) of the view (a box
    // there, else the ground plane z = 0). The new box's index in the world;
    // none with a message when there is no world or nothing is under the
    // pixel.
    std::optional<int> ThrowBox();
    std::optional<int> DropBoxAt(int X, int Y);
    double ThrowSpeed() const;
    void SetThrowSpeed(double Speed);
    // Boxes thrown or dropped since the load or the last reset.
    int AddedBoxes() const { return FAdded.Count(); }

    // Writes the shown scene with its current tables (added boxes included)
    // as a new qrn file (SaveAs.h); never over the loaded file. False with
    // the message shown when it fails.
    bool SaveAs(const QString& Target);

    void SetOverlay(TOverlay Which, bool On);
    bool OverlayOn(TOverlay Which) const;

    // The view from the current camera, rendered offscreen at Width x
    // Height pixels with the same renderer and overlays as the window.
    // Raises std::runtime_error when no OpenGL can be had (OffscreenView.h).
    QImage RenderImage(int Width, int Height);
    // Fits the camera to everything drawn; looks along an axis (0 x, 1 y,
    // 2 z) from the Sign side.
    void FitToScene();
    void ViewAlongAxis(int Axis, int Sign);

    // Shows skeleton frame Frame of the loaded scene (clamped).
    void SetAnimationFrame(int Frame);

    // ------------------------------------------------------------ recording
    // Which clock a recording's frame rate counts in: the clock the window
    // runs by (each step adds the engine's clock increment, so the video
    // plays the run as fast as the window shows it), or the engine's time
    // (0.02 s a step: the run as fast as it would happen).
    enum class TRecordClock { Window, Engine };
    // Starts recording the view from the current camera into Video (its
    // size and frame rate), rendered offscreen, frame 0 at once, then after
    // every step of the world as the frames fall due, however the steps are
    // taken (the clock, Step, a script). Raises EVideoError (EMissingEncoder)
    // before any frame, and std::runtime_error without a world or OpenGL.
    // A recording that is on is finished first.
    void StartRecording(const TVideoSettings& Video, TRecordClock Clock = TRecordClock::Window);
    // Finishes the recording, writing its file, and returns where its time
    // went; raises EVideoError when that fails. Nothing (and zero times)
    // without a recording. Reset, another file or another engine finish a
    // recording on their own (errors shown).
    TRecorder::TTimes StopRecording();
    // nullptr when not recording.
    const TRecorder* Recording() const { return FRecorder.get(); }

    // ------------------------------------------------------------ state
    const QString& FileName() const { return FDocument->FileName(); }
    // The message of the last failure (load or world), empty when none.
    const QString& LastError() const { return FLastError; }
    const std::string& Engine() const { return FSession->Engine(); }
    // Not owned by the caller; nullptr before a successful open.
    Unit1::TBackEnd* BackEnd() const { return FSession->BackEnd(); }
    const std::vector<Unit1::TAttachedBox>& Boxes() const { return FSession->Boxes(); }
    // Steps taken by the current world, the start-up step included.
    long long StepCount() const { return FSession->Steps(); }
    // The loaded component (nullptr before the first successful open).
    tumbler::TGLActor* Model() const { return FDocument->Model(); }
    tumbler::TGLDummyCube* VisualCopies() const { return DCODE1; }
    tumbler::TGLCamera* Camera() const { return GLCamera1; }
    const qrninfo::TJson& Report() const { return FDocument->Report(); }
    // True while the shown file is gone from disk and the window waits for
    // it to come back (TDocument::AwaitingFile).
    bool AwaitingFile() const { return FDocument->AwaitingFile(); }
    QStringList RecentFiles() const;

    tumbler::TGLSceneViewer* Viewer = nullptr;
    QTreeWidget* Outline = nullptr;
    QTreeWidget* Properties = nullptr;
    QLabel* ErrorBanner = nullptr;
    QLabel* Readout = nullptr;

  protected:
    void closeEvent(QCloseEvent* Event) override;
    void dragEnterEvent(QDragEnterEvent* Event) override;
    void dropEvent(QDropEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

  private:
    void BuildScene();
    void BuildMenus();
    void BuildDocks();
    void BuildPhysicsBar();
    void BuildAnimationBar();
    void ShowError(const QString& Message);
    void ClearError();
    void FillOutline();
    void OnOutlineSelection();
    void UpdateOverlay();
    void UpdateReadout();
    void UpdateAnimationControls();
    void UpdateRecentMenu();
    void AddRecentFile(const QString& File);
    void OnAnimationTick();
    void SaveScreenshot();
    void ToggleRecording();
    void EndRecordingShowingErrors();
    void ChooseAndOpen();
    void ChooseAndSaveAs();
    // After the tables changed: the report, the outline and the overlay.
    void TablesChanged();
    std::optional<TPick> PickAt(int X, int Y) const;
    // Boxes that left the world's bounds (WorldBounds of the shown file's
    // bodies) are left out, and counted in LeftOut.
    TBounds CurrentSceneBounds(int* LeftOut = nullptr) const;
    void Pan(float DX, float DY);

    TViewerSettings FSettings;

    // The scene, as the programs build theirs: camera target, two lights,
    // the loaded component (under DCModel), the visual copies (under
    // DCODE1), the camera. All owned by GLScene.
    tumbler::TGLScene GLScene;
    tumbler::TGLDummyCube* DCCameraTarget = nullptr;
    tumbler::TGLDummyCube* DCModel = nullptr;
    tumbler::TGLDummyCube* DCODE1 = nullptr;
    tumbler::TGLCamera* GLCamera1 = nullptr;
    tumbler::TQtCadencer* FCadencer = nullptr;

    // The shown file and its world; the world goes first (its visual copies
    // share the file's materials).
    // The added boxes' look outlives the world that shows it.
    std::unique_ptr<TBoxKit> FKit;
    std::unique_ptr<TDocument> FDocument;
    std::unique_ptr<TPhysicsSession> FSession;
    TAddedBoxes FAdded;
    // The depth along the view at which the held box is pulled.
    double FGrabDepth = 0;

    QString FLastError;
    QTimer* FReadoutTimer = nullptr;

    TOverlaySwitches FOverlays{};
    QAction* FOverlayActions[kOverlayCount] = {};
    THighlight FHighlight;

    QAction* FStartAction = nullptr;
    QAction* FPauseAction = nullptr;
    QAction* FStepAction = nullptr;
    QAction* FResetAction = nullptr;
    QAction* FRecordAction = nullptr;
    QAction* FThrowAction = nullptr;
    QAction* FDropAction = nullptr;
    QDoubleSpinBox* FThrowSpeedBox = nullptr;
    QComboBox* FEngineBox = nullptr;
    QMenu* FRecentMenu = nullptr;

    QComboBox* FAnimationBox = nullptr;
    QToolButton* FPlayButton = nullptr;
    QSlider* FFrameSlider = nullptr;
    QDoubleSpinBox* FSpeedBox = nullptr;
    QCheckBox* FLoopBox = nullptr;
    QTimer* FAnimationTimer = nullptr;
    QElapsedTimer FAnimationClock;

    QPoint FLastMouse;

    // Goes before the scene it draws.
    std::unique_ptr<TRecorder> FRecorder;
};

} // namespace qrnview
