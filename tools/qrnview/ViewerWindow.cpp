// SPDX-License-Identifier: MIT
#include "tools/qrnview/ViewerWindow.h"

#include "app/Engines.h"
#include "loader/GLFileQRN.h"
#include "tools/qrnview/SaveAs.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QSlider>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace qrnview {

using namespace tumbler;

namespace {

const char* const kOverlayNames[kOverlayCount] = {"Collision boxes", "Body axes", "Ground grid",
                                                  "Bodies without mesh"};
const Qt::Key kOverlayKeys[kOverlayCount] = {Qt::Key_C, Qt::Key_A, Qt::Key_G, Qt::Key_U};

QString ToQString(const std::string& S) {
    return QString::fromUtf8(S.c_str());
}

// Copies outline nodes into the tree below Parent.
void AddNodes(QTreeWidgetItem* Parent, const std::vector<TOutlineNode>& Nodes) {
    for (const TOutlineNode& N : Nodes) {
        auto* Item = new QTreeWidgetItem(Parent);
        Item->setText(0, ToQString(N.Key));
        Item->setText(1, ToQString(N.Value));
        if (!N.Pointer.empty()) Item->setData(0, Qt::UserRole, ToQString(N.Pointer));
        AddNodes(Item, N.Children);
    }
}

} // namespace

TViewerWindow::TViewerWindow(const QString& SettingsFile, bool Persistent, QWidget* Parent)
    : QMainWindow(Parent), FSettings(SettingsFile, Persistent) {
    setObjectName(QStringLiteral("qrnview"));
    setWindowTitle(QStringLiteral("qrnview"));
    setAcceptDrops(true);
    // The qrn format is registered before the first load (idempotent).
    GLFileQRN::Initialization();

    BuildScene();
    FKit = std::make_unique<TBoxKit>();
    FCadencer = new TQtCadencer(this);
    FCadencer->Scene = &GLScene;
    FDocument = std::make_unique<TDocument>(*DCModel);
    // A change on disk reloads through the same path as every other arrival.
    FDocument->OnChangedOnDisk = [this] { Reload(); };
    FSession = std::make_unique<TPhysicsSession>(*FCadencer, *DCODE1, Unit1::MakeBackEnd);
    FSession->OnError = [this](const std::string& Message) { ShowError(ToQString(Message)); };
    FSession->OnStepped = [this] {
        UpdateOverlay();
        Viewer->Invalidate();
    };
    FSession->SetEngine(FSettings.Engine()); // an unknown or missing name keeps the default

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
    Viewer->Camera = GLCamera1;
    Viewer->Buffer.BackgroundColor = 12040119; // the programs' grey
    Viewer->setFocusPolicy(Qt::StrongFocus);
    Viewer->installEventFilter(this);
    Viewer->OnMouseDown = [this](TMouseButton Button, TShiftState Shift, int X, int Y) {
        Viewer->setFocus(Qt::MouseFocusReason);
        FLastMouse = QPoint(X, Y);
        if (Button == TMouseButton::mbLeft && (Shift & ssCtrl)) GrabAt(X, Y);
    };
    Viewer->OnMouseMove = [this](TShiftState Shift, int X, int Y) {
        const int DX = X - FLastMouse.x(), DY = Y - FLastMouse.y();
        if (Grab().Active()) {
            DragTo(X, Y);
        } else if ((Shift & ssLeft) && !(Shift & (ssShift | ssCtrl))) {
            GLCamera1->MoveAroundTarget(static_cast<float>(-DY), static_cast<float>(-DX));
            Viewer->Invalidate();
        } else if ((Shift & (ssRight | ssMiddle)) || ((Shift & ssLeft) && (Shift & ssShift))) {
            Pan(static_cast<float>(DX), static_cast<float>(DY));
        }
        FLastMouse = QPoint(X, Y);
    };
    Layout->addWidget(Viewer, 1);
    setCentralWidget(Central);

    FReadoutTimer = new QTimer(this);
    FReadoutTimer->setInterval(500);
    connect(FReadoutTimer, &QTimer::timeout, this, [this] { UpdateReadout(); });
    FReadoutTimer->start();

    BuildMenus();
    BuildPhysicsBar();
    BuildAnimationBar();
    BuildDocks();
    statusBar()->showMessage(QStringLiteral("Open a qrn file (File > Open, or drop it here)"));
    UpdateReadout();

    resize(1100, 720);
    restoreGeometry(FSettings.Geometry());
    restoreState(FSettings.WindowState());
}

TViewerWindow::~TViewerWindow() {
    FCadencer->SetEnabled(false);
    // An unfinished recording is abandoned (closeEvent finishes it).
    FSession->OnEachStep = nullptr;
    FRecorder.reset();
    FAnimationTimer->stop();
    // The world and its visual copies go before the file's component and
    // materials, which they share.
    FSession.reset();
    FDocument.reset();
    FKit.reset();
    // The viewer refers to the camera, a scene object that goes with this
    // window's members; the widget goes first.
    delete Viewer;
    Viewer = nullptr;
    delete FCadencer;
    FCadencer = nullptr;
}

