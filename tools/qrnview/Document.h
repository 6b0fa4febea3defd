// SPDX-License-Identifier: MIT
#pragma once
// The file qrnview shows: the loaded component with its materials, the
// loader's tables that came with it, qrninfo's report of the load, and a
// watch that tells when the file changes on disk. No widgets, so that
// loading one file after another is tested without a window.
//
// The loader keeps its tables across loads: a load that reads no physics
// chunk leaves them as they were, which the programs (one file per process)
// rely on. A host that loads one file after another must start each load
// from empty tables itself, or a file without physics would be shown with
// the bodies of the file before it. Every load here does, whichever way the
// file arrives.

#include "loader/GLFileQRN.h"
#include "platform/scene/BaseMesh.h"
#include "platform/scene/MaterialLibrary.h"
#include "platform/scene/SceneObject.h"
#include "tools/qrninfo/JsonReport.h"

#include <QFileSystemWatcher>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qrnview {

// One load, done but not yet shown: the new component, its materials, the
// tables and report of its load. The loader globals still hold the tables of
// the file shown.
struct TLoadedFile {
    QString FileName; // absolute
    std::string
        Error; // the load's failure, then a line saying where and why when known; empty when it loaded
    uint64_t Beeps = 0;
    // The materials outlive the component that refers to them.
    std::unique_ptr<tumbler::TGLMaterialLibrary> Library;
    std::unique_ptr<tumbler::TGLActor> Model;
    std::vector<uint8_t> Bytes; // the file as it was loaded
    GLFileQRN::TTables Tables;
    qrninfo::TJson Report;
    bool Ok() const { return Error.empty(); }
};

class TDocument {
  public:
    // Parent: the scene object the shown component is placed under, which
    // holds nothing else; it owns the component and outlives this document.
    explicit TDocument(tumbler::TGLBaseSceneObject& Parent);
    // Deletes the shown component before its materials.
    ~TDocument();
    TDocument(const TDocument&) = delete;
    TDocument& operator=(const TDocument&) = delete;

    // Loads FileName into a new component from empty loader tables, with the
    // file's folder as the current folder (textures are looked for there).
    // Changes nothing shown: the loader globals are put back to the shown
    // file's tables whether the load succeeds or fails.
    static TLoadedFile Load(const QString& FileName);
    // Shows Loaded (which must be Ok()): its tables go into the loader
    // globals, its component replaces the shown one under Parent (the old
    // one goes before its materials), and the watch moves to its file.
    // Anything that uses the old component's materials (visual copies) must
    // be gone before.
    void Adopt(TLoadedFile&& Loaded);

    // Absolute name of the shown file; empty before the first Adopt.
    const QString& FileName() const { return FFileName; }
    // The shown component; nullptr before the first Adopt.
    tumbler::TGLActor* Model() const { return FModel; }
    const qrninfo::TJson& Report() const { return FReport; }
    // The shown file's bytes as they were loaded (what Save as copies).
    const std::vector<uint8_t>& Bytes() const { return FBytes; }
    // Builds the report again from the loader globals and the shown
    // component, after the tables changed (boxes added or removed).
    void RefreshReport();

    // Called once a change of the shown file on disk has settled (no further
    // change for SettleMilliseconds), when the file exists then. Editors
    // write a file in several steps; one that saves by replacing the file
    // ends the watch, so it is taken up again after every change. A file
    // deleted and written again later is told of once it is back. Needs a
    // running Qt event loop.
    std::function<void()> OnChangedOnDisk;
    static constexpr int kSettleMilliseconds = 300;
    // True while the shown file is gone from disk (as last seen once a
    // change settled) and its folder is watched for its return.
    bool AwaitingFile() const;

  private:
    void Watch();

    tumbler::TGLBaseSceneObject& FParent;
    tumbler::TGLActor* FModel = nullptr;
    // The shown component's materials; replaced with the component.
    std::unique_ptr<tumbler::TGLMaterialLibrary> FLibrary;
    QString FFileName;
    std::vector<uint8_t> FBytes;
    uint64_t FBeeps = 0; // of the shown file's load
    qrninfo::TJson FReport;
    QFileSystemWatcher FWatcher;
    QTimer FSettle;
};

} // namespace qrnview
