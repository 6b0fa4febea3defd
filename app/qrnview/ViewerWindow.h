#pragma once
// qrnview's main window: opens any `qrn` file, shows everything in it with
// an outline of its contents (the facts qrninfo reports, from the same
// code), and runs its physics with a chosen engine through the programs'
// own start-up and clock (app/Simulation.h), with overlays that show the
// engine's view of the scene.
//
// It adds no scene model or renderer of its own: the scene is a tree of
// the scene layer, drawn by the scene viewer, and the world is built by the
// back-end the matching program links.

#include "app/BackEnd.h"
#include "app/Simulation.h"
#include "platform/qt/QtCadencer.h"
#include "platform/qt/SceneViewer.h"
#include "platform/scene/BaseMesh.h"
#include "platform/scene/Camera.h"
#include "platform/scene/LightSource.h"
#include "platform/scene/MaterialLibrary.h"
#include "platform/scene/Scene.h"
#include "tools/qrninfo/JsonReport.h"

#include <QElapsedTimer>
#include <QImage>
#include <QMainWindow>
#include <QSettings>
#include <QString>

#include <memory>
#include <string>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFileSystemWatcher;
class QLabel;
class QMenu;
class QSlider;
class QTimer;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace qrnview {

// Seconds of simulated time per step: both engines advance by this much.
inline constexpr double kEngineStepSeconds = 0.02;
// Entries kept in File > Recent files.
inline constexpr int kMaxRecentFiles = 8;
// Children shown under one array of the outline; the rest are counted.
inline constexpr int kOutlineArrayLimit = 64;

// The overlays, each toggled from the View menu and a key.
enum class TOverlay { Collision, Axes, Grid, Unlinked };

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

    // Loads FileName. On success the file's scene replaces the shown one and
    // the world is built anew with the current engine; the camera is fitted
    // to the scene unless KeepCamera. On failure the load's message is shown
    // in the window, the previous scene, world and loader tables stay, and
    // false is returned.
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
    const QString& FileName() const { return FFileName; }
    // The message of the last failure (load or world), empty when none.
    const QString& LastError() const { return FLastError; }
    const std::string& Engine() const { return FEngine; }
    // Not owned by the caller; nullptr before a successful open.
    Unit1::TBackEnd* BackEnd() const { return FBackEnd.get(); }
    const std::vector<Unit1::TAttachedBox>& Boxes() const { return FBoxes; }
    // Steps taken by the current world, the start-up step included.
    long long StepCount() const { return FSteps; }
    // The loaded component (nullptr before the first successful open).
    tumbler::TGLActor* Model() const { return FModel; }
    tumbler::TGLDummyCube* VisualCopies() const { return DCODE1; }
    tumbler::TGLCamera* Camera() const { return GLCamera1; }
    // The qrninfo report of the loaded file, its arrays capped at
    // kOutlineArrayLimit entries and a summary (qrninfo::BuildJsonReport).
    const qrninfo::TJson& Report() const { return FReport; }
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
    void TearDownWorld();
    void BuildWorldNow();
    void ShowError(const QString& Message);
    void ClearError();
    void FillOutline();
    void OnOutlineSelection();
    void UpdateOverlay();
    void UpdateReadout();
    void UpdateAnimationControls();
    void UpdateRecentMenu();
    void AddRecentFile(const QString& File);
    void WatchFile();
    void OnCadencerProgress(double NewTime);
    void OnAnimationTick();
    void SaveScreenshot();
    void ChooseAndOpen();
    // Bounds of everything drawn, in absolute coordinates; false when empty.
    bool SceneBounds(tumbler::TAffineVector& Min, tumbler::TAffineVector& Max) const;
    void Pan(float DX, float DY);

    std::unique_ptr<QSettings> FSettings; // nullptr when not persistent

    // The scene, as the programs build theirs: camera target, two lights,
    // the loaded component (under DCModel), the visual copies (under
    // DCODE1), the camera. All owned by GLScene.
    tumbler::TGLScene GLScene;
    tumbler::TGLDummyCube* DCCameraTarget = nullptr;
    tumbler::TGLDummyCube* DCModel = nullptr;
    tumbler::TGLDummyCube* DCODE1 = nullptr;
    tumbler::TGLCamera* GLCamera1 = nullptr;
    tumbler::TGLActor* FModel = nullptr;
    // The loaded component's materials; replaced with the component.
    std::unique_ptr<tumbler::TGLMaterialLibrary> FMaterialLibrary;

    std::string FEngine;
    std::unique_ptr<Unit1::TBackEnd> FBackEnd; // destroyed before DCODE1's children
    std::vector<Unit1::TAttachedBox> FBoxes;
    long long FSteps = 0;
    tumbler::TQtCadencer* FCadencer = nullptr;

    QString FFileName;
    QString FLastError;
    qrninfo::TJson FReport;
    QFileSystemWatcher* FWatcher = nullptr;
    QTimer* FReloadTimer = nullptr;

    // Readout: what happened since the last update of the figures.
    QTimer* FReadoutTimer = nullptr;
    QElapsedTimer FReadoutClock;
    long long FReadoutSteps = 0;
    qint64 FStepNanoseconds = 0;
    double FStepsPerSecond = 0, FMsPerStep = 0, FRealTimeFactor = 0;

    bool FOverlays[4] = {false, false, false, false};
    QAction* FOverlayActions[4] = {};
    int FHighlightMesh = -1;
    int FHighlightBody = -1;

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