void TViewerWindow::BuildScene() {
    TGLBaseSceneObject& Root = GLScene.Objects();
    DCCameraTarget = &Root.AddNewChild<TGLDummyCube>();
    DCCameraTarget->Name = "DCCameraTarget";
    auto& Light1 = Root.AddNewChild<TGLLightSource>();
    Light1.SetPosition(100, 80, 60);
    Light1.ConstAttenuation = 1;
    Light1.SpotCutOff = 180;
    auto& Light2 = Root.AddNewChild<TGLLightSource>();
    Light2.SetPosition(-50, -40, -30);
    Light2.ConstAttenuation = 1;
    Light2.SpotCutOff = 180;
    DCModel = &Root.AddNewChild<TGLDummyCube>();
    DCModel->Name = "DCModel";
    DCODE1 = &Root.AddNewChild<TGLDummyCube>();
    DCODE1->Name = "DCODE1";
    GLCamera1 = &Root.AddNewChild<TGLCamera>();
    GLCamera1->Name = "GLCamera1";
    GLCamera1->SetPosition(15, 2, 13);
    GLCamera1->SetDirection(0, 1, 0);
    GLCamera1->SetUp(0, 0, 1);
    GLCamera1->SetFocalLength(50);
    GLCamera1->DepthOfView = 500;
    GLCamera1->TargetObject = DCCameraTarget;
}

void TViewerWindow::BuildMenus() {
    QMenu* File = menuBar()->addMenu(QStringLiteral("&File"));
    File->addAction(QStringLiteral("&Open..."), QKeySequence::Open, this, [this] { ChooseAndOpen(); });
    FRecentMenu = File->addMenu(QStringLiteral("&Recent files"));
    File->addAction(QStringLiteral("&Reload"), QKeySequence(Qt::Key_F5), this, [this] { Reload(); });
    File->addAction(QStringLiteral("Save &as..."), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), this,
                    [this] { ChooseAndSaveAs(); });
    File->addAction(QStringLiteral("Save &picture..."), QKeySequence(Qt::CTRL | Qt::Key_P), this,
                    [this] { SaveScreenshot(); });
    File->addSeparator();
    File->addAction(QStringLiteral("&Quit"), QKeySequence::Quit, this, [this] { close(); });
    UpdateRecentMenu();

    QMenu* View = menuBar()->addMenu(QStringLiteral("&View"));
    View->addAction(QStringLiteral("&Fit to scene"), QKeySequence(Qt::Key_F), this, [this] { FitToScene(); });
    struct TAxisView {
        const char* Caption;
        Qt::Key Key;
        int Axis, Sign;
    };
    const TAxisView Views[] = {{"View from +X", Qt::Key_1, 0, 1},    {"View from -X", Qt::Key_2, 0, -1},
                               {"View from +Y", Qt::Key_3, 1, 1},    {"View from -Y", Qt::Key_4, 1, -1},
                               {"View from above", Qt::Key_5, 2, 1}, {"View from below", Qt::Key_6, 2, -1}};
    for (const TAxisView& V : Views) {
        const int Axis = V.Axis, Sign = V.Sign;
        View->addAction(QString::fromLatin1(V.Caption), QKeySequence(V.Key), this,
                        [this, Axis, Sign] { ViewAlongAxis(Axis, Sign); });
    }
    View->addSeparator();
    for (int I = 0; I < kOverlayCount; ++I) {
        QAction* A = View->addAction(QString::fromLatin1(kOverlayNames[I]));
        A->setCheckable(true);
        A->setShortcut(QKeySequence(kOverlayKeys[I]));
        connect(A, &QAction::toggled, this, [this, I](bool On) { SetOverlay(static_cast<TOverlay>(I), On); });
        FOverlayActions[I] = A;
    }
    View->addSeparator();
    FRecordAction = View->addAction(QStringLiteral("&Record video..."));
    FRecordAction->setObjectName(QStringLiteral("RecordAction"));
    FRecordAction->setCheckable(true);
    FRecordAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R));
    // The action's check mark follows the recording, not the click: a
    // cancelled or failed start leaves it unchecked.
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
    FEngineBox->setCurrentText(ToQString(FSession->Engine()));
    connect(FEngineBox, &QComboBox::currentTextChanged, this,
            [this](const QString& Name) { SetEngine(Name.toStdString()); });
    Bar->addWidget(FEngineBox);
    QMenu* Physics = menuBar()->addMenu(QStringLiteral("&Physics"));
    FStartAction = Physics->addAction(QStringLiteral("&Start"), QKeySequence(Qt::Key_Space), this,
                                      [this] { Running() ? PauseSimulation() : StartSimulation(); });
    FPauseAction = Physics->addAction(QStringLiteral("&Pause"), this, [this] { PauseSimulation(); });
    FStepAction = Physics->addAction(QStringLiteral("S&tep"), QKeySequence(Qt::Key_Period), this,
                                     [this] { StepOnce(); });
    FResetAction = Physics->addAction(QStringLiteral("&Reset"), QKeySequence(Qt::CTRL | Qt::Key_R), this,
                                      [this] { ResetWorld(); });
    Physics->addSeparator();
    FThrowAction = Physics->addAction(QStringLiteral("&Throw a box"), QKeySequence(Qt::Key_T), this,
                                      [this] { ThrowBox(); });
    FDropAction = Physics->addAction(QStringLiteral("&Drop a box"), QKeySequence(Qt::Key_D), this, [this] {
        // Above the point under the cursor; from the toolbar, the view's centre.
        QPoint At = Viewer->mapFromGlobal(QCursor::pos());
        if (!Viewer->rect().contains(At)) At = Viewer->rect().center();
        DropBoxAt(At.x(), At.y());
    });
    Bar->addAction(FStartAction);
    Bar->addAction(FPauseAction);
    Bar->addAction(FStepAction);
    Bar->addAction(FResetAction);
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
    Readout = new QLabel(Bar);
    Readout->setObjectName(QStringLiteral("Readout"));
    Readout->setMinimumWidth(420);
    Bar->addWidget(Readout);
}

