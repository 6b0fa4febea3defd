// SPDX-License-Identifier: MIT
#include "tools/qrnview/ViewerWindow.h"

#include "app/Engines.h"
#include "app/ProgramScene.h"
#include "tools/qrnview/FileDialogs.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace qrnview {

using namespace tumbler;

namespace {

// Both tables are indexed by the TOverlay value; BuildMenus and ShowChanges cast the index to
// TOverlay. For example, index 0 is "Collision boxes" with the C key.
const char* const kOverlayNames[kOverlayCount] = {"Collision boxes", "Body axes", "Ground grid",
                                                  "Bodies without mesh"};
const Qt::Key kOverlayKeys[kOverlayCount] = {Qt::Key_C, Qt::Key_A, Qt::Key_G, Qt::Key_U};

QString ToQString(const std::string& S) {
    // The std::string is read as UTF-8.
    return QString::fromUtf8(S.c_str());
}

} // namespace

TViewerWindow::TViewerWindow(const QString& SettingsFile, bool Persistent, QWidget* Parent)
    : QMainWindow(Parent), FSettings(SettingsFile, Persistent) {
    setObjectName(QStringLiteral("qrnview"));
    setWindowTitle(QStringLiteral("qrnview"));
    setAcceptDrops(true);
    FCadencer = new TQtCadencer(this);
    FSandbox = std::make_unique<TSandbox>(*FCadencer, Unit1::MakeBackEnd);
    // OnTablesChanged uses FDocks and FAnimationBar, which are built further down this
    // constructor. The sandbox must not report a table change before then.
    FSandbox->OnMessage = [this](const TMessage& M) { Show(M); };
    FSandbox->OnChanged = [this] { ShowChanges(); };
    FSandbox->OnTablesChanged = [this] {
        FDocks->Fill();
        FAnimationBar->Refresh();
    };
    // This is set before the physics bar is built, because the engine box reads its first entry
    // from FSandbox->Engine().
    FSandbox->SetEngine(FSettings.Engine()); // an unknown or missing name keeps the default
    // The physics runs on a thread of its own; the view shows its latest
    // step at about the display's rate, however long a step takes (and
    // the readout with it).
    FSandbox->RunOnOwnThread(true);
    auto* Frames = new QTimer(this);
    connect(Frames, &QTimer::timeout, this, [this] { FSandbox->Sync(); });
    // A 15 ms timer, about 66 ticks per second. Each tick, Sync takes what the step thread last
    // published.
    Frames->start(15);
    BuildViewer();
    BuildMenus();
    BuildPhysicsBar();
    FAnimationBar = new TAnimationBar(*FSandbox, this);
    addToolBar(FAnimationBar);
    FDocks = new TOutlineDocks(*this, *FSandbox);
    Outline = FDocks->Outline;
    Properties = FDocks->Properties;
    // A closed dock or toolbar comes back from the View menu.
    QMenu* Panels = FViewMenu->addMenu(QStringLiteral("&Panels"));
    // This runs after every dock and toolbar exists, so each one gets an entry in Panels.
    for (QDockWidget* Dock : findChildren<QDockWidget*>())
        Panels->addAction(Dock->toggleViewAction());
    for (QToolBar* Bar : findChildren<QToolBar*>())
        Panels->addAction(Bar->toggleViewAction());
    statusBar()->showMessage(QStringLiteral("Open a qrn file (File > Open, or drop it here)"));
    UpdateReadout();
    // This default size stays in place when the settings hold no geometry and restoreGeometry
    // fails on empty bytes.
    resize(1100, 720);
    restoreGeometry(FSettings.Geometry());
    // restoreState matches docks and toolbars by objectName, which is why each bar and dock is
    // named.
    restoreState(FSettings.WindowState());
}

TViewerWindow::~TViewerWindow() {
    // The cadencer is stopped and the callbacks cleared first, so no sandbox event reaches widgets
    // that are being destroyed.
    FCadencer->SetEnabled(false);
    FSandbox->OnMessage = nullptr;
    FSandbox->OnChanged = nullptr;
    FSandbox->OnTablesChanged = nullptr;
    // The viewer draws the sandbox's scene: it goes first.
    delete Viewer;
    FSandbox.reset();
    // Deleting a QObject child detaches it from its parent, so the window's own destruction will
    // not delete the cadencer again.
    delete FCadencer;
}

