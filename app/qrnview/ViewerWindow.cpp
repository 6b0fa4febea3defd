#include "app/qrnview/ViewerWindow.h"

#include "app/Engines.h"
#include "loader/GLFileQRN.h"
#include "tools/qrninfo/QrnInfo.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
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
#include <exception>
#include <limits>

namespace qrnview {

using namespace tumbler;

namespace {

// The loader's tables and report globals, kept across a load that fails so
// that a bad file leaves the shown scene's tables as they were.
struct TLoaderGlobals {
    bool PhysicsLoaded = false;
    std::string InfoText;
    UQuarnUtilsA1::TQRN1Bodys Bodys;
    UQuarnUtilsA1::TQRN1Geoms Geoms;
    UQuarnUtilsA1::TQRN1Joints Joints;

    // Save copies the loader globals. Restore moves them back, which leaves this snapshot's
    // members moved-from, so each snapshot is restored at most once.
    static TLoaderGlobals Save() {
        return {GLFileQRN::PhysicsLoaded, GLFileQRN::InfoText, GLFileQRN::Bodys, GLFileQRN::Geoms,
                GLFileQRN::Joints};
    }
    void Restore() {
        GLFileQRN::PhysicsLoaded = PhysicsLoaded;
        GLFileQRN::InfoText = std::move(InfoText);
        GLFileQRN::Bodys = std::move(Bodys);
        GLFileQRN::Geoms = std::move(Geoms);
        GLFileQRN::Joints = std::move(Joints);
    }
};

constexpr TVector4f kCollisionColor{0.1f, 0.9f, 0.2f, 1};
constexpr TVector4f kHighlightColor{1.0f, 0.85f, 0.0f, 1};
constexpr TVector4f kUnlinkedColor{0.55f, 0.55f, 0.55f, 1};

const char* const kOverlayNames[4] = {"Collision boxes", "Body axes", "Ground grid", "Bodies without mesh"};
const Qt::Key kOverlayKeys[4] = {Qt::Key_C, Qt::Key_A, Qt::Key_G, Qt::Key_U};

QString ToQString(const std::string& S) {
    return QString::fromUtf8(S.c_str());
}

// Text of a JSON leaf as the outline shows it.
QString LeafText(const qrninfo::TJson& V) {
    // A string is shown without JSON quotes and null as "none". Numbers, booleans and short
    // vectors go through DumpJson.
    if (V.is_string()) return ToQString(V.get<std::string>());
    if (V.is_null()) return QStringLiteral("none");
    return ToQString(qrninfo::DumpJson(V));
}

// True for an array of up to four numbers (a vector or colour): shown on one line.
bool IsShortVector(const qrninfo::TJson& V) {
    // [1, 2, 3] and ["x", 0] fit on one line. A five-element array, or one that holds objects or
    // arrays, is expanded. An empty array passes all_of and so stays a leaf.
    if (!V.is_array() || V.size() > 4) return false;
    return std::all_of(V.begin(), V.end(),
                       [](const qrninfo::TJson& E) { return E.is_number() || E.is_string(); });
}

// Declared ahead because AddJsonItem and AddJsonChildren call each other to walk nested objects
// and arrays.
void AddJsonChildren(QTreeWidgetItem* Parent, const qrninfo::TJson& V, const std::string& Pointer);

QTreeWidgetItem* AddJsonItem(QTreeWidgetItem* Parent, const QString& Key, const qrninfo::TJson& V,
                             const std::string& Pointer) {
    // Each item keeps its JSON pointer in column 0 under Qt::UserRole. OnOutlineSelection reads it
    // back to find the section, the index and the report subtree to show.
    auto* Item = new QTreeWidgetItem(Parent);
    Item->setText(0, Key);
    Item->setData(0, Qt::UserRole, ToQString(Pointer));
    if (V.is_object() || (V.is_array() && !IsShortVector(V))) {
        // An array's count comes from ReportedLength rather than V.size(), so a truncated array
        // still shows its full length.
        if (V.is_array()) Item->setText(1, QStringLiteral("%1 entries").arg(qrninfo::ReportedLength(V)));
        AddJsonChildren(Item, V, Pointer);
    } else {
        Item->setText(1, LeafText(V));
    }
    return Item;
}

void AddJsonChildren(QTreeWidgetItem* Parent, const qrninfo::TJson& V, const std::string& Pointer) {
    if (V.is_object()) {
        for (const auto& [Key, Child] : V.items())
            AddJsonItem(Parent, ToQString(Key), Child, Pointer + "/" + Key);
        return;
    }
    if (!V.is_array()) return;
    // The report holds at most kOutlineArrayLimit entries of an array and
    // then a summary of the rest.
    const size_t Length = qrninfo::ReportedLength(V);
    // When the lengths differ, the last held element is the report's summary and is left out. For
    // example, with a limit of 100, a 1000-entry array is held as 101 elements: Held is 100, Shown
    // is 100, and the trailer reads "... 900 more".
    const size_t Held = V.size() - (Length != V.size() ? 1 : 0);
    const int Shown = static_cast<int>(std::min<size_t>(Held, kOutlineArrayLimit));
    for (int I = 0; I < Shown; ++I) {
        const qrninfo::TJson& Child = V[static_cast<size_t>(I)];
        QString Key = QStringLiteral("[%1]").arg(I);
        // An object with a string name gets it after its index, as in "[2] wheel", so entries can
        // be told apart without expanding them.
        if (Child.is_object() && Child.contains("name") && Child["name"].is_string())
            Key += QStringLiteral(" ") + ToQString(Child["name"].get<std::string>());
        // The pointer segment is the plain index, which OnOutlineSelection parses with atoi.
        AddJsonItem(Parent, Key, Child, Pointer + "/" + std::to_string(I));
    }
    if (Length > static_cast<size_t>(Shown)) {
        // The trailer gets no UserRole pointer, so selecting it clears the highlights and shows no
        // properties.
        auto* More = new QTreeWidgetItem(Parent);
        More->setText(0, QStringLiteral("... %1 more").arg(Length - static_cast<size_t>(Shown)));
    }
}

// Uses the row-vector convention: translation sits in row 3 and the rotation part stays the
// identity.
TMatrix4f Translation(const TAffineVector& P) {
    TMatrix4f M = IdentityHmgMatrix();
    M[3] = {P[0], P[1], P[2], 1};
    return M;
}

// Multiplies the row vector (P, 1) by M. With an identity rotation and row 3 = (5, 0, 0, 1), P =
// (1, 2, 0) maps to (6, 2, 0).
TAffineVector Transform(const TAffineVector& P, const TMatrix4f& M) {
    TAffineVector R{};
    for (int K = 0; K < 3; ++K)
        R[static_cast<size_t>(K)] = P[0] * M[0][static_cast<size_t>(K)] +
                                    P[1] * M[1][static_cast<size_t>(K)] +
                                    P[2] * M[2][static_cast<size_t>(K)] + M[3][static_cast<size_t>(K)];
    return R;
}

// Bounds of a mesh object's finite vertices in its own frame; false when it has none.
bool MeshBounds(const TMeshObject& Mesh, TAffineVector& Min, TAffineVector& Max) {
    // Min and Max are written from the first finite vertex onward, so their values on entry never
    // matter. A NaN or infinite coordinate drops its whole vertex.
    bool Any = false;
    for (int I = 0; I < Mesh.Vertices.Count(); ++I) {
        const TAffineVector& V = Mesh.Vertices[I];
        if (!std::isfinite(V[0]) || !std::isfinite(V[1]) || !std::isfinite(V[2])) continue;
        for (size_t K = 0; K < 3; ++K) {
            Min[K] = Any ? std::min(Min[K], V[K]) : V[K];
            Max[K] = Any ? std::max(Max[K], V[K]) : V[K];
        }
        Any = true;
    }
    return Any;
}

// The box of a mesh object's bounds, placed by Place.
TOverlayBox MeshBox(const TAffineVector& Min, const TAffineVector& Max, const TMatrix4f& Place,
                    const TVector4f& Color) {
    // The box keeps Place's rotation rows, but its translation becomes the transformed centre of
    // the bounds. A mesh spanning 0 to 2 on each axis therefore gets its box at Place applied to
    // (1, 1, 1), not at the mesh origin.
    const TAffineVector Centre{(Min[0] + Max[0]) / 2, (Min[1] + Max[1]) / 2, (Min[2] + Max[2]) / 2};
    TMatrix4f M = Place;
    const TAffineVector C = Transform(Centre, Place);
    M[3] = {C[0], C[1], C[2], 1};
    return {M, {Max[0] - Min[0], Max[1] - Min[1], Max[2] - Min[2]}, Color};
}

} // namespace

TViewerWindow::TViewerWindow(const QString& SettingsFile, bool Persistent, QWidget* Parent)
    : QMainWindow(Parent) {
    setObjectName(QStringLiteral("qrnview"));
    setWindowTitle(QStringLiteral("qrnview"));
    setAcceptDrops(true);
    // Without Persistent, FSettings stays null and every settings read and write below is skipped:
    // engine, recent files and geometry. An empty SettingsFile uses the platform's default store
    // under these two names, and otherwise the named INI file is used.
    if (Persistent)
        FSettings = SettingsFile.isEmpty()
                        ? std::make_unique<QSettings>(QStringLiteral("tumbler"), QStringLiteral("qrnview"))
                        : std::make_unique<QSettings>(SettingsFile, QSettings::IniFormat);
    // The stored engine is kept only when MakeBackEnd builds a back-end for it, so an unknown or
    // outdated name falls back to the first listed engine. The test back-end is thrown away at
    // once.
    FEngine = Unit1::EngineNames().front();
    if (FSettings) {
        const std::string Last = FSettings->value(QStringLiteral("engine")).toString().toStdString();
        if (Unit1::MakeBackEnd(Last)) FEngine = Last;
    }
    // The qrn format is registered before the first load (idempotent).
    GLFileQRN::Initialization();

    // The scene must exist before the viewer below, which takes GLCamera1 as its camera.
    BuildScene();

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
    // The filter routes wheel events on the viewer to eventFilter, which zooms the camera.
    Viewer->installEventFilter(this);
    Viewer->OnMouseDown = [this](TMouseButton, TShiftState, int X, int Y) {
        Viewer->setFocus(Qt::MouseFocusReason);
        // The press position becomes the origin for the first move's deltas, so a drag never jumps
        // by the pointer's travel since the last drag.
        FLastMouse = QPoint(X, Y);
    };
    Viewer->OnMouseMove = [this](TShiftState Shift, int X, int Y) {
        // A left drag without Shift or Ctrl orbits: moving 10 px right gives DX = 10, so
        // MoveAroundTarget(0, -10). A right or middle drag, or Shift with left, pans. Ctrl with
        // left does nothing.
        const int DX = X - FLastMouse.x(), DY = Y - FLastMouse.y();
        if ((Shift & ssLeft) && !(Shift & (ssShift | ssCtrl))) {
            GLCamera1->MoveAroundTarget(static_cast<float>(-DY), static_cast<float>(-DX));
            Viewer->Invalidate();
        } else if ((Shift & (ssRight | ssMiddle)) || ((Shift & ssLeft) && (Shift & ssShift))) {
            Pan(static_cast<float>(DX), static_cast<float>(DY));
        }
        FLastMouse = QPoint(X, Y);
    };
    Layout->addWidget(Viewer, 1);
    setCentralWidget(Central);

    FCadencer = new TQtCadencer(this);
    FCadencer->Scene = &GLScene;
    // The cadencer calls OnCadencerProgress only while it is enabled, and that enabled state is
    // what Running reports.
    FCadencer->OnProgress = [this](double, double NewTime) { OnCadencerProgress(NewTime); };

    FWatcher = new QFileSystemWatcher(this);
    FReloadTimer = new QTimer(this);
    FReloadTimer->setSingleShot(true);
    // Editors write a file in several steps: wait until it settles.
    FReloadTimer->setInterval(300);
    connect(FReloadTimer, &QTimer::timeout, this, [this] {
        // A file that has disappeared keeps the shown scene. The watch is added again in either
        // case, because a save that replaces the file drops it.
        if (QFileInfo::exists(FFileName)) Reload();
        WatchFile();
    });
    // Each change restarts the single-shot timer, so a burst of writes causes one reload, 300 ms
    // after the last write.
    connect(FWatcher, &QFileSystemWatcher::fileChanged, this, [this] { FReloadTimer->start(); });

    FReadoutTimer = new QTimer(this);
    FReadoutTimer->setInterval(500);
    // The readout refreshes twice a second whether or not the world is stepping. UpdateReadout
    // only measures rates over windows longer than 0.2 s.
    connect(FReadoutTimer, &QTimer::timeout, this, [this] { UpdateReadout(); });
    FReadoutTimer->start();
    FReadoutClock.start();

    // These must run before UpdateReadout, which writes to Readout and the physics actions.
    // BuildAnimationBar also creates FAnimationTimer, which the destructor stops.
    BuildMenus();
    BuildPhysicsBar();
    BuildAnimationBar();
    BuildDocks();
    statusBar()->showMessage(QStringLiteral("Open a qrn file (File > Open, or drop it here)"));
    UpdateReadout();

    // The default size is set first, so a stored geometry replaces it when there is one.
    resize(1100, 720);
    if (FSettings) {
        restoreGeometry(FSettings->value(QStringLiteral("geometry")).toByteArray());
        restoreState(FSettings->value(QStringLiteral("windowState")).toByteArray());
    }
}

TViewerWindow::~TViewerWindow() {
    // Stepping and animation ticks are stopped first so that neither reaches a window being
    // destroyed. TearDownWorld then frees the back-end before the scene objects it moves.
    FCadencer->SetEnabled(false);
    FAnimationTimer->stop();
    TearDownWorld();
    // The viewer refers to the camera, a scene object that goes with this
    // window's members; the widget goes first.
    delete Viewer;
    Viewer = nullptr;
    // The cadencer points at GLScene. As a QObject child it would otherwise be deleted only in
    // QObject's destructor, after this window's members are gone, so it is deleted here.
    delete FCadencer;
    FCadencer = nullptr;
}

// DCModel holds the loaded actor and DCODE1 the visual copies the back-end moves. DCCameraTarget
// is the point the camera orbits, which Pan and FitToScene move. The camera starts at (15, 2, 13),
// looking along +Y with Z up.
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
    File->addAction(QStringLiteral("Save &picture..."), QKeySequence(Qt::CTRL | Qt::Key_P), this,
                    [this] { SaveScreenshot(); });
    File->addSeparator();
    File->addAction(QStringLiteral("&Quit"), QKeySequence::Quit, this, [this] { close(); });
    // FRecentMenu is created just above, so the stored list can fill it now.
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
        // Axis and Sign are copied into the lambda because V goes out of scope when the loop moves
        // on.
        const int Axis = V.Axis, Sign = V.Sign;
        View->addAction(QString::fromLatin1(V.Caption), QKeySequence(V.Key), this,
                        [this, Axis, Sign] { ViewAlongAxis(Axis, Sign); });
    }
    View->addSeparator();
    for (int I = 0; I < 4; ++I) {
        QAction* A = View->addAction(QString::fromLatin1(kOverlayNames[I]));
        A->setCheckable(true);
        A->setShortcut(QKeySequence(kOverlayKeys[I]));
        // Checking an action sets its overlay through SetOverlay. SetOverlay checks the action
        // again only with its signals blocked, so the two never loop.
        connect(A, &QAction::toggled, this, [this, I](bool On) { SetOverlay(static_cast<TOverlay>(I), On); });
        FOverlayActions[I] = A;
    }
}