void TViewerWindow::BuildAnimationBar() {
    QToolBar* Bar = addToolBar(QStringLiteral("Animation"));
    Bar->setObjectName(QStringLiteral("AnimationBar"));
    Bar->addWidget(new QLabel(QStringLiteral(" Animation: "), Bar));
    FAnimationBox = new QComboBox(Bar);
    FAnimationBox->setMinimumWidth(120);
    connect(FAnimationBox, &QComboBox::activated, this, [this](int Index) {
        if (Model() && Model()->SwitchToAnimation(Index)) {
            FFrameSlider->setValue(Model()->CurrentFrame());
            Viewer->Invalidate();
        }
    });
    Bar->addWidget(FAnimationBox);
    FPlayButton = new QToolButton(Bar);
    FPlayButton->setText(QStringLiteral("Play"));
    FPlayButton->setCheckable(true);
    connect(FPlayButton, &QToolButton::toggled, this, [this](bool On) {
        FPlayButton->setText(On ? QStringLiteral("Pause") : QStringLiteral("Play"));
        if (On) {
            FAnimationClock.start();
            FAnimationTimer->start();
        } else {
            FAnimationTimer->stop();
        }
    });
    Bar->addWidget(FPlayButton);
    FFrameSlider = new QSlider(Qt::Horizontal, Bar);
    FFrameSlider->setMinimumWidth(160);
    connect(FFrameSlider, &QSlider::valueChanged, this, [this](int Frame) {
        if (Model() && Frame != Model()->CurrentFrame()) SetAnimationFrame(Frame);
    });
    Bar->addWidget(FFrameSlider);
    Bar->addWidget(new QLabel(QStringLiteral(" Speed "), Bar));
    FSpeedBox = new QDoubleSpinBox(Bar);
    FSpeedBox->setRange(0.05, 20);
    FSpeedBox->setSingleStep(0.25);
    FSpeedBox->setValue(1);
    FSpeedBox->setSuffix(QStringLiteral("x"));
    Bar->addWidget(FSpeedBox);
    FLoopBox = new QCheckBox(QStringLiteral("Loop"), Bar);
    FLoopBox->setChecked(true);
    Bar->addWidget(FLoopBox);
    FAnimationTimer = new QTimer(this);
    FAnimationTimer->setInterval(16);
    connect(FAnimationTimer, &QTimer::timeout, this, [this] { OnAnimationTick(); });
    UpdateAnimationControls();
}

void TViewerWindow::BuildDocks() {
    auto* OutlineDock = new QDockWidget(QStringLiteral("Outline"), this);
    OutlineDock->setObjectName(QStringLiteral("OutlineDock"));
    Outline = new QTreeWidget(OutlineDock);
    Outline->setObjectName(QStringLiteral("Outline"));
    Outline->setColumnCount(2);
    Outline->setHeaderLabels({QStringLiteral("Item"), QStringLiteral("Value")});
    Outline->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    connect(Outline, &QTreeWidget::itemSelectionChanged, this, [this] { OnOutlineSelection(); });
    OutlineDock->setWidget(Outline);
    addDockWidget(Qt::LeftDockWidgetArea, OutlineDock);

    auto* PropertiesDock = new QDockWidget(QStringLiteral("Properties"), this);
    PropertiesDock->setObjectName(QStringLiteral("PropertiesDock"));
    Properties = new QTreeWidget(PropertiesDock);
    Properties->setObjectName(QStringLiteral("Properties"));
    Properties->setColumnCount(2);
    Properties->setHeaderLabels({QStringLiteral("Field"), QStringLiteral("Value")});
    PropertiesDock->setWidget(Properties);
    addDockWidget(Qt::LeftDockWidgetArea, PropertiesDock);
    resizeDocks({OutlineDock}, {320}, Qt::Horizontal);
}

// ---------------------------------------------------------------- opening