void TViewerWindow::BuildViewer() {
    auto* Central = new QWidget(this);
    auto* Layout = new QVBoxLayout(Central);
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->setSpacing(0);
    ErrorBanner = new QLabel(Central);
    ErrorBanner->setObjectName(QStringLiteral("ErrorBanner"));
    ErrorBanner->setWordWrap(true);
    ErrorBanner->setStyleSheet(QStringLiteral("background: #a02020; color: white; padding: 4px;"));
    ErrorBanner->hide();
    Layout->addWidget(ErrorBanner);
    Viewer = new TGLSceneViewer(Central);
    Viewer->setObjectName(QStringLiteral("Viewer"));
    Viewer->Camera = &FSandbox->Camera();
    Viewer->Buffer.BackgroundColor = Unit1::kViewerBackgroundColor;
    Viewer->setFocusPolicy(Qt::StrongFocus);
    Viewer->installEventFilter(this);
    Viewer->OnMouseDown = [this](TMouseButton Button, TShiftState Shift, int X, int Y) {
        // The viewer takes focus on a click so that the keys reach it. Ctrl with the left button
        // grabs the box under the cursor.
        Viewer->setFocus(Qt::MouseFocusReason);
        FLastMouse = QPoint(X, Y);
        if (Button == TMouseButton::mbLeft && (Shift & ssCtrl)) GrabAt(X, Y);
    };
    Viewer->OnMouseMove = [this](TShiftState Shift, int X, int Y) {
        // FLastMouse is updated after every move, so DX and DY are per-event deltas.
        const int DX = X - FLastMouse.x(), DY = Y - FLastMouse.y();
        // While a grab is active, every move drags, whatever the buttons.
        if (FSandbox->Grab().Active()) {
            DragTo(X, Y);
        } else if ((Shift & ssLeft) && !(Shift & (ssShift | ssCtrl))) {
            // The left button alone orbits. The vertical delta turns pitch and the horizontal
            // delta turns yaw, both negated.
            FSandbox->Camera().MoveAroundTarget(static_cast<float>(-DY), static_cast<float>(-DX));
            Viewer->Invalidate();
        } else if ((Shift & (ssRight | ssMiddle)) || ((Shift & ssLeft) && (Shift & ssShift))) {
            FSandbox->Pan(static_cast<float>(DX), static_cast<float>(DY), Viewer->height());
        }
        FLastMouse = QPoint(X, Y);
    };
    Layout->addWidget(Viewer, 1);
    setCentralWidget(Central);
}

void TViewerWindow::BuildMenus() {
    QMenu* File = menuBar()->addMenu(QStringLiteral("&File"));
    File->addAction(QStringLiteral("&Open..."), QKeySequence::Open, this, [this] { ChooseAndOpen(); });
    FRecentMenu = File->addMenu(QStringLiteral("&Recent files"));
    File->addAction(QStringLiteral("&Reload"), QKeySequence(Qt::Key_F5), this,
                    [this] { FSandbox->Reload(); });
    File->addAction(QStringLiteral("Save &as..."), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), this,
                    [this] { ChooseAndSaveAs(); });
    File->addAction(QStringLiteral("Save &picture..."), QKeySequence(Qt::CTRL | Qt::Key_P), this,
                    [this] { SaveScreenshot(); });
    File->addSeparator();
    File->addAction(QStringLiteral("&Quit"), QKeySequence::Quit, this, [this] { close(); });
    UpdateRecentMenu();

    QMenu* View = FViewMenu = menuBar()->addMenu(QStringLiteral("&View"));
    View->addAction(QStringLiteral("&Fit to scene"), QKeySequence(Qt::Key_F), this,
                    [this] { FSandbox->FitToScene(); });
    const char* const Views[] = {"View from +X", "View from -X",    "View from +Y",
                                 "View from -Y", "View from above", "View from below"};
    for (int I = 0; I < 6; ++I)
        View->addAction(QString::fromLatin1(Views[I]), QKeySequence(Qt::Key_1 + I), this,
                        [this, I] { FSandbox->ViewAlongAxis(I / 2, I % 2 == 0 ? 1 : -1); });
    View->addSeparator();
    for (int I = 0; I < kOverlayCount; ++I) {
        QAction* A = View->addAction(QString::fromLatin1(kOverlayNames[I]));
        A->setCheckable(true);
        A->setShortcut(QKeySequence(kOverlayKeys[I]));
        // toggled also fires on programmatic setChecked, which is why ShowChanges blocks these
        // actions' signals.
        connect(A, &QAction::toggled, this,
                [this, I](bool On) { FSandbox->SetOverlay(static_cast<TOverlay>(I), On); });
        FOverlayActions[I] = A;
    }
    View->addSeparator();
    FRecordAction = View->addAction(QStringLiteral("&Record video..."));
    FRecordAction->setObjectName(QStringLiteral("RecordAction"));
    FRecordAction->setCheckable(true);
    FRecordAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R));
    // The check mark follows the recording (UpdateReadout), not the click.
    connect(FRecordAction, &QAction::triggered, this, [this] { ToggleRecording(); });
}

