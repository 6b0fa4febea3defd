// SPDX-License-Identifier: MIT
#include "tools/qrnview/OutlineDocks.h"

#include <QDockWidget>
#include <QHeaderView>
#include <QMainWindow>
#include <QTreeWidget>

namespace qrnview {

namespace {

QString ToQString(const std::string& S) {
    // Report text is taken as UTF-8 up to the string's terminating null.
    return QString::fromUtf8(S.c_str());
}

// Copies outline nodes into the tree below Parent.
void AddNodes(QTreeWidgetItem* Parent, const std::vector<TOutlineNode>& Nodes) {
    for (const TOutlineNode& N : Nodes) {
        // Created with Parent, so the tree owns and deletes each item.
        auto* Item = new QTreeWidgetItem(Parent);
        Item->setText(0, ToQString(N.Key));
        Item->setText(1, ToQString(N.Value));
        // The pointer rides in column 0's UserRole; an item without one leaves it unset and reads
        // back as an empty string.
        if (!N.Pointer.empty()) Item->setData(0, Qt::UserRole, ToQString(N.Pointer));
        AddNodes(Item, N.Children);
    }
}

QTreeWidget* AddDock(QMainWindow& Window, const char* Name, const QStringList& Headers) {
    auto* Dock = new QDockWidget(QString::fromLatin1(Name), &Window);
    // QMainWindow::saveState and restoreState identify docks by object name, so each dock gets a
    // distinct one.
    Dock->setObjectName(QString::fromLatin1(Name) + QStringLiteral("Dock"));
    auto* Tree = new QTreeWidget(Dock);
    Tree->setObjectName(QString::fromLatin1(Name));
    Tree->setColumnCount(2);
    Tree->setHeaderLabels(Headers);
    Dock->setWidget(Tree);
    Window.addDockWidget(Qt::LeftDockWidgetArea, Dock);
    return Tree;
}

} // namespace

// Parented to Window, so Qt deletes this object together with the window.
TOutlineDocks::TOutlineDocks(QMainWindow& Window, TSandbox& Sandbox) : QObject(&Window), FSandbox(Sandbox) {
    Outline = AddDock(Window, "Outline", {QStringLiteral("Item"), QStringLiteral("Value")});
    Outline->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    connect(Outline, &QTreeWidget::itemSelectionChanged, this, [this] { OnSelection(); });
    Properties = AddDock(Window, "Properties", {QStringLiteral("Field"), QStringLiteral("Value")});
    // Widens the Outline dock, the tree's parent widget, to 320 pixels.
    Window.resizeDocks({qobject_cast<QDockWidget*>(Outline->parentWidget())}, {320}, Qt::Horizontal);
}

void TOutlineDocks::Fill() {
    // Properties is cleared as well, since the item it described is gone with the old outline.
    Outline->clear();
    Properties->clear();
    AddNodes(Outline->invisibleRootItem(),
             BuildOutline(FSandbox.Report(), FSandbox.FileName().toStdString()));
}

void TOutlineDocks::OnSelection() {
    Properties->clear();
    const QList<QTreeWidgetItem*> Selected = Outline->selectedItems();
    // With nothing selected the pointer is empty, and no Properties are filled.
    const std::string Pointer =
        Selected.isEmpty() ? std::string() : Selected.front()->data(0, Qt::UserRole).toString().toStdString();
    if (!Selected.isEmpty())
        AddNodes(Properties->invisibleRootItem(),
                 PropertiesOf(FSandbox.Report(), Pointer, Selected.front()->text(0).toStdString()));
    // Called on every selection change, including when nothing is selected, so the highlight
    // always follows the current selection.
    FSandbox.Highlight(Pointer);
}

} // namespace qrnview