bool TViewerWindow::OpenFile(const QString& FileName, bool KeepCamera) {
    const bool WasRunning = Running();
    PauseSimulation();
    TLoadedFile Loaded = TDocument::Load(FileName);
    if (!Loaded.Ok()) {
        // Only a window that shows a scene keeps one; the first load has none.
        const QString Kept = FDocument->FileName().isEmpty()
                                 ? QString()
                                 : QStringLiteral(" (the previous scene is still shown)");
        ShowError(QStringLiteral("Could not load %1: %2%3").arg(FileName, ToQString(Loaded.Error), Kept));
        if (WasRunning) StartSimulation();
        return false;
    }
    const uint64_t Beeps = Loaded.Beeps;
    EndRecordingShowingErrors();
    // The world goes before the component whose materials its copies share.
    FSession->TearDown();
    FDocument->Adopt(std::move(Loaded));
    FAdded.Rebase();
    TGLActor& Shown = *Model();
    if (Shown.Animations.Count() > 0)
        Shown.SwitchToAnimation(0);
    else if (Shown.FrameCount() > 0)
        Shown.SetCurrentFrame(0);
    FHighlight = {};
    ClearError();
    FSession->Build(Shown);
    FillOutline();
    UpdateAnimationControls();
    AddRecentFile(FDocument->FileName());
    setWindowTitle(QStringLiteral("%1 - qrnview").arg(QFileInfo(FileName).fileName()));
    statusBar()->showMessage(
        QStringLiteral("Loaded %1: %2 mesh objects, Bodys:%3 Geoms:%4 Joints:%5, %6 beeps")
            .arg(FileName)
            .arg(Shown.MeshObjects.Count())
            .arg(GLFileQRN::Bodys.size())
            .arg(GLFileQRN::Geoms.size())
            .arg(GLFileQRN::Joints.size())
            .arg(Beeps));
    UpdateOverlay();
    UpdateReadout();
    if (!KeepCamera) FitToScene();
    Viewer->Invalidate();
    return true;
}

bool TViewerWindow::Reload() {
    if (FileName().isEmpty()) return false;
    return OpenFile(FileName(), true);
}

bool TViewerWindow::SetEngine(const std::string& Name) {
    if (!Unit1::MakeBackEnd(Name)) return false;
    if (FEngineBox && FEngineBox->currentText() != ToQString(Name)) {
        const QSignalBlocker Block(FEngineBox);
        FEngineBox->setCurrentText(ToQString(Name));
    }
    FSettings.SetEngine(Name);
    if (Name == FSession->Engine() && FSession->BackEnd()) return true;
    FSession->SetEngine(Name);
    if (Model()) ResetWorld();
    return true;
}

// ---------------------------------------------------------------- physics

bool TViewerWindow::Running() const {
    return FSession->Running();
}

void TViewerWindow::StartSimulation() {
    FSession->Start();
    UpdateReadout();
}

void TViewerWindow::PauseSimulation() {
    if (!Running()) return;
    FSession->Pause();
    UpdateReadout();
}

void TViewerWindow::StepOnce() {
    FSession->Step();
    UpdateOverlay();
    UpdateReadout();
    Viewer->Invalidate();
}

void TViewerWindow::ResetWorld() {
    if (!Model()) return;
    ClearError();
    EndRecordingShowingErrors();
    const bool Removed = FAdded.Remove();
    FSession->Build(*Model());
    if (Removed) TablesChanged();
    UpdateOverlay();
    UpdateReadout();
    Viewer->Invalidate();
}

void TViewerWindow::UpdateReadout() {
    const TReadout R = FSession->Readout();
    QString Text = QStringLiteral("  ") + ToQString(ReadoutText(R));
    if (FRecorder) Text += QStringLiteral(" | recording, %1 frames").arg(FRecorder->Frames());
    Readout->setText(Text);
    const bool HasWorld = FSession->HasWorld();
    FStartAction->setEnabled(HasWorld);
    FStartAction->setText(Running() ? QStringLiteral("Pause") : QStringLiteral("Start"));
    FPauseAction->setEnabled(Running());
    FStepAction->setEnabled(HasWorld);
    FResetAction->setEnabled(Model() != nullptr);
    FThrowAction->setEnabled(HasWorld);
    FDropAction->setEnabled(HasWorld);
}

// ---------------------------------------------------------------- grab, throw, drop

std::optional<TPick> TViewerWindow::PickAt(int X, int Y) const {
    if (!FSession->HasWorld()) return std::nullopt;
    std::vector<TMatrix4f> Poses;
    std::vector<TAffineVector> Sizes;
    for (size_t I = 0; I < Boxes().size(); ++I) {
        const int Geom = Boxes()[I].Geom;
        if (Geom < 0 || static_cast<size_t>(Geom) >= GLFileQRN::Geoms.size()) break;
        Poses.push_back(BackEnd()->BoxMatrix(static_cast<int>(I)));
        Sizes.push_back(GLFileQRN::Geoms[static_cast<size_t>(Geom)].Size);
    }
    return PickBox(PixelRay(*GLCamera1, X, Y, Viewer->width(), Viewer->height()), Poses, Sizes);
}

namespace {

float Dot(const TAffineVector& A, const TAffineVector& B) {
    return A[0] * B[0] + A[1] * B[1] + A[2] * B[2];
}

TAffineVector EyeOf(const TGLCamera& Camera) {
    const TMatrix4f M = Camera.AbsoluteMatrix();
    return {M[3][0], M[3][1], M[3][2]};
}

} // namespace