void TViewerWindow::BuildPhysicsBar() {
    QToolBar* Bar = addToolBar(QStringLiteral("Physics"));
    Bar->setObjectName(QStringLiteral("PhysicsBar"));
    Bar->addWidget(new QLabel(QStringLiteral(" Engine: "), Bar));
    FEngineBox = new QComboBox(Bar);
    FEngineBox->setObjectName(QStringLiteral("EngineBox"));
    for (const std::string& Name : Unit1::EngineNames())
        FEngineBox->addItem(ToQString(Name));
    // The selection is set before the connect below, so the initial choice does not call
    // SetEngine.
    FEngineBox->setCurrentText(ToQString(FEngine));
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
    Bar->addAction(FStartAction);
    Bar->addAction(FPauseAction);
    Bar->addAction(FStepAction);
    Bar->addAction(FResetAction);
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
    // activated fires only on a user's choice. The clear and addItem calls in
    // UpdateAnimationControls therefore never switch the actor's animation.
    connect(FAnimationBox, &QComboBox::activated, this, [this](int Index) {
        if (FModel && FModel->SwitchToAnimation(Index)) {
            FFrameSlider->setValue(FModel->CurrentFrame());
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
            // The clock restarts on Play, so the first tick does not count the time spent paused.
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
        // Values equal to the actor's frame are ignored. Code that moves the slider also blocks
        // its signals, so only a user's drag reaches SetAnimationFrame.
        if (FModel && Frame != FModel->CurrentFrame()) SetAnimationFrame(Frame);
    });
    Bar->addWidget(FFrameSlider);
    Bar->addWidget(new QLabel(QStringLiteral(" Speed "), Bar));
    FSpeedBox = new QDoubleSpinBox(Bar);
    // The speed multiplies the elapsed seconds in OnAnimationTick: at 2x, a 16 ms tick advances
    // the actor by 32 ms.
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
    // This needs FPlayButton, FFrameSlider and FAnimationBox, which are all created above.
    UpdateAnimationControls();
}

void TViewerWindow::BuildDocks() {
    auto* OutlineDock = new QDockWidget(QStringLiteral("Outline"), this);
    // saveState and restoreState match docks and toolbars by object name, so these names must stay
    // stable for the stored layout to apply.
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
    // The simulation is paused during the load and restarted on failure only if it was running.
    // The globals are saved before the loader overwrites them.
    const bool WasRunning = Running();
    PauseSimulation();
    TLoaderGlobals Saved = TLoaderGlobals::Save();
    // The new library and actor stay owned by these unique_ptrs until the load succeeds, so a
    // failed load frees them and leaves the shown scene untouched.
    auto Library = std::make_unique<TGLMaterialLibrary>();
    auto Actor = std::make_unique<TGLActor>();
    Actor->Name = "GLFreeForm1";
    Actor->MaterialLibrary = Library.get();
    // Texture files are looked for in the current folder: make it the
    // scene's own folder for the load, as when a program runs beside it.
    const QString Absolute = QFileInfo(FileName).absoluteFilePath();
    const QString Previous = QDir::currentPath();
    // The folder change is undone before Outcome is checked, so the working directory is the same
    // after a failure as after a success.
    QDir::setCurrent(QFileInfo(Absolute).absolutePath());
    const qrninfo::TLoadOutcome Outcome = qrninfo::LoadForReport(Absolute.toStdString(), *Actor, true);
    QDir::setCurrent(Previous);
    if (!Outcome.Ok()) {
        // The restore returns the previous file's tables, which the overlay and outline still
        // index.
        Saved.Restore();
        ShowError(QStringLiteral("Could not load %1: %2 (the previous scene is still shown)")
                      .arg(FileName, ToQString(*Outcome.Error)));
        if (WasRunning && FBackEnd && FBackEnd->WorldExists()) StartSimulation();
        return false;
    }
    // The report reads the loader's tables: build it before anything else loads.
    // It holds what the outline can show, so its memory does not grow with
    // the file.
    FReport = qrninfo::BuildJsonReport(Outcome, *Actor, kOutlineArrayLimit);

    // The old world and its copies go before the actor they were built from.
    TearDownWorld();
    DCModel->DeleteChildren(); // the old component goes before its materials
    // DCModel takes ownership of the actor, and FModel is a non-owning pointer into it.
    FModel = &static_cast<TGLActor&>(DCModel->AdoptChild(std::move(Actor)));
    // The old material library is freed only here, after the old actor that used it was deleted.
    FMaterialLibrary = std::move(Library);
    // The first animation is selected when there is one. A frame-only actor starts on frame 0.
    if (FModel->Animations.Count() > 0)
        FModel->SwitchToAnimation(0);
    else if (FModel->FrameCount() > 0)
        FModel->SetCurrentFrame(0);
    FFileName = Absolute;
    // The highlight indices referred to the previous file's entries.
    FHighlightBody = FHighlightMesh = -1;
    ClearError();
    // The error is cleared first so that a failure to build the world stays on show. FillOutline
    // reads the FReport built above.
    BuildWorldNow();
    FillOutline();
    UpdateAnimationControls();
    AddRecentFile(Absolute);
    WatchFile();
    setWindowTitle(QStringLiteral("%1 - qrnview").arg(QFileInfo(FileName).fileName()));
    statusBar()->showMessage(
        QStringLiteral("Loaded %1: %2 mesh objects, Bodys:%3 Geoms:%4 Joints:%5, %6 beeps")
            .arg(FileName)
            .arg(FModel->MeshObjects.Count())
            .arg(GLFileQRN::Bodys.size())
            .arg(GLFileQRN::Geoms.size())
            .arg(GLFileQRN::Joints.size())
            .arg(Outcome.Beeps));
    // Reload passes KeepCamera, so editing a watched file does not move the view.
    if (!KeepCamera) FitToScene();
    Viewer->Invalidate();
    return true;
}

bool TViewerWindow::Reload() {
    if (FFileName.isEmpty()) return false;
    return OpenFile(FFileName, true);
}

bool TViewerWindow::SetEngine(const std::string& Name) {
    // A name is accepted only if a back-end can be built for it, and the test back-end is
    // discarded.
    if (!Unit1::MakeBackEnd(Name)) return false;
    if (FEngineBox && FEngineBox->currentText() != ToQString(Name)) {
        // The box is updated with its signals blocked, so currentTextChanged does not call
        // SetEngine again.
        const QSignalBlocker Block(FEngineBox);
        FEngineBox->setCurrentText(ToQString(Name));
    }
    if (FSettings) FSettings->setValue(QStringLiteral("engine"), ToQString(Name));
    // The same engine rebuilds only when no back-end exists, for example after a failed build,
    // which makes a retry possible. Without a model, only FEngine changes and the next OpenFile
    // uses it.
    if (Name == FEngine && FBackEnd) return true;
    FEngine = Name;
    if (FModel) ResetWorld();
    return true;
}

// ---------------------------------------------------------------- physics

void TViewerWindow::TearDownWorld() {
    if (FCadencer) FCadencer->SetEnabled(false);
    // The world goes before the visual copies it moves.
    FBackEnd.reset();
    // The copies go after the back-end that moved them. Clearing FBoxes stops UpdateOverlay from
    // asking the gone world for box matrices.
    DCODE1->DeleteChildren();
    FBoxes.clear();
    FSteps = 0;
}

void TViewerWindow::BuildWorldNow() {
    if (!FModel) return;
    // As the programs' start-up: every mesh object visible before the copies are made.
    for (int I = 0; I < FModel->MeshObjects.Count(); ++I)
        FModel->MeshObjects.Items(I).Visible = true;
    // The back-end is new on every build, and Unit1::SimTime restarts at zero with it.
    FBackEnd = Unit1::MakeBackEnd(FEngine);
    Unit1::SimTime = 0;
    try {
        FBoxes = Unit1::BuildWorld(*FModel, *DCODE1, *FBackEnd);
        FSteps = 1;
    } catch (const std::exception& E) {
        // The boxes made so far are not known here, so no world is run: the
        // scene is shown as the file placed it, and the message says why.
        ShowError(QStringLiteral("The %1 world could not be built: %2")
                      .arg(ToQString(FEngine), ToQString(E.what())));
        // Any partial state is dropped: no back-end, no boxes, no copies. The whole model stays
        // visible because no mesh is hidden below.
        FBoxes.clear();
        FBackEnd.reset();
        DCODE1->DeleteChildren();
    }
    // A mesh a box shows is drawn at the box's pose, by its copy; the
    // loaded component shows everything else where the file put it.
    for (const Unit1::TAttachedBox& Box : FBoxes)
        if (Box.Mesh >= 0) FModel->MeshObjects.Items(Box.Mesh).Visible = false;
    // The actor is told its structure changed after the visibility changes above.
    FModel->StructureChanged();
    // The rate counters restart so the first readout measures only the new world.
    FReadoutSteps = 0;
    FStepNanoseconds = 0;
    FReadoutClock.restart();
    UpdateOverlay();
    UpdateReadout();
    Viewer->Invalidate();
}

bool TViewerWindow::Running() const {
    return FCadencer && FCadencer->Enabled();
}

void TViewerWindow::StartSimulation() {
    // Nothing happens without a world or while the simulation already runs.
    if (!FBackEnd || !FBackEnd->WorldExists() || Running()) return;
    // As Start in the programs: the clock catches up from the cadencer's time.
    Unit1::SimTime = FCadencer->CurrentTime();
    // The counters restart, so steps/s and ms/step describe this run only.
    FReadoutSteps = 0;
    FStepNanoseconds = 0;
    FReadoutClock.restart();
    FCadencer->SetEnabled(true);
    UpdateReadout();
}

void TViewerWindow::PauseSimulation() {
    if (!Running()) return;
    FCadencer->SetEnabled(false);
    UpdateReadout();
}

void TViewerWindow::StepOnce() {
    // The simulation is paused first so a manual step never mixes with the cadencer's. FSteps
    // counts only the steps that succeed.
    PauseSimulation();
    if (!FBackEnd || !FBackEnd->WorldExists()) return;
    try {
        FBackEnd->Step();
        ++FSteps;
    } catch (const std::exception& E) {
        // The error is shown but the back-end is kept, so the world stays shown and Step stays
        // enabled.
        ShowError(QStringLiteral("The %1 engine stopped: %2").arg(ToQString(FEngine), ToQString(E.what())));
    }
    UpdateOverlay();
    UpdateReadout();
    Viewer->Invalidate();
}

void TViewerWindow::ResetWorld() {
    // The world is rebuilt from the loaded actor and the current GLFileQRN tables. The file is not
    // read again.
    if (!FModel) return;
    PauseSimulation();
    TearDownWorld();
    ClearError();
    BuildWorldNow();
}

void TViewerWindow::OnCadencerProgress(double NewTime) {
    if (!FBackEnd) return;
    QElapsedTimer Clock;
    Clock.start();
    try {
        // ClockProgress returns how many steps it took. The time spent, including a failed call,
        // goes into FStepNanoseconds for the ms/step figure.
        const int Steps = Unit1::ClockProgress(*FBackEnd, *FCadencer, NewTime);
        FSteps += Steps;
        FReadoutSteps += Steps;
    } catch (const std::exception& E) {
        // An engine failure would recur at every progress: stop and say so once.
        FCadencer->SetEnabled(false);
        ShowError(QStringLiteral("The %1 engine stopped: %2").arg(ToQString(FEngine), ToQString(E.what())));
    }
    FStepNanoseconds += Clock.nsecsElapsed();
    // The overlay is rebuilt at every progress so the boxes and axes follow the bodies.
    UpdateOverlay();
    Viewer->Invalidate();
}

void TViewerWindow::UpdateReadout() {
    const double Seconds = static_cast<double>(FReadoutClock.nsecsElapsed()) / 1e9;
    // Rates are taken only over windows longer than 0.2 s. Earlier calls leave the counters to
    // accumulate. For example, 120 steps taking 60,000,000 ns over 0.5 s give 240 steps/s and 0.5
    // ms/step. With steps of 1/120 s that would be 2x real time.
    if (Running() && Seconds > 0.2) {
        FStepsPerSecond = static_cast<double>(FReadoutSteps) / Seconds;
        FMsPerStep = FReadoutSteps > 0
                         ? static_cast<double>(FStepNanoseconds) / 1e6 / static_cast<double>(FReadoutSteps)
                         : 0;
        FRealTimeFactor = FStepsPerSecond * kEngineStepSeconds;
        FReadoutSteps = 0;
        FStepNanoseconds = 0;
        FReadoutClock.restart();
    } else if (!Running()) {
        // All three rates drop to zero when paused, so no stale rate is shown.
        FStepsPerSecond = FMsPerStep = FRealTimeFactor = 0;
    }
    QString State = !FBackEnd                  ? QStringLiteral("no world")
                    : !FBackEnd->WorldExists() ? QStringLiteral("no world")
                    : Running()                ? QStringLiteral("running")
                                               : QStringLiteral("paused");
    Readout->setText(QStringLiteral("  %1 | t = %2 s | steps %3 | %4 steps/s | %5 ms/step | %6x real time")
                         .arg(State)
                         .arg(static_cast<double>(FSteps) * kEngineStepSeconds, 0, 'f', 2)
                         .arg(FSteps)
                         .arg(FStepsPerSecond, 0, 'f', 0)
                         .arg(FMsPerStep, 0, 'f', 3)
                         .arg(FRealTimeFactor, 0, 'f', 2));
    const bool HasWorld = FBackEnd && FBackEnd->WorldExists();
    // Start and Step need a world, Pause needs a running simulation, and Reset needs only a loaded
    // model.
    FStartAction->setEnabled(HasWorld);
    FStartAction->setText(Running() ? QStringLiteral("Pause") : QStringLiteral("Start"));
    FPauseAction->setEnabled(Running());
    FStepAction->setEnabled(HasWorld);
    FResetAction->setEnabled(FModel != nullptr);
}

// ---------------------------------------------------------------- overlays

void TViewerWindow::SetOverlay(TOverlay Which, bool On) {
    const int I = static_cast<int>(Which);
    FOverlays[I] = On;
    // The check mark is updated with signals blocked, so a call from code does not come back
    // through toggled.
    if (FOverlayActions[I] && FOverlayActions[I]->isChecked() != On) {
        const QSignalBlocker Block(FOverlayActions[I]);
        FOverlayActions[I]->setChecked(On);
    }
    UpdateOverlay();
    Viewer->Invalidate();
}

bool TViewerWindow::OverlayOn(TOverlay Which) const {
    return FOverlays[static_cast<int>(Which)];
}

void TViewerWindow::UpdateOverlay() {
    TSceneOverlay& O = Viewer->Overlay;
    // The overlay is rebuilt from nothing at every call. Box I's matrix comes from BoxMatrix(I),
    // and its size from the geom record it names. A geom index outside GLFileQRN::Geoms skips the
    // box.
    O = TSceneOverlay{};
    const bool HasWorld = FBackEnd && FBackEnd->WorldExists();
    for (size_t I = 0; I < FBoxes.size(); ++I) {
        const Unit1::TAttachedBox& Box = FBoxes[I];
        if (Box.Geom < 0 || static_cast<size_t>(Box.Geom) >= GLFileQRN::Geoms.size()) continue;
        const TAffineVector Size = GLFileQRN::Geoms[static_cast<size_t>(Box.Geom)].Size;
        const TMatrix4f M = HasWorld ? FBackEnd->BoxMatrix(static_cast<int>(I)) : IdentityHmgMatrix();
        if (FOverlays[static_cast<int>(TOverlay::Collision)])
            O.WireBoxes.push_back({M, Size, kCollisionColor});
        if (FOverlays[static_cast<int>(TOverlay::Unlinked)] && Box.Mesh < 0)
            O.SolidBoxes.push_back({M, Size, kUnlinkedColor});
        if (FOverlays[static_cast<int>(TOverlay::Axes)]) {
            // Each body's axes reach three quarters of its box's largest side.
            TMatrix4f A = M;
            // A 2 x 1 x 0.5 box gets axes of length 1.5. The 1e-3 floor keeps the axes of a flat
            // or empty box visible.
            const float L = 0.75f * std::max({Size[0], Size[1], Size[2], 1e-3f});
            for (size_t R = 0; R < 3; ++R)
                for (size_t K = 0; K < 3; ++K)
                    A[R][K] *= L;
            O.Axes.push_back(A);
        }
        // A box is highlighted when its body or its mesh is selected, so picking a mesh that a
        // copy shows outlines the box that carries it.
        if (Box.Body == FHighlightBody || (FHighlightMesh >= 0 && Box.Mesh == FHighlightMesh))
            O.WireBoxes.push_back({M, Size, kHighlightColor});
    }
    // A body without a box is highlighted at its record's position.
    if (FHighlightBody >= 0 && static_cast<size_t>(FHighlightBody) < GLFileQRN::Bodys.size() &&
        std::none_of(FBoxes.begin(), FBoxes.end(),
                     [&](const Unit1::TAttachedBox& B) { return B.Body == FHighlightBody; })) {
        const auto& B = GLFileQRN::Bodys[static_cast<size_t>(FHighlightBody)];
        // The record's box is drawn at its position only, without rotation.
        O.WireBoxes.push_back({Translation(B.Position), B.Size, kHighlightColor});
    }
    if (FModel && FHighlightMesh >= 0 && FHighlightMesh < FModel->MeshObjects.Count()) {
        const TMeshObject& Mesh = FModel->MeshObjects.Items(FHighlightMesh);
        TAffineVector Min{}, Max{};
        // Only a visible mesh gets its own box. Meshes a box shows are hidden in the actor and are
        // highlighted through their box above.
        if (Mesh.Visible && MeshBounds(Mesh, Min, Max))
            O.WireBoxes.push_back(MeshBox(Min, Max, FModel->Matrix(), kHighlightColor));
    }
    if (FOverlays[static_cast<int>(TOverlay::Grid)]) {
        O.Grid = true;
        TAffineVector Min{}, Max{};
        float Extent = 10;
        // The grid's reach uses only the X and Y bounds, at least 1, and 10 when the scene is
        // empty.
        if (SceneBounds(Min, Max))
            Extent = std::max({std::abs(Min[0]), std::abs(Max[0]), std::abs(Min[1]), std::abs(Max[1]), 1.0f});
        // About ten lines each side, at a power of ten.
        O.GridSpacing = std::pow(10.0f, std::floor(std::log10(Extent)));
        O.GridHalfLines = static_cast<int>(std::ceil(Extent / O.GridSpacing)) + 1;
    }
}

void TViewerWindow::FillOutline() {
    // Properties is cleared too, because it showed the old selection.
    Outline->clear();
    Properties->clear();
    const char* const Sections[] = {"meshObjects", "materials", "skeleton", "animations",
                                    "bodys",       "geoms",     "joints"};
    auto* File = new QTreeWidgetItem(Outline);
    File->setText(0, QStringLiteral("file"));
    File->setText(1, FFileName);
    // These scalar items get no pointer, so selecting one shows nothing.
    for (const char* Key : {"physicsLoaded", "infoText", "beeps"}) {
        if (!FReport.contains(Key)) continue;
        auto* Item = new QTreeWidgetItem(Outline);
        Item->setText(0, QString::fromLatin1(Key));
        Item->setText(1, LeafText(FReport[Key]));
    }
    // Sections appear in this fixed order and only when the report has them. Each gets a "/key"
    // pointer for OnOutlineSelection.
    for (const char* Key : Sections) {
        if (!FReport.contains(Key)) continue;
        auto* Item = new QTreeWidgetItem(Outline);
        Item->setText(0, QString::fromLatin1(Key));
        Item->setData(0, Qt::UserRole, QStringLiteral("/") + QString::fromLatin1(Key));
        const qrninfo::TJson& V = FReport[Key];
        if (V.is_array()) Item->setText(1, QStringLiteral("%1 entries").arg(qrninfo::ReportedLength(V)));
        if (V.is_array() || V.is_object())
            AddJsonChildren(Item, V, std::string("/") + Key);
        else
            Item->setText(1, LeafText(V));
    }
}

void TViewerWindow::OnOutlineSelection() {
    Properties->clear();
    // Highlights are reset first, so selecting an item without a pointer, or several items, clears
    // them.
    FHighlightMesh = FHighlightBody = -1;
    const QList<QTreeWidgetItem*> Selected = Outline->selectedItems();
    if (!Selected.isEmpty()) {
        const std::string Pointer = Selected.front()->data(0, Qt::UserRole).toString().toStdString();
        if (!Pointer.empty()) {
            // "/meshObjects/3/..." selects mesh 3; "/bodys/2/..." body 2.
            const auto Second = Pointer.find('/', 1);
            const std::string Section =
                Pointer.substr(1, Second == std::string::npos ? std::string::npos : Second - 1);
            if (Second != std::string::npos) {
                // For "/bodys/2/position", Second is 6, Section is "bodys", and atoi reads
                // "2/position" as 2. "/bodys" alone has no index and highlights nothing.
                const int Index = std::atoi(Pointer.c_str() + Second + 1);
                if (Section == "meshObjects") FHighlightMesh = Index;
                if (Section == "bodys") FHighlightBody = Index;
                // A geom highlights the body it is attached to, through its BodyIndex.
                if (Section == "geoms" && static_cast<size_t>(Index) < GLFileQRN::Geoms.size())
                    FHighlightBody = GLFileQRN::Geoms[static_cast<size_t>(Index)].BodyIndex;
            }
            try {
                // at throws for a pointer it cannot resolve, and the empty catch leaves Properties
                // empty. A container's children go straight under the root. A leaf becomes one
                // item named as in the outline.
                const qrninfo::TJson& V = FReport.at(qrninfo::TJson::json_pointer(Pointer));
                if (V.is_object() || V.is_array())
                    AddJsonChildren(Properties->invisibleRootItem(), V, Pointer);
                else
                    AddJsonItem(Properties->invisibleRootItem(), Selected.front()->text(0), V, Pointer);
            } catch (const std::exception&) {
            }
        }
    }
    UpdateOverlay();
    Viewer->Invalidate();
}

// ---------------------------------------------------------------- camera

bool TViewerWindow::SceneBounds(TAffineVector& Min, TAffineVector& Max) const {
    bool Any = false;
    // The first point seeds Min and Max, so their values on entry never matter.
    auto Add = [&](const TAffineVector& P) {
        for (size_t K = 0; K < 3; ++K) {
            Min[K] = Any ? std::min(Min[K], P[K]) : P[K];
            Max[K] = Any ? std::max(Max[K], P[K]) : P[K];
        }
        Any = true;
    };
    auto AddMesh = [&](const TMeshObject& Mesh, const TMatrix4f& Place) {
        TAffineVector A{}, B{};
        if (!MeshBounds(Mesh, A, B)) return;
        // Each of the 8 corners picks min or max per axis from the bits of C: C = 5 gives (B0, A1,
        // B2).
        for (int C = 0; C < 8; ++C)
            Add(Transform({C & 1 ? B[0] : A[0], C & 2 ? B[1] : A[1], C & 4 ? B[2] : A[2]}, Place));
    };
    // Only visible actor meshes are counted here. Hidden ones are drawn by copies in DCODE1, which
    // are counted with their own matrices.
    if (FModel)
        for (int I = 0; I < FModel->MeshObjects.Count(); ++I)
            if (FModel->MeshObjects.Items(I).Visible) AddMesh(FModel->MeshObjects.Items(I), FModel->Matrix());
    for (int I = 0; I < DCODE1->Count(); ++I) {
        const auto* Copy = dynamic_cast<const TGLBaseMesh*>(&DCODE1->Children(I));
        if (!Copy) continue;
        for (int J = 0; J < Copy->MeshObjects.Count(); ++J)
            AddMesh(Copy->MeshObjects.Items(J), Copy->Matrix());
    }
    // Boxes without a copy count with their centres.
    for (size_t I = 0; I < FBoxes.size(); ++I)
        if (FBoxes[I].Mesh < 0 && FBackEnd && FBackEnd->WorldExists()) {
            const TMatrix4f M = FBackEnd->BoxMatrix(static_cast<int>(I));
            Add({M[3][0], M[3][1], M[3][2]});
        }
    return Any;
}

void TViewerWindow::FitToScene() {
    TAffineVector Min{}, Max{};
    if (!SceneBounds(Min, Max)) return;
    const TAffineVector Centre{(Min[0] + Max[0]) / 2, (Min[1] + Max[1]) / 2, (Min[2] + Max[2]) / 2};
    // The radius is half the bounds' diagonal, with 0.01 as the floor. A non-finite radius or one
    // above 1e6 leaves the camera alone.
    const float Radius =
        std::max(0.5f * std::hypot(Max[0] - Min[0], Max[1] - Min[1], Max[2] - Min[2]), 0.01f);
    if (!std::isfinite(Radius) || Radius > 1e6f) return;
    const TVector4f& Target = DCCameraTarget->Position();
    const TVector4f& Eye = GLCamera1->Position();
    TAffineVector Dir{Eye[0] - Target[0], Eye[1] - Target[1], Eye[2] - Target[2]};
    float Length = std::hypot(Dir[0], Dir[1], Dir[2]);
    // The current viewing direction is kept. A fixed direction is used only when the eye sits on
    // the target.
    if (!(Length > 0)) {
        Dir = {0.75f, 0.1f, 0.65f};
        Length = std::hypot(Dir[0], Dir[1], Dir[2]);
    }
    const float HalfFov = GLCamera1->FieldOfView() * 3.14159265f / 360.0f;
    // FieldOfView is in degrees, and times pi/360 gives half of it in radians. At 60 degrees,
    // sin(30 degrees) = 0.5, so the camera stands 2.1 radii from the centre.
    const float Distance = Radius / std::sin(HalfFov) * 1.05f;
    DCCameraTarget->SetPosition(Centre[0], Centre[1], Centre[2]);
    GLCamera1->SetPosition(Centre[0] + Dir[0] / Length * Distance, Centre[1] + Dir[1] / Length * Distance,
                           Centre[2] + Dir[2] / Length * Distance);
    // The view depth reaches past the far side of the scene and never drops below 500.
    GLCamera1->DepthOfView = std::max(500.0f, Distance + 4 * Radius);
    UpdateOverlay();
    Viewer->Invalidate();
}

void TViewerWindow::ViewAlongAxis(int Axis, int Sign) {
    const TVector4f& Target = DCCameraTarget->Position();
    const TVector4f& Eye = GLCamera1->Position();
    float Distance = std::hypot(Eye[0] - Target[0], Eye[1] - Target[1], Eye[2] - Target[2]);
    // The distance to the target is kept, and 10 is used when the eye sits on the target. The
    // target itself does not move.
    if (!(Distance > 0)) Distance = 10;
    TAffineVector Dir{0, 0, 0};
    Dir[static_cast<size_t>(Axis)] = static_cast<float>(Sign);
    // Straight along the up axis the orbit has no turn: lean a little.
    if (Axis == 2) Dir[1] = -0.03f;
    const float L = std::hypot(Dir[0], Dir[1], Dir[2]);
    GLCamera1->SetPosition(Target[0] + Dir[0] / L * Distance, Target[1] + Dir[1] / L * Distance,
                           Target[2] + Dir[2] / L * Distance);
    Viewer->Invalidate();
}

void TViewerWindow::Pan(float DX, float DY) {
    const TVector4f& Target = DCCameraTarget->Position();
    const TVector4f& Eye = GLCamera1->Position();
    TAffineVector F{Target[0] - Eye[0], Target[1] - Eye[1], Target[2] - Eye[2]};
    // F, Right and TrueUp form the camera's basis with world Z as up. Looking straight along Z
    // makes Right zero, and the pan is skipped.
    const float Distance = std::hypot(F[0], F[1], F[2]);
    if (!(Distance > 0)) return;
    for (float& C : F)
        C /= Distance;
    const TAffineVector Up{0, 0, 1};
    TAffineVector Right{F[1] * Up[2] - F[2] * Up[1], F[2] * Up[0] - F[0] * Up[2],
                        F[0] * Up[1] - F[1] * Up[0]};
    const float RL = std::hypot(Right[0], Right[1], Right[2]);
    if (!(RL > 0)) return;
    for (float& C : Right)
        C /= RL;
    const TAffineVector TrueUp{Right[1] * F[2] - Right[2] * F[1], Right[2] * F[0] - Right[0] * F[2],
                               Right[0] * F[1] - Right[1] * F[0]};
    // One pixel moves the view by distance / height x 1.2. At distance 20 in a 600 px viewer that
    // is 0.04, so a 10 px drag moves 0.4.
    const float Scale = Distance / std::max(Viewer->height(), 1) * 1.2f;
    TAffineVector Move{};
    for (size_t K = 0; K < 3; ++K)
        Move[K] = (-DX * Right[K] + DY * TrueUp[K]) * Scale;
    // The target and the eye move by the same vector, so the viewing direction is unchanged and
    // the scene follows the pointer.
    DCCameraTarget->SetPosition(Target[0] + Move[0], Target[1] + Move[1], Target[2] + Move[2]);
    GLCamera1->SetPosition(Eye[0] + Move[0], Eye[1] + Move[1], Eye[2] + Move[2]);
    Viewer->Invalidate();
}

bool TViewerWindow::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == Viewer && Event->type() == QEvent::Wheel) {
        const auto* Wheel = static_cast<QWheelEvent*>(Event);
        // One wheel notch (120) scales the distance by 1.1^-1, about 0.91, so a forward roll moves
        // closer. Returning true keeps the wheel event from the viewer.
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
    const bool HasFrames = FModel && FModel->FrameCount() > 0;
    if (FModel)
        for (int I = 0; I < FModel->Animations.Count(); ++I)
            FAnimationBox->addItem(ToQString(FModel->Animations.Items(I).Name));
    FAnimationBox->setEnabled(FAnimationBox->count() > 0);
    FPlayButton->setEnabled(HasFrames);
    // Unchecking Play through toggled also stops FAnimationTimer.
    if (!HasFrames) FPlayButton->setChecked(false);
    // The slider changes below are blocked, so they do not call SetAnimationFrame.
    const QSignalBlocker Block(FFrameSlider);
    FFrameSlider->setEnabled(HasFrames);
    FFrameSlider->setRange(0, HasFrames ? FModel->FrameCount() - 1 : 0);
    FFrameSlider->setValue(HasFrames ? FModel->CurrentFrame() : 0);
}