void TViewerWindow::BuildPhysicsBar() {
    QToolBar* Bar = addToolBar(QStringLiteral("Physics"));
    Bar->setObjectName(QStringLiteral("PhysicsBar"));
    Bar->addWidget(new QLabel(QStringLiteral(" Engine: "), Bar));
    FEngineBox = new QComboBox(Bar);
    FEngineBox->setObjectName(QStringLiteral("EngineBox"));
    for (const std::string& Name : Unit1::EngineNames())
        FEngineBox->addItem(ToQString(Name));
    // Set before the connect below, so showing the starting engine does not call SetEngine.
    FEngineBox->setCurrentText(ToQString(FSandbox->Engine()));
    connect(FEngineBox, &QComboBox::currentTextChanged, this,
            [this](const QString& Name) { SetEngine(Name.toStdString()); });
    Bar->addWidget(FEngineBox);
    QMenu* Physics = menuBar()->addMenu(QStringLiteral("&Physics"));
    // One action starts and pauses: its text says which it does now.
    FStartAction = Physics->addAction(QStringLiteral("&Start"), QKeySequence(Qt::Key_Space), this, [this] {
        // The action's text is kept in step by UpdateReadout, which runs on every sandbox change.
        FSandbox->Running() ? FSandbox->Pause() : FSandbox->Start();
    });
    FStepAction = Physics->addAction(QStringLiteral("S&tep"), QKeySequence(Qt::Key_Period), this,
                                     [this] { FSandbox->Step(); });
    FResetAction = Physics->addAction(QStringLiteral("&Reset"), QKeySequence(Qt::CTRL | Qt::Key_R), this,
                                      [this] { FSandbox->Reset(); });
    Physics->addSeparator();
    FThrowAction = Physics->addAction(QStringLiteral("&Throw a box"), QKeySequence(Qt::Key_T), this,
                                      [this] { ThrowBox(); });
    FDropAction = Physics->addAction(QStringLiteral("&Drop a box"), QKeySequence(Qt::Key_D), this, [this] {
        // Above the point under the cursor; from the toolbar, the view's centre.
        QPoint At = Viewer->mapFromGlobal(QCursor::pos());
        // From a toolbar click or a shortcut with the cursor outside the view, the drop goes to
        // the view's centre.
        if (!Viewer->rect().contains(At)) At = Viewer->rect().center();
        DropBoxAt(At.x(), At.y());
    });
    for (QAction* A : {FStartAction, FStepAction, FResetAction})
        Bar->addAction(A);
    Bar->addSeparator();
    Bar->addAction(FThrowAction);
    Bar->addAction(FDropAction);
    FThrowSpeedBox = new QDoubleSpinBox(Bar);
    FThrowSpeedBox->setObjectName(QStringLiteral("ThrowSpeed"));
    FThrowSpeedBox->setToolTip(QStringLiteral("The speed a thrown box leaves the camera at"));
    FThrowSpeedBox->setRange(0.1, 1000);
    FThrowSpeedBox->setValue(10);
    FThrowSpeedBox->setSuffix(QStringLiteral(" units/s"));
    Bar->addWidget(FThrowSpeedBox);
    // In the status bar: a toolbar's overflow button would hide it.
    Readout = new QLabel(this);
    Readout->setObjectName(QStringLiteral("Readout"));
    statusBar()->addPermanentWidget(Readout);
}

// ---------------------------------------------------------------- showing