bool TViewerWindow::GrabAt(int X, int Y) {
    ReleaseGrab();
    const std::optional<TPick> Pick = PickAt(X, Y);
    if (!Pick) {
        statusBar()->showMessage(QStringLiteral("No box under the cursor to grab"));
        return false;
    }
    if (!FSession->Grab().Begin(*BackEnd(), Pick->Box, Pick->Point)) {
        const auto& Body =
            GLFileQRN::Bodys[static_cast<size_t>(Boxes()[static_cast<size_t>(Pick->Box)].Body)];
        statusBar()->showMessage(
            BackEnd()->CanPush()
                ? QStringLiteral("Body \"%1\" is static (mass 0): it cannot be grabbed")
                      .arg(ToQString(Body.Name))
                : QStringLiteral("The %1 engine cannot push boxes").arg(ToQString(Engine())));
        return false;
    }
    const TAffineVector Eye = EyeOf(*GLCamera1);
    FGrabDepth = Dot({Pick->Point[0] - Eye[0], Pick->Point[1] - Eye[1], Pick->Point[2] - Eye[2]},
                     ViewDirection(*GLCamera1));
    UpdateOverlay();
    Viewer->Invalidate();
    return true;
}

void TViewerWindow::DragTo(int X, int Y) {
    if (!Grab().Active()) return;
    // The target stays at the depth it was grabbed at: in the plane through
    // that depth facing the camera.
    const TRay Ray = PixelRay(*GLCamera1, X, Y, Viewer->width(), Viewer->height());
    const TAffineVector Forward = ViewDirection(*GLCamera1);
    const float Along = Dot(Ray.Direction, Forward);
    if (!(Along > 1e-6f)) return;
    const float T = static_cast<float>(FGrabDepth) / Along;
    FSession->Grab().SetTarget({Ray.Origin[0] + T * Ray.Direction[0], Ray.Origin[1] + T * Ray.Direction[1],
                                Ray.Origin[2] + T * Ray.Direction[2]});
    UpdateOverlay();
    Viewer->Invalidate();
}

void TViewerWindow::ReleaseGrab() {
    if (!Grab().Active()) return;
    FSession->Grab().End();
    UpdateOverlay();
    Viewer->Invalidate();
}

double TViewerWindow::ThrowSpeed() const {
    return FThrowSpeedBox->value();
}

void TViewerWindow::SetThrowSpeed(double Speed) {
    FThrowSpeedBox->setValue(Speed);
}

std::optional<int> TViewerWindow::ThrowBox() {
    if (!Model()) return std::nullopt;
    const std::optional<int> Box =
        FAdded.Throw(*FSession, *FKit, EyeOf(*GLCamera1), ViewDirection(*GLCamera1),
                     static_cast<float>(ThrowSpeed()), Model()->MeshObjects.Count());
    if (Box) TablesChanged();
    return Box;
}

std::optional<int> TViewerWindow::DropBoxAt(int X, int Y) {
    if (!Model()) return std::nullopt;
    std::optional<TAffineVector> Point;
    if (const std::optional<TPick> Pick = PickAt(X, Y))
        Point = Pick->Point;
    else
        Point = RayMeetsPlane(PixelRay(*GLCamera1, X, Y, Viewer->width(), Viewer->height()), {0, 0, 0},
                              {0, 0, 1});
    if (!Point) {
        statusBar()->showMessage(QStringLiteral("Nothing under the cursor to drop a box on"));
        return std::nullopt;
    }
    const std::optional<int> Box = FAdded.Drop(*FSession, *FKit, *Point, Model()->MeshObjects.Count());
    if (Box) TablesChanged();
    return Box;
}

void TViewerWindow::TablesChanged() {
    FDocument->RefreshReport();
    FillOutline();
    UpdateOverlay();
    Viewer->Invalidate();
}

// ---------------------------------------------------------------- overlays

void TViewerWindow::SetOverlay(TOverlay Which, bool On) {
    const auto I = static_cast<size_t>(Which);
    FOverlays[I] = On;
    if (FOverlayActions[I] && FOverlayActions[I]->isChecked() != On) {
        const QSignalBlocker Block(FOverlayActions[I]);
        FOverlayActions[I]->setChecked(On);
    }
    UpdateOverlay();
    Viewer->Invalidate();
}

bool TViewerWindow::OverlayOn(TOverlay Which) const {
    return FOverlays[static_cast<size_t>(Which)];
}

void TViewerWindow::UpdateOverlay() {
    std::vector<TMatrix4f> Poses;
    if (FSession->HasWorld())
        for (size_t I = 0; I < Boxes().size(); ++I)
            Poses.push_back(BackEnd()->BoxMatrix(static_cast<int>(I)));
    const bool Grid = FOverlays[static_cast<size_t>(TOverlay::Grid)];
    Viewer->Overlay = BuildOverlay(FOverlays, FHighlight, Boxes(), Poses, GLFileQRN::Bodys, GLFileQRN::Geoms,
                                   Model(), Grid ? CurrentSceneBounds() : TBounds{});
    if (Grab().Active() && FSession->HasWorld() && static_cast<size_t>(Grab().Box()) < Boxes().size()) {
        // The marker: an eighth of the held box's largest side.
        const TAffineVector Size =
            GLFileQRN::Geoms[static_cast<size_t>(Boxes()[static_cast<size_t>(Grab().Box())].Geom)].Size;
        AddPullOverlay(Viewer->Overlay, Grab().HeldPoint(*BackEnd()), Grab().Target(),
                       std::max({Size[0], Size[1], Size[2]}) / 8);
    }
}

