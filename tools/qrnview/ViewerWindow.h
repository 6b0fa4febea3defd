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
#include "tools/qrnview/Document.h"
#include "tools/qrnview/Outline.h"
#include "tools/qrnview/Overlays.h"
#include "tools/qrnview/PhysicsSession.h"
#include "tools/qrnview/Settings.h"

#include <QElapsedTimer>
#include <QImage>
#include <QMainWindow>
#include <QString>

#include <memory>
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
    // last engine; empty uses the user's settings of "tumbler"/"qrnview".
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
    // Rebuilds the world from the loaded tables; paused afterwards.
    void ResetWorld();
    bool Running() const;

    void SetOverlay(TOverlay Which, bool On);
    bool OverlayOn(TOverlay Which) const;

    // The view from the current camera, rendered offscreen at Width x
    // Height pixels with the same renderer and overlays as the window.
    QImage RenderImage(int Width, int Height);
    // Fits the camera to everything drawn; looks along an axis (0 x, 1 y,
    // 2 z) from the Sign side.
    void FitToScene();
    void ViewAlongAxis(int Axis, int Sign);

    // Shows skeleton frame Frame of the loaded scene (clamped).
    void SetAnimationFrame(int Frame);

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
    void ChooseAndOpen();
    TBounds CurrentSceneBounds() const;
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
    std::unique_ptr<TDocument> FDocument;
    std::unique_ptr<TPhysicsSession> FSession;

    QString FLastError;
    QTimer* FReadoutTimer = nullptr;

    TOverlaySwitches FOverlays{};
    QAction* FOverlayActions[kOverlayCount] = {};
    THighlight FHighlight;

    QAction* FStartAction = nullptr;
    QAction* FPauseAction = nullptr;
    QAction* FStepAction = nullptr;
    QAction* FResetAction = nullptr;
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
};

} // namespace qrnview
