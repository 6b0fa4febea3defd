// SPDX-License-Identifier: MIT
// The windows' icon without a display (offscreen platform): the icon theme's
// when a theme holds the package's icon, else the copy built into the
// program. Either is drawn, which for the built-in SVG also needs Qt's SVG
// plugin to be there at run time.

#include "platform/qt/ApplicationIcon.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestApplication.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

using tumbler::ApplicationIcon;

namespace {

void App() {
    testsupport::TestApplication("platform_qt_tests");
}

// Pixels of Image that are not fully transparent.
int OpaquePixels(const QImage& Image) {
    int Count = 0;
    for (int Y = 0; Y < Image.height(); ++Y)
        for (int X = 0; X < Image.width(); ++X)
            Count += qAlpha(Image.pixel(X, Y)) > 0;
    return Count;
}

// Icon themes looked for in Folder only, the theme "hicolor" chosen.
void UseThemesIn(const QString& Folder) {
    QIcon::setThemeSearchPaths({Folder});
    QIcon::setFallbackSearchPaths({});
    QIcon::setThemeName(QStringLiteral("hicolor"));
}

TEST(ApplicationIcon, BuiltInCopyWhenNoThemeHoldsIt) {
    App();
    testsupport::TTempDir Empty("icons");
    UseThemesIn(QString::fromStdString(Empty.Path().string()));
    const QIcon Icon = ApplicationIcon();
    ASSERT_FALSE(Icon.isNull()) << "neither the theme nor the resources hold " << TUMBLER_ICON_NAME;
    const QImage Image = Icon.pixmap(64, 64).toImage();
    ASSERT_FALSE(Image.isNull()) << "the built-in icon is not drawn: is Qt's SVG plugin installed?";
    // The crates and the ground cover a good part of the square.
    EXPECT_GT(OpaquePixels(Image), 64 * 64 / 4);
}

TEST(ApplicationIcon, ThemeIconComesFirst) {
    App();
    testsupport::TTempDir Themes("icons");
    const QString Root = QString::fromStdString(Themes.Path().string());
    ASSERT_TRUE(QDir(Root).mkpath(QStringLiteral("hicolor/48x48/apps")));
    QFile Index(Root + QStringLiteral("/hicolor/index.theme"));
    ASSERT_TRUE(Index.open(QIODevice::WriteOnly));
    Index.write("[Icon Theme]\nName=Hicolor\nDirectories=48x48/apps\n\n[48x48/apps]\nSize=48\nType=Fixed\n");
    Index.close();
    // A plain green square: nothing like the built-in crates.
    QImage Green(48, 48, QImage::Format_ARGB32);
    Green.fill(QColor(0, 255, 0));
    ASSERT_TRUE(Green.save(Root + QStringLiteral("/hicolor/48x48/apps/") + QStringLiteral(TUMBLER_ICON_NAME) +
                           QStringLiteral(".png")));
    UseThemesIn(Root);

    const QImage Image = ApplicationIcon().pixmap(48, 48).toImage();
    ASSERT_FALSE(Image.isNull());
    EXPECT_EQ(Image.pixel(2, 2), QColor(0, 255, 0).rgb());
    EXPECT_EQ(Image.pixel(24, 24), QColor(0, 255, 0).rgb());
}

} // namespace