// ---------------------------------------------------------------- outline

void TViewerWindow::FillOutline() {
    Outline->clear();
    Properties->clear();
    AddNodes(Outline->invisibleRootItem(), BuildOutline(Report(), FileName().toStdString()));
}

void TViewerWindow::OnOutlineSelection() {
    Properties->clear();
    FHighlight = {};
    const QList<QTreeWidgetItem*> Selected = Outline->selectedItems();
    if (!Selected.isEmpty()) {
        const std::string Pointer = Selected.front()->data(0, Qt::UserRole).toString().toStdString();
        FHighlight = HighlightOf(Pointer, GLFileQRN::Geoms);
        AddNodes(Properties->invisibleRootItem(),
                 PropertiesOf(Report(), Pointer, Selected.front()->text(0).toStdString()));
    }
    UpdateOverlay();
    Viewer->Invalidate();
}

// ---------------------------------------------------------------- camera

TBounds TViewerWindow::CurrentSceneBounds(int* LeftOut) const {
    // Boxes without a copy count with their centres.
    std::vector<TAffineVector> Points;
    if (FSession->HasWorld())
        for (size_t I = 0; I < Boxes().size(); ++I)
            if (Boxes()[I].Mesh < 0) {
                const TMatrix4f M = BackEnd()->BoxMatrix(static_cast<int>(I));
                Points.push_back({M[3][0], M[3][1], M[3][2]});
            }
    return SceneBounds(Model(), *DCODE1, Points, WorldBounds(GLFileQRN::Bodys), LeftOut);
}

namespace {

TAffineVector Position(const TGLBaseSceneObject& Object) {
    const TVector4f& P = Object.Position();
    return {P[0], P[1], P[2]};
}

} // namespace

void TViewerWindow::FitToScene() {
    int LeftOut = 0;
    const auto Place = FitCamera(CurrentSceneBounds(&LeftOut), Position(*DCCameraTarget),
                                 Position(*GLCamera1), GLCamera1->FieldOfView());
    if (LeftOut > 0)
        statusBar()->showMessage(
            QStringLiteral("Fit to scene: %1 %2 the world's bounds, not fitted")
                .arg(LeftOut)
                .arg(LeftOut == 1 ? QStringLiteral("box has left") : QStringLiteral("boxes have left")));
    if (!Place) return;
    DCCameraTarget->SetPosition(Place->Target[0], Place->Target[1], Place->Target[2]);
    GLCamera1->SetPosition(Place->Eye[0], Place->Eye[1], Place->Eye[2]);
    GLCamera1->DepthOfView = Place->DepthOfView;
    UpdateOverlay();
    Viewer->Invalidate();
}

void TViewerWindow::ViewAlongAxis(int Axis, int Sign) {
    const TAffineVector Eye = AxisViewEye(Position(*DCCameraTarget), Position(*GLCamera1), Axis, Sign);
    GLCamera1->SetPosition(Eye[0], Eye[1], Eye[2]);
    Viewer->Invalidate();
}

void TViewerWindow::Pan(float DX, float DY) {
    const TAffineVector Target = Position(*DCCameraTarget), Eye = Position(*GLCamera1);
    const TAffineVector Move = PanMove(Target, Eye, DX, DY, Viewer->height());
    DCCameraTarget->SetPosition(Target[0] + Move[0], Target[1] + Move[1], Target[2] + Move[2]);
    GLCamera1->SetPosition(Eye[0] + Move[0], Eye[1] + Move[1], Eye[2] + Move[2]);
    Viewer->Invalidate();
}

bool TViewerWindow::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == Viewer && Event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(Event)->button() == Qt::LeftButton)
        ReleaseGrab();
    if (Watched == Viewer && Event->type() == QEvent::Wheel) {
        const auto* Wheel = static_cast<QWheelEvent*>(Event);
        GLCamera1->AdjustDistanceToTarget(
            std::pow(1.1f, -static_cast<float>(Wheel->angleDelta().y()) / 120.0f));
        Viewer->Invalidate();
        return true;
    }
    return QMainWindow::eventFilter(Watched, Event);
}

// ---------------------------------------------------------------- animation

void TViewerWindow::UpdateAnimationControls() {
    FAnimationBox->clear();
    const bool HasFrames = Model() && Model()->FrameCount() > 0;
    if (Model())
        for (int I = 0; I < Model()->Animations.Count(); ++I)
            FAnimationBox->addItem(ToQString(Model()->Animations.Items(I).Name));
    FAnimationBox->setEnabled(FAnimationBox->count() > 0);
    FPlayButton->setEnabled(HasFrames);
    if (!HasFrames) FPlayButton->setChecked(false);
    const QSignalBlocker Block(FFrameSlider);
    FFrameSlider->setEnabled(HasFrames);
    FFrameSlider->setRange(0, HasFrames ? Model()->FrameCount() - 1 : 0);
    FFrameSlider->setValue(HasFrames ? Model()->CurrentFrame() : 0);
}