void TViewerWindow::SetAnimationFrame(int Frame) {
    if (!FModel || FModel->FrameCount() == 0) return;
    FModel->SetCurrentFrame(Frame);
    const QSignalBlocker Block(FFrameSlider);
    // The slider shows the frame the actor reports after the set, not the value that was asked
    // for.
    FFrameSlider->setValue(FModel->CurrentFrame());
    UpdateOverlay();
    Viewer->Invalidate();
}

void TViewerWindow::OnAnimationTick() {
    if (!FModel || FModel->FrameCount() == 0) return;
    // restart returns the milliseconds since the last tick or since Play, scaled by the speed box.
    const double Seconds = static_cast<double>(FAnimationClock.restart()) / 1000.0 * FSpeedBox->value();
    const int Before = FModel->CurrentFrame();
    FModel->AdvanceTime(Seconds);
    // Without looping, play stops on the last frame instead of wrapping round.
    const int Last =
        FModel->EndFrame() >= FModel->StartFrame() ? FModel->EndFrame() : FModel->FrameCount() - 1;
    // A frame lower than before means AdvanceTime wrapped round. The last frame is EndFrame when
    // the range is valid, and the final frame otherwise. Unchecking Play stops the timer.
    if (!FLoopBox->isChecked() && FModel->CurrentFrame() < Before) {
        FModel->SetCurrentFrame(Last);
        FPlayButton->setChecked(false);
    }
    const QSignalBlocker Block(FFrameSlider);
    FFrameSlider->setValue(FModel->CurrentFrame());
    UpdateOverlay();
    Viewer->Invalidate();
}