void TViewerWindow::Show(const TMessage& M) {
    // An error stays in the banner until a message clears it.
    if (M.Kind == TMessage::TKind::Error) ErrorBanner->setText(ToQString(M.Text));
    // A Status leaves the banner as it is, an Error shows it, and a ClearError hides it.
    if (M.Kind != TMessage::TKind::Status) ErrorBanner->setVisible(M.Kind == TMessage::TKind::Error);
    // A status goes after a while; an error stays in the bar until the next.
    if (M.Kind != TMessage::TKind::ClearError)
        statusBar()->showMessage(ToQString(M.Text), M.Kind == TMessage::TKind::Status ? 8000 : 0);
}

void TViewerWindow::ShowChanges() {
    // The overlay is drawn as of the poses the viewer draws.
    Viewer->Overlay = FSandbox->Overlay();
    Viewer->Invalidate();
    for (int I = 0; I < kOverlayCount; ++I) {
        // Blocked so that syncing the check marks does not feed toggled back into SetOverlay.
        const QSignalBlocker Block(FOverlayActions[I]);
        FOverlayActions[I]->setChecked(FSandbox->OverlayOn(static_cast<TOverlay>(I)));
    }
    FAnimationBar->ShowFrame();
    UpdateReadout();
}

void TViewerWindow::UpdateReadout() {
    const TReadout R = FSandbox->Readout();
    QString Text = QStringLiteral("  ") + ToQString(ReadoutText(R));
    if (const TStepRecorder* Recording = FSandbox->Recording())
        Text += QStringLiteral(" | recording, %1 frames").arg(Recording->Frames());
    Readout->setText(Text);
    const bool HasWorld = FSandbox->HasWorld();
    FStartAction->setEnabled(HasWorld);
    FStartAction->setText(FSandbox->Running() ? QStringLiteral("Pause") : QStringLiteral("Start"));
    FStepAction->setEnabled(HasWorld);
    // Reset needs only a loaded model, while the other commands need a world.
    FResetAction->setEnabled(FSandbox->Model() != nullptr);
    FThrowAction->setEnabled(HasWorld);
    FDropAction->setEnabled(HasWorld);
    FRecordAction->setChecked(FSandbox->Recording() != nullptr);
}

// ---------------------------------------------------------------- commands

bool TViewerWindow::OpenFile(const QString& FileName, bool KeepCamera) {
    if (!FSandbox->Open(FileName, KeepCamera)) return false;
    // The sandbox's form of the name is what the recent list keeps, so reopening from that list
    // opens the same file the sandbox resolved.
    FSettings.AddRecentFile(FSandbox->FileName());
    UpdateRecentMenu();
    setWindowTitle(QStringLiteral("%1 - qrnview").arg(QFileInfo(FileName).fileName()));
    return true;
}

bool TViewerWindow::SetEngine(const std::string& Name) {
    if (!FSandbox->SetEngine(Name)) return false;
    // Blocked so that matching the box to the new engine does not re-enter SetEngine through
    // currentTextChanged. The name is saved only when the sandbox accepted it.
    const QSignalBlocker Block(FEngineBox);
    FEngineBox->setCurrentText(ToQString(Name));
    FSettings.SetEngine(Name);
    return true;
}

TRay TViewerWindow::RayAt(int X, int Y) const {
    return FSandbox->PixelRay(X, Y, Viewer->width(), Viewer->height());
}

bool TViewerWindow::GrabAt(int X, int Y) {
    return FSandbox->GrabAt(RayAt(X, Y));
}

void TViewerWindow::DragTo(int X, int Y) {
    FSandbox->DragTo(RayAt(X, Y));
}

double TViewerWindow::ThrowSpeed() const {
    return FThrowSpeedBox->value();
}

std::optional<int> TViewerWindow::ThrowBox() {
    return FSandbox->Throw(static_cast<float>(ThrowSpeed()));
}

std::optional<int> TViewerWindow::DropBoxAt(int X, int Y) {
    return FSandbox->Drop(RayAt(X, Y));
}

void TViewerWindow::UpdateRecentMenu() {
    // An entry's own action opens its file and so rebuilds this menu: the
    // old actions go once that action has returned.
    for (QAction* A : FRecentMenu->actions()) {
        FRecentMenu->removeAction(A);
        // deleteLater, because this may run from inside one of these actions' own handlers.
        A->deleteLater();
    }
    const QStringList Files = RecentFiles();
    for (const QString& F : Files)
        FRecentMenu->addAction(F, this, [this, F] { OpenFile(F); });
    FRecentMenu->setEnabled(!Files.isEmpty());
}