void TViewerWindow::SetAnimationFrame(int Frame) {
    if (!Model() || Model()->FrameCount() == 0) return;
    Model()->SetCurrentFrame(Frame);
    const QSignalBlocker Block(FFrameSlider);
    FFrameSlider->setValue(Model()->CurrentFrame());
    UpdateOverlay();
    Viewer->Invalidate();
}

void TViewerWindow::OnAnimationTick() {
    if (!Model() || Model()->FrameCount() == 0) return;
    const double Seconds = static_cast<double>(FAnimationClock.restart()) / 1000.0 * FSpeedBox->value();
    const int Before = Model()->CurrentFrame();
    Model()->AdvanceTime(Seconds);
    // Without looping, play stops on the last frame instead of wrapping round.
    const int Last =
        Model()->EndFrame() >= Model()->StartFrame() ? Model()->EndFrame() : Model()->FrameCount() - 1;
    if (!FLoopBox->isChecked() && Model()->CurrentFrame() < Before) {
        Model()->SetCurrentFrame(Last);
        FPlayButton->setChecked(false);
    }
    const QSignalBlocker Block(FFrameSlider);
    FFrameSlider->setValue(Model()->CurrentFrame());
    UpdateOverlay();
    Viewer->Invalidate();
}

// ---------------------------------------------------------------- files

void TViewerWindow::ShowError(const QString& Message) {
    FLastError = Message;
    ErrorBanner->setText(Message);
    ErrorBanner->show();
    statusBar()->showMessage(Message);
}

void TViewerWindow::ClearError() {
    FLastError.clear();
    ErrorBanner->hide();
}

QStringList TViewerWindow::RecentFiles() const {
    return FSettings.RecentFiles();
}

void TViewerWindow::AddRecentFile(const QString& File) {
    FSettings.AddRecentFile(File);
    UpdateRecentMenu();
}

void TViewerWindow::UpdateRecentMenu() {
    // An entry's own action opens its file and so rebuilds this menu: the
    // old actions go once that action has returned.
    for (QAction* A : FRecentMenu->actions()) {
        FRecentMenu->removeAction(A);
        A->deleteLater();
    }
    const QStringList Files = RecentFiles();
    for (const QString& F : Files)
        FRecentMenu->addAction(F, this, [this, F] { OpenFile(F); });
    FRecentMenu->setEnabled(!Files.isEmpty());
}

void TViewerWindow::ChooseAndOpen() {
    const QString Start = FileName().isEmpty() ? QString() : QFileInfo(FileName()).absolutePath();
    const QString File =
        QFileDialog::getOpenFileName(this, QStringLiteral("Open qrn file"), Start,
                                     QStringLiteral("Quarn 3D models (*.qrn);;All files (*)"));
    if (!File.isEmpty()) OpenFile(File);
}

bool TViewerWindow::SaveAs(const QString& Target) {
    if (!Model()) return false;
    const bool WithKit = FAdded.Count() > 0;
    try {
        SaveSceneAs(FileName(), Target, WithKit, Model()->MeshObjects.Count() + (WithKit ? 1 : 0));
    } catch (const std::exception& E) {
        ShowError(ToQString(E.what()));
        return false;
    }
    statusBar()->showMessage(QStringLiteral("Saved %1 (%2 bodies)").arg(Target).arg(GLFileQRN::Bodys.size()));
    return true;
}

void TViewerWindow::ChooseAndSaveAs() {
    if (!Model()) return;
    const QString File = QFileDialog::getSaveFileName(this, QStringLiteral("Save scene as"),
                                                      QFileInfo(FileName()).absolutePath(),
                                                      QStringLiteral("Quarn 3D models (*.qrn)"));
    if (!File.isEmpty()) SaveAs(File);
}

void TViewerWindow::SaveScreenshot() {
    const QString File = QFileDialog::getSaveFileName(this, QStringLiteral("Save picture"), QString(),
                                                      QStringLiteral("PNG images (*.png)"));
    if (File.isEmpty()) return;
    if (Viewer->grabFramebuffer().save(File, "PNG"))
        statusBar()->showMessage(QStringLiteral("Saved %1").arg(File));
    else
        ShowError(QStringLiteral("Could not write %1").arg(File));
}

// ---------------------------------------------------------------- recording