// ---------------------------------------------------------------- files

void TViewerWindow::ShowError(const QString& Message) {
    // The message goes to both the banner and the status bar. ClearError hides only the banner.
    FLastError = Message;
    ErrorBanner->setText(Message);
    ErrorBanner->show();
    statusBar()->showMessage(Message);
}

void TViewerWindow::ClearError() {
    FLastError.clear();
    ErrorBanner->hide();
}

void TViewerWindow::WatchFile() {
    // All paths are removed first, so at most the current file is watched.
    if (!FWatcher->files().isEmpty()) FWatcher->removePaths(FWatcher->files());
    // An editor that saves by replacing the file ends the watch: add it again.
    if (!FFileName.isEmpty() && QFileInfo::exists(FFileName)) FWatcher->addPath(FFileName);
}

QStringList TViewerWindow::RecentFiles() const {
    return FSettings ? FSettings->value(QStringLiteral("recentFiles")).toStringList() : QStringList();
}

void TViewerWindow::AddRecentFile(const QString& File) {
    if (!FSettings) return;
    // Reopening b with [a, b, c] stored gives [b, a, c]. The list is cut to kMaxRecentFiles from
    // the end, and nothing is kept without settings.
    QStringList Files = RecentFiles();
    Files.removeAll(File);
    Files.prepend(File);
    while (Files.size() > kMaxRecentFiles)
        Files.removeLast();
    FSettings->setValue(QStringLiteral("recentFiles"), Files);
    UpdateRecentMenu();
}

