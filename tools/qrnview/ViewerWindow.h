// SPDX-License-Identifier: MIT
#pragma once
// qrnview's main window: the widgets, menus and docks over a sandbox
// (Sandbox.h), which holds the shown file, its world, the added boxes, the
// overlays, the camera and the recording. The window maps its events to the
// sandbox's commands (pixels become rays), shows its views (the scene
// viewer draws the sandbox's scene, the readout, the outline) and is the
// one place its messages are shown.

#include "platform/qt/QtCadencer.h"
#include "platform/qt/SceneViewer.h"
#include "tools/qrnview/AnimationBar.h"
#include "tools/qrnview/OutlineDocks.h"
#include "tools/qrnview/Sandbox.h"
#include "tools/qrnview/SandboxPictures.h"
#include "tools/qrnview/Settings.h"

#include <QMainWindow>
#include <QString>

#include <memory>
#include <optional>
#include <string>

class QAction;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QMenu;
class QTreeWidget;

namespace qrnview {

class TViewerWindow : public QMainWindow {
    Q_OBJECT
  public:
    // SettingsFile: an INI file for window geometry, recent files and the
    // last engine; empty uses the user's settings of "qrn-tumbler"/"qrnview".
    // With Persistent false nothing is read from or written to settings.
    explicit TViewerWindow(const QString& SettingsFile = {}, bool Persistent = true,
                           QWidget* Parent = nullptr);
    // Stops the clock; the sandbox goes before the viewer's cadencer.
    ~TViewerWindow() override;

    TSandbox& Sandbox() { return *FSandbox; }
    const TSandbox& Sandbox() const { return *FSandbox; }

    // Opens FileName (and adds it to the recent files when it loads).
    bool OpenFile(const QString& FileName, bool KeepCamera = false);
    // Chooses the engine (kept in the settings and shown in the engine box).
    bool SetEngine(const std::string& Name);

    // The commands that point into the view, in its pixels.
    bool GrabAt(int X, int Y);
    void DragTo(int X, int Y);
    std::optional<int> ThrowBox();
    std::optional<int> DropBoxAt(int X, int Y);
    double ThrowSpeed() const;

    // Records the view at the view's size (made even) into File.
    void StartRecording(const TVideoSettings& Video, TRecordClock Clock = TRecordClock::Window);
    // The message of the last failure shown; empty when none holds.
    QString LastError() const { return QString::fromStdString(FSandbox->LastError()); }
    QStringList RecentFiles() const { return FSettings.RecentFiles(); }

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
    void BuildViewer();
    void BuildMenus();
    void BuildPhysicsBar();
    void Show(const TMessage& Message);
    void ShowChanges();
    void UpdateReadout();
    void UpdateRecentMenu();
    void ChooseAndOpen();
    void ChooseAndSaveAs();
    void SaveScreenshot();
    void ToggleRecording();
    TRay RayAt(int X, int Y) const;

    TViewerSettings FSettings;
    tumbler::TQtCadencer* FCadencer = nullptr;
    std::unique_ptr<TSandbox> FSandbox;

    QAction* FOverlayActions[kOverlayCount] = {};
    QAction* FStartAction = nullptr;
    QAction* FStepAction = nullptr;
    QAction* FResetAction = nullptr;
    QAction* FRecordAction = nullptr;
    QAction* FThrowAction = nullptr;
    QAction* FDropAction = nullptr;
    QDoubleSpinBox* FThrowSpeedBox = nullptr;
    QComboBox* FEngineBox = nullptr;
    QMenu* FRecentMenu = nullptr;
    QMenu* FViewMenu = nullptr;
    TAnimationBar* FAnimationBar = nullptr;
    TOutlineDocks* FDocks = nullptr;

    QPoint FLastMouse;
};

} // namespace qrnview
