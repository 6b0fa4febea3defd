// SPDX-License-Identifier: MIT
#include "tools/qrnview/Document.h"

#include "tools/qrninfo/QrnInfo.h"
#include "tools/qrnview/Outline.h"

#include <QDir>
#include <QFileInfo>

namespace qrnview {

using namespace tumbler;

namespace {

// The current folder for the life of the object, the previous one after.
class TCurrentFolder {
  public:
    explicit TCurrentFolder(const QString& Folder) : FPrevious(QDir::currentPath()) {
        QDir::setCurrent(Folder);
    }
    ~TCurrentFolder() { QDir::setCurrent(FPrevious); }
    TCurrentFolder(const TCurrentFolder&) = delete;
    TCurrentFolder& operator=(const TCurrentFolder&) = delete;

  private:
    QString FPrevious;
};

} // namespace

TDocument::TDocument(TGLBaseSceneObject& Parent) : FParent(Parent) {
    FSettle.setSingleShot(true);
    FSettle.setInterval(kSettleMilliseconds);
    QObject::connect(&FSettle, &QTimer::timeout, &FSettle, [this] {
        // The watch is taken up again first, so that a change made while
        // the file is read again starts another settle.
        Watch();
        if (!FFileName.isEmpty() && QFileInfo::exists(FFileName) && OnChangedOnDisk) OnChangedOnDisk();
    });
    QObject::connect(&FWatcher, &QFileSystemWatcher::fileChanged, &FSettle, [this] { FSettle.start(); });
    // While the file is gone its folder is watched, for the file's return.
    QObject::connect(&FWatcher, &QFileSystemWatcher::directoryChanged, &FSettle, [this] {
        if (!FFileName.isEmpty() && QFileInfo::exists(FFileName)) FSettle.start();
    });
}

TDocument::~TDocument() {
    // The component refers to the materials: it goes first.
    FParent.DeleteChildren();
}

TLoadedFile TDocument::Load(const QString& FileName) {
    TLoadedFile L;
    L.FileName = QFileInfo(FileName).absoluteFilePath();
    L.Library = std::make_unique<TGLMaterialLibrary>();
    L.Model = std::make_unique<TGLActor>();
    L.Model->Name = "GLFreeForm1";
    L.Model->MaterialLibrary = L.Library.get();

    // The shown file's tables step aside, so the load starts from empty ones.
    GLFileQRN::TTables Shown = GLFileQRN::TTables::Take();
    qrninfo::TLoadOutcome Outcome;
    {
        const TCurrentFolder Folder(QFileInfo(L.FileName).absolutePath());
        Outcome = qrninfo::LoadForReport(L.FileName.toStdString(), *L.Model, true, &L.Bytes);
    }
    L.Beeps = Outcome.Beeps;
    if (Outcome.Ok())
        // The report reads the loader globals: built while they hold this load's
        // tables. It holds what the outline can show, so its memory does not
        // grow with the file.
        L.Report = qrninfo::BuildJsonReport(Outcome, *L.Model, kOutlineArrayLimit);
    else {
        L.Error = Outcome.Error->empty() ? std::string("the load failed") : *Outcome.Error;
        // Where and why, on a line of its own under the loader's one text.
        if (!Outcome.ErrorDetail.empty()) L.Error += "\n" + Outcome.ErrorDetail;
    }
    L.Tables = GLFileQRN::TTables::Take();
    std::move(Shown).Put();
    return L;
}

void TDocument::Adopt(TLoadedFile&& Loaded) {
    std::move(Loaded.Tables).Put();
    FParent.DeleteChildren(); // the old component goes before its materials
    FModel = &static_cast<TGLActor&>(FParent.AdoptChild(std::move(Loaded.Model)));
    FLibrary = std::move(Loaded.Library);
    FReport = std::move(Loaded.Report);
    FFileName = Loaded.FileName;
    FBytes = std::move(Loaded.Bytes);
    FBeeps = Loaded.Beeps;
    Watch();
}

void TDocument::RefreshReport() {
    if (!FModel) return;
    qrninfo::TLoadOutcome Outcome;
    Outcome.File = FFileName.toStdString();
    Outcome.Beeps = FBeeps;
    FReport = qrninfo::BuildJsonReport(Outcome, *FModel, kOutlineArrayLimit);
}

void TDocument::Watch() {
    // Always anew: a file replaced by another one keeps its name in the
    // watcher's list while the watch still follows the old file.
    if (!FWatcher.files().isEmpty()) FWatcher.removePaths(FWatcher.files());
    if (!FWatcher.directories().isEmpty()) FWatcher.removePaths(FWatcher.directories());
    if (FFileName.isEmpty()) return;
    const QFileInfo File(FFileName);
    if (File.exists())
        FWatcher.addPath(FFileName);
    else if (File.dir().exists())
        FWatcher.addPath(File.absolutePath());
}

bool TDocument::AwaitingFile() const {
    return !FWatcher.directories().isEmpty();
}

} // namespace qrnview