void TViewerWindow::UpdateRecentMenu() {
    FRecentMenu->clear();
    const QStringList Files = RecentFiles();
    for (const QString& F : Files)
        FRecentMenu->addAction(F, this, [this, F] { OpenFile(F); });
    FRecentMenu->setEnabled(!Files.isEmpty());
}

void TViewerWindow::ChooseAndOpen() {
    // The dialog starts in the current file's folder, or the dialog's default when no file is
    // open.
    const QString Start = FFileName.isEmpty() ? QString() : QFileInfo(FFileName).absolutePath();
    const QString File =
        QFileDialog::getOpenFileName(this, QStringLiteral("Open qrn file"), Start,
                                     QStringLiteral("Quarn 3D models (*.qrn);;All files (*)"));
    if (!File.isEmpty()) OpenFile(File);
}

void TViewerWindow::SaveScreenshot() {
    const QString File = QFileDialog::getSaveFileName(this, QStringLiteral("Save picture"), QString(),
                                                      QStringLiteral("PNG images (*.png)"));
    if (File.isEmpty()) return;
    // The picture is the viewer's framebuffer at its on-screen size. Any size can be had through
    // RenderImage.
    if (Viewer->grabFramebuffer().save(File, "PNG"))
        statusBar()->showMessage(QStringLiteral("Saved %1").arg(File));
    else
        ShowError(QStringLiteral("Could not write %1").arg(File));
}

