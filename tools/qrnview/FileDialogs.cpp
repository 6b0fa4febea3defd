// SPDX-License-Identifier: MIT
#include "tools/qrnview/FileDialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace qrnview {

namespace {

// True only when both names resolve to one file, which also covers other spellings of the same
// path; any error from equivalent, such as a name that does not exist yet, counts as not the same.
bool SameFile(const QString& A, const QString& B) {
    std::error_code Error;
    const bool Same = std::filesystem::equivalent(QFile::encodeName(A).toStdString(),
                                                  QFile::encodeName(B).toStdString(), Error);
    return !Error && Same;
}

// A name to write, Extension added to one typed without any; Shown refused.
// Qt's own question about replacing is not asked: it would be asked of the
// name typed, not of the one written.
std::optional<QString> AskForNewFile(QWidget& Parent, const QString& Title, const QString& Folder,
                                     const QString& Filter, const QString& Extension, const QString& Shown) {
    QString Start = Folder;
    // Each refusal, and each answer other than Yes to the replace question, opens the dialog
    // again, starting at the name last chosen so that it can be edited rather than typed anew.
    for (;;) {
        QString File = QFileDialog::getSaveFileName(&Parent, Title, Start, Filter, nullptr,
                                                    QFileDialog::DontConfirmOverwrite);
        if (File.isEmpty()) return std::nullopt;
        // The extension is added only when there is no suffix at all: "scene" becomes "scene.qrn",
        // while "scene.txt" stays as typed. The checks below then see the name that will be
        // written.
        if (QFileInfo(File).suffix().isEmpty()) File += Extension;
        Start = File;
        // This check comes before the one for an existing file, so the shown file is refused
        // outright instead of being offered for replacement.
        if (!Shown.isEmpty() && SameFile(File, Shown)) {
            QMessageBox::warning(&Parent, Title,
                                 QStringLiteral("%1 is the file shown. Save as writes a new file: choose "
                                                "another name.")
                                     .arg(QFileInfo(File).fileName()));
            continue;
        }
        if (QFileInfo::exists(File) &&
            QMessageBox::question(
                &Parent, Title,
                QStringLiteral("%1 already exists. Replace it?").arg(QFileInfo(File).fileName())) !=
                QMessageBox::Yes)
            continue;
        return File;
    }
}

} // namespace

std::optional<QString> AskForScene(QWidget& Parent, const QString& Shown) {
    return AskForNewFile(Parent, QStringLiteral("Save scene as"), QFileInfo(Shown).absolutePath(),
                         QStringLiteral("Quarn 3D models (*.qrn)"), QStringLiteral(".qrn"), Shown);
}

std::optional<QString> AskForPicture(QWidget& Parent) {
    return AskForNewFile(Parent, QStringLiteral("Save picture"), QString(),
                         QStringLiteral("PNG images (*.png)"), QStringLiteral(".png"), QString());
}

std::optional<TVideoSettings> AskForVideo(QWidget& View) {
    QString Filter;
    QString File = QFileDialog::getSaveFileName(
        &View, QStringLiteral("Record video"), QString(),
        QStringLiteral("MP4 video, H.264 (*.mp4);;WebM video, VP9 (*.webm);;Animated GIF (*.gif)"), &Filter);
    if (File.isEmpty()) return std::nullopt;
    // A name that ContainerOf gives no container for takes the extension of the filter chosen.
    // From "MP4 video, H.264 (*.mp4)", the text after "(*" is ".mp4)", and dropping the last
    // character leaves ".mp4".
    if (!ContainerOf(File.toStdString())) {
        const qsizetype Star = Filter.indexOf(QStringLiteral("(*"));
        if (Star >= 0) File += Filter.mid(Star + 2).chopped(1);
    }
    const qreal Ratio = View.devicePixelRatio();
    TVideoSettings Video;
    Video.FileName = File.toStdString();
    // Device pixels are rounded down to an even count, with at least 2. For example, 801 pixels at
    // ratio 1.5 gives 1201.5, which becomes 1201 and then 1200.
    Video.Width = std::max(2, static_cast<int>(View.width() * Ratio) / 2 * 2);
    Video.Height = std::max(2, static_cast<int>(View.height() * Ratio) / 2 * 2);
    return Video;
}

} // namespace qrnview
