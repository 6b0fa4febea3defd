// SPDX-License-Identifier: MIT
// qrnview's settings without a window: the recent files, the engine and the
// window's bytes, kept in an INI file, and nothing kept by scripted runs.

#include "tests/support/TempDir.h"
#include "tools/qrnview/Settings.h"

#include <gtest/gtest.h>

using qrnview::TViewerSettings;

namespace {

TEST(SettingsTest, RecentFilesAreMostRecentFirstEachOnceAndCapped) {
    testsupport::TTempDir Dir{"qrnview_settings"};
    const QString File = QString::fromStdString(Dir.File("settings.ini"));
    {
        TViewerSettings S(File, true);
        EXPECT_TRUE(S.RecentFiles().isEmpty());
        for (int I = 0; I < qrnview::kMaxRecentFiles + 3; ++I)
            S.AddRecentFile(QStringLiteral("/f%1.qrn").arg(I));
        S.AddRecentFile(QStringLiteral("/f5.qrn")); // opened again: moves up
        S.AddRecentFile(QString());                 // nothing to keep
        S.SetEngine("newton");
        S.SetWindow("geometry bytes", "state bytes");
    }
    TViewerSettings Again(File, true);
    const QStringList Recent = Again.RecentFiles();
    ASSERT_EQ(Recent.size(), qrnview::kMaxRecentFiles);
    EXPECT_EQ(Recent[0], QStringLiteral("/f5.qrn"));
    EXPECT_EQ(Recent[1], QStringLiteral("/f10.qrn"));
    EXPECT_EQ(Recent.count(QStringLiteral("/f5.qrn")), 1);
    EXPECT_EQ(Again.Engine(), "newton");
    EXPECT_EQ(Again.Geometry(), QByteArray("geometry bytes"));
    EXPECT_EQ(Again.WindowState(), QByteArray("state bytes"));

    // A list edited by hand is read each entry once, within the cap.
    {
        QSettings Raw(File, QSettings::IniFormat);
        QStringList Many;
        for (int I = 0; I < 20; ++I)
            Many << QStringLiteral("/same.qrn") << QString() << QStringLiteral("/g%1.qrn").arg(I);
        Raw.setValue(QStringLiteral("recentFiles"), Many);
    }
    const QStringList Edited = TViewerSettings(File, true).RecentFiles();
    ASSERT_EQ(Edited.size(), qrnview::kMaxRecentFiles);
    EXPECT_EQ(Edited[0], QStringLiteral("/same.qrn"));
    EXPECT_EQ(Edited.count(QStringLiteral("/same.qrn")), 1);
    EXPECT_FALSE(Edited.contains(QString()));
}

TEST(SettingsTest, AScriptedRunReadsAndWritesNothing) {
    testsupport::TTempDir Dir{"qrnview_settings"};
    const QString File = QString::fromStdString(Dir.File("settings.ini"));
    TViewerSettings(File, true).SetEngine("newton");
    TViewerSettings Scripted(File, false);
    EXPECT_EQ(Scripted.Engine(), "");
    Scripted.AddRecentFile(QStringLiteral("/x.qrn"));
    Scripted.SetEngine("ode");
    EXPECT_TRUE(Scripted.RecentFiles().isEmpty());
    TViewerSettings Kept(File, true);
    EXPECT_EQ(Kept.Engine(), "newton");
    EXPECT_TRUE(Kept.RecentFiles().isEmpty());
}

} // namespace