void TViewerWindow::StartRecording(const TVideoSettings& Video, TRecordClock Clock) {
    EndRecordingShowingErrors();
    if (!FSession->HasWorld()) throw std::runtime_error("there is no running world to record");
    TRecordSettings Settings;
    Settings.Video = Video;
    Settings.StepSeconds = Clock == TRecordClock::Window ? BackEnd()->ClockIncrement() : kEngineStepSeconds;
    // The frames show what the window's view shows, overlays included; the
    // overlay is brought up to the step the frame is taken at.
    FRecorder =
        std::make_unique<TRecorder>(Settings, [this](TSceneRenderer& Renderer, int Width, int Height) {
            UpdateOverlay();
            Renderer.Render(SceneRoot(*GLCamera1), *GLCamera1, Width, Height,
                            ColorToVector(Viewer->Buffer.BackgroundColor), &Viewer->Overlay);
        });
    FSession->OnEachStep = [this] {
        if (!FRecorder) return;
        try {
            FRecorder->AfterStep();
        } catch (const std::exception& E) {
            // The recording cannot go on: abandoned now, and this function
            // unhooked once the session's call of it is over.
            FRecorder.reset();
            FRecordAction->setChecked(false);
            ShowError(QStringLiteral("Recording stopped: %1").arg(ToQString(E.what())));
            QTimer::singleShot(0, this, [this] {
                if (!FRecorder) FSession->OnEachStep = nullptr;
                UpdateReadout();
            });
        }
    };
    FRecordAction->setChecked(true);
    UpdateReadout();
}

TRecorder::TTimes TViewerWindow::StopRecording() {
    if (!FRecorder) return {};
    FSession->OnEachStep = nullptr;
    std::unique_ptr<TRecorder> Recorder = std::move(FRecorder);
    FRecordAction->setChecked(false);
    UpdateReadout();
    Recorder->Finish();
    const auto Count = [](long long N, const char* One, const char* Many) {
        return QString::number(N) + QLatin1Char(' ') + QLatin1String(N == 1 ? One : Many);
    };
    statusBar()->showMessage(QStringLiteral("Recorded %1 (%2) to %3")
                                 .arg(Count(Recorder->Frames(), "frame", "frames"))
                                 .arg(Count(Recorder->Steps(), "step", "steps"))
                                 .arg(ToQString(Recorder->FileName())));
    return Recorder->Times();
}

void TViewerWindow::EndRecordingShowingErrors() {
    try {
        StopRecording();
    } catch (const std::exception& E) {
        ShowError(QStringLiteral("The recording failed: %1").arg(ToQString(E.what())));
    }
}

void TViewerWindow::ToggleRecording() {
    if (FRecorder) {
        EndRecordingShowingErrors();
        return;
    }
    FRecordAction->setChecked(false);
    if (!FSession->HasWorld()) {
        ShowError(QStringLiteral("Open a file with a world to record it"));
        return;
    }
    QString Filter;
    QString File = QFileDialog::getSaveFileName(
        this, QStringLiteral("Record video"), QString(),
        QStringLiteral("MP4 video, H.264 (*.mp4);;WebM video, VP9 (*.webm);;Animated GIF (*.gif)"), &Filter);
    if (File.isEmpty()) return;
    // A name typed without its extension gets the chosen filter's.
    if (!ContainerOf(File.toStdString())) {
        const qsizetype Star = Filter.indexOf(QStringLiteral("(*"));
        if (Star >= 0) File += Filter.mid(Star + 2).chopped(1);
    }
    // The view's size in pixels, made even for the video encoders that
    // need it.
    const qreal Ratio = Viewer->devicePixelRatio();
    TVideoSettings Video;
    Video.FileName = File.toStdString();
    Video.Width = std::max(2, static_cast<int>(Viewer->width() * Ratio) / 2 * 2);
    Video.Height = std::max(2, static_cast<int>(Viewer->height() * Ratio) / 2 * 2);
    try {
        StartRecording(Video);
        statusBar()->showMessage(
            QStringLiteral("Recording to %1 (View > Record video again stops)").arg(File));
    } catch (const std::exception& E) {
        ShowError(QStringLiteral("Could not record: %1").arg(ToQString(E.what())));
    }
}

QImage TViewerWindow::RenderImage(int Width, int Height) {
    // Drawn offscreen (OffscreenView.h: EGL without a display) through the
    // same camera with the same overlay: what the window shows at that size.
    TOffscreenView View(Width, Height);
    View.Draw([this](TSceneRenderer& Renderer, int W, int H) {
        Renderer.Render(SceneRoot(*GLCamera1), *GLCamera1, W, H,
                        ColorToVector(Viewer->Buffer.BackgroundColor), &Viewer->Overlay);
    });
    QImage Image(Width, Height, QImage::Format_RGBA8888);
    View.Read(Image.bits());
    // OpenGL's rows run from the bottom up.
    return Image.mirrored(false, true).convertToFormat(QImage::Format_RGB32);
}

void TViewerWindow::dragEnterEvent(QDragEnterEvent* Event) {
    if (Event->mimeData()->hasUrls()) Event->acceptProposedAction();
}

void TViewerWindow::dropEvent(QDropEvent* Event) {
    for (const QUrl& Url : Event->mimeData()->urls())
        if (Url.isLocalFile()) {
            OpenFile(Url.toLocalFile());
            Event->acceptProposedAction();
            return;
        }
}

void TViewerWindow::closeEvent(QCloseEvent* Event) {
    EndRecordingShowingErrors();
    FSettings.SetWindow(saveGeometry(), saveState());
    QMainWindow::closeEvent(Event);
}

} // namespace qrnview
