// SPDX-License-Identifier: MIT
#pragma once
// The window's two docks over the shown file's report: the outline (the
// facts qrninfo reports, Outline.h) and the properties of the selected
// item, which the sandbox highlights in the view.

#include "tools/qrnview/Sandbox.h"

#include <QObject>

class QMainWindow;
class QTreeWidget;

namespace qrnview {

class TOutlineDocks : public QObject {
    Q_OBJECT
  public:
    // Adds both docks to Window's left side; Sandbox outlives them.
    TOutlineDocks(QMainWindow& Window, TSandbox& Sandbox);
    // Builds the outline again from the sandbox's report.
    void Fill();

    QTreeWidget* Outline = nullptr;
    QTreeWidget* Properties = nullptr;

  private:
    void OnSelection();
    TSandbox& FSandbox;
};

} // namespace qrnview
