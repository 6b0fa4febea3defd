// SPDX-License-Identifier: MIT
#pragma once
// What qrnview keeps between runs: the recent files, the last engine and
// the window's geometry and docks. No widgets; the window hands over and
// takes back its geometry and state as bytes.

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <QStringList>

#include <memory>
#include <string>

namespace qrnview {

// Entries kept in File > Recent files.
inline constexpr int kMaxRecentFiles = 8;

class TViewerSettings {
  public:
    // File: an INI file; empty uses the user's settings of
    // "qrn-tumbler"/"qrnview" (the package's name as organisation). With Persistent false nothing is read or
    // written (scripted runs): every value reads empty and changes are dropped.
    TViewerSettings(const QString& File, bool Persistent);

    // Most recent first, at most kMaxRecentFiles, each once.
    QStringList RecentFiles() const;
    // Puts File first (moving it up when it is there already).
    void AddRecentFile(const QString& File);

    // The engine last chosen; empty when none was kept.
    std::string Engine() const;
    void SetEngine(const std::string& Name);

    QByteArray Geometry() const;
    QByteArray WindowState() const;
    void SetWindow(const QByteArray& Geometry, const QByteArray& State);

  private:
    std::unique_ptr<QSettings> FSettings; // nullptr when not persistent
};

} // namespace qrnview
