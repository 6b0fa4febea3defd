// SPDX-License-Identifier: MIT
#include "tools/qrnview/Settings.h"

// The package's name, given to this file by the build: the user's settings
// live in ~/.config/ORGANIZATION/qrnview.conf.
#ifndef TUMBLER_SETTINGS_ORGANIZATION
#error "TUMBLER_SETTINGS_ORGANIZATION is not defined: the build gives it to this file"
#endif

namespace qrnview {

// With Persistent false FSettings stays null, so every getter below returns an empty value and
// every setter returns at once, and no settings file is ever opened. An empty File selects
// QSettings' per-user native store under the organisation name the build defines. Any other path
// is read and written as an INI file.
TViewerSettings::TViewerSettings(const QString& File, bool Persistent) {
    if (!Persistent) return;
    FSettings = File.isEmpty() ? std::make_unique<QSettings>(QStringLiteral(TUMBLER_SETTINGS_ORGANIZATION),
                                                             QStringLiteral("qrnview"))
                               : std::make_unique<QSettings>(File, QSettings::IniFormat);
}

QStringList TViewerSettings::RecentFiles() const {
    if (!FSettings) return {};
    // A settings file edited by hand may hold anything: each entry once, at most the cap.
    QStringList Files = FSettings->value(QStringLiteral("recentFiles")).toStringList();
    // Empty names go before duplicates, so a stored list such as ["a", "", "b", "a"] comes back as
    // ["a", "b"]. Only the first copy of a repeated name is kept.
    Files.removeAll(QString());
    Files.removeDuplicates();
    // The list is most recent first, so trimming from the end drops the oldest entries.
    while (Files.size() > kMaxRecentFiles)
        Files.removeLast();
    return Files;
}

void TViewerSettings::AddRecentFile(const QString& File) {
    if (!FSettings || File.isEmpty()) return;
    // Reading through RecentFiles cleans a hand-edited list before the new name is added.
    QStringList Files = RecentFiles();
    Files.removeAll(File);
    // For example, adding b to [a, b, c] gives [b, a, c]. Adding a new name to a full list of 8
    // pushes the oldest entry past the cap, and the loop below drops it.
    Files.prepend(File);
    while (Files.size() > kMaxRecentFiles)
        Files.removeLast();
    FSettings->setValue(QStringLiteral("recentFiles"), Files);
}

std::string TViewerSettings::Engine() const {
    return FSettings ? FSettings->value(QStringLiteral("engine")).toString().toStdString() : std::string();
}

void TViewerSettings::SetEngine(const std::string& Name) {
    if (FSettings) FSettings->setValue(QStringLiteral("engine"), QString::fromStdString(Name));
}

QByteArray TViewerSettings::Geometry() const {
    return FSettings ? FSettings->value(QStringLiteral("geometry")).toByteArray() : QByteArray();
}

QByteArray TViewerSettings::WindowState() const {
    return FSettings ? FSettings->value(QStringLiteral("windowState")).toByteArray() : QByteArray();
}

// Geometry and state are written together, matching the separate Geometry and WindowState getters
// that the window restores from.
void TViewerSettings::SetWindow(const QByteArray& Geometry, const QByteArray& State) {
    if (!FSettings) return;
    FSettings->setValue(QStringLiteral("geometry"), Geometry);
    FSettings->setValue(QStringLiteral("windowState"), State);
}

} // namespace qrnview