void TViewerWindow::ChooseAndOpen() {
    const QString Start =
        FSandbox->FileName().isEmpty() ? QString() : QFileInfo(FSandbox->FileName()).absolutePath();
    const QString File =
        QFileDialog::getOpenFileName(this, QStringLiteral("Open qrn file"), Start,
                                     QStringLiteral("Quarn 3D models (*.qrn);;All files (*)"));
    if (!File.isEmpty()) OpenFile(File);
}

void TViewerWindow::ChooseAndSaveAs() {
    if (!FSandbox->Model()) return;
    if (const std::optional<QString> File = AskForScene(*this, FSandbox->FileName())) FSandbox->SaveAs(*File);
}

void TViewerWindow::SaveScreenshot() {
    const std::optional<QString> File = AskForPicture(*this);
    if (!File) return;
    // The picture is the viewer's rendered framebuffer, written as PNG whatever the chosen
    // extension.
    if (Viewer->grabFramebuffer().save(*File, "PNG"))
        statusBar()->showMessage(QStringLiteral("Saved %1").arg(*File), 5000);
    else
        Show({TMessage::TKind::Error, "Could not write " + File->toStdString()});
}

void TViewerWindow::StartRecording(const TVideoSettings& Video, TRecordClock Clock) {
    StartVideo(*FSandbox, Video, Clock);
    UpdateReadout();
}

void TViewerWindow::ToggleRecording() {
    const std::optional<TVideoSettings> Video =
        FSandbox->Recording() || !FSandbox->HasWorld() ? std::nullopt : AskForVideo(*Viewer);
    if (FSandbox->Recording()) FSandbox->EndRecording();
    if (!FSandbox->HasWorld()) Show({TMessage::TKind::Error, "Open a file with a world to record it"});
    UpdateReadout(); // the check mark follows the recording, not the click
    if (!Video) return;
    try {
        // Called with one argument, so the clock is StartRecording's default. A failing encoder
        // setup, such as an EVideoError, lands in the catch below and no recording is left
        // running.
        StartRecording(*Video);
        statusBar()->showMessage(QStringLiteral("Recording to %1 (View > Record video again stops)")
                                     .arg(QString::fromStdString(Video->FileName)));
    } catch (const std::exception& E) {
        Show({TMessage::TKind::Error, std::string("Could not record: ") + E.what()});
    }
}

// ---------------------------------------------------------------- events

bool TViewerWindow::eventFilter(QObject* Watched, QEvent* Event) {
    // A left-button release ends any grab. The event is not consumed, so the viewer still receives
    // it.
    if (Watched == Viewer && Event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(Event)->button() == Qt::LeftButton)
        FSandbox->Release();
    if (Watched == Viewer && Event->type() == QEvent::Wheel) {
        const auto* Wheel = static_cast<QWheelEvent*>(Event);
        // One wheel notch is 120 units. A notch forward gives 1.1^-1, about 0.91, and moves the
        // camera closer; a notch back gives 1.1 and moves it away. Returning true keeps the viewer
        // from handling the wheel again.
        FSandbox->Camera().AdjustDistanceToTarget(
            std::pow(1.1f, -static_cast<float>(Wheel->angleDelta().y()) / 120.0f));
        Viewer->Invalidate();
        return true;
    }
    return QMainWindow::eventFilter(Watched, Event);
}

void TViewerWindow::dragEnterEvent(QDragEnterEvent* Event) {
    // Any drag carrying URLs is accepted here. dropEvent then picks the first local file.
    if (Event->mimeData()->hasUrls()) Event->acceptProposedAction();
}

void TViewerWindow::dropEvent(QDropEvent* Event) {
    // Only the first local file opens, and the drop is accepted only then. A drop with no local
    // file is ignored.
    for (const QUrl& Url : Event->mimeData()->urls())
        if (Url.isLocalFile()) {
            OpenFile(Url.toLocalFile());
            Event->acceptProposedAction();
            return;
        }
}

void TViewerWindow::closeEvent(QCloseEvent* Event) {
    // The recording is ended first, so a running video is finished before the window and its
    // viewer go away. The geometry is then saved for the next run.
    FSandbox->EndRecording();
    FSettings.SetWindow(saveGeometry(), saveState());
    QMainWindow::closeEvent(Event);
}

} // namespace qrnview