QImage TViewerWindow::RenderImage(int Width, int Height) {
    // A viewer of its own, never shown on screen, looking through the same
    // camera with the same overlay: what the window shows at that size.
    TGLSceneViewer Offscreen;
    Offscreen.setAttribute(Qt::WA_DontShowOnScreen);
    Offscreen.Camera = GLCamera1;
    // The buffer and overlay are copied and the camera is shared, so the image matches the window
    // at this moment.
    Offscreen.Buffer = Viewer->Buffer;
    Offscreen.Overlay = Viewer->Overlay;
    Offscreen.resize(Width, Height);
    Offscreen.show();
    QImage Image = Offscreen.grabFramebuffer();
    Offscreen.hide();
    return Image;
}

void TViewerWindow::dragEnterEvent(QDragEnterEvent* Event) {
    // Any drag carrying URLs is accepted here. Non-local ones are dropped without effect in
    // dropEvent.
    if (Event->mimeData()->hasUrls()) Event->acceptProposedAction();
}

void TViewerWindow::dropEvent(QDropEvent* Event) {
    // Only the first local file is opened, and the other URLs are ignored.
    for (const QUrl& Url : Event->mimeData()->urls())
        if (Url.isLocalFile()) {
            OpenFile(Url.toLocalFile());
            Event->acceptProposedAction();
            return;
        }
}

void TViewerWindow::closeEvent(QCloseEvent* Event) {
    if (FSettings) {
        // The constructor restores these two values when the window is made with settings.
        FSettings->setValue(QStringLiteral("geometry"), saveGeometry());
        FSettings->setValue(QStringLiteral("windowState"), saveState());
    }
    QMainWindow::closeEvent(Event);
}

} // namespace qrnview
