// SPDX-License-Identifier: MIT
#include "tools/qrnview/VideoDialog.h"

#include <QFileDialog>

#include <algorithm>

namespace qrnview {

std::optional<TVideoSettings> AskForVideo(QWidget& View) {
    QString Filter;
    QString File = QFileDialog::getSaveFileName(
        &View, QStringLiteral("Record video"), QString(),
        QStringLiteral("MP4 video, H.264 (*.mp4);;WebM video, VP9 (*.webm);;Animated GIF (*.gif)"), &Filter);
    if (File.isEmpty()) return std::nullopt;
    // A typed name without a known extension takes the chosen filter's extension. For "MP4 video,
    // H.264 (*.mp4)", mid after "(*" gives ".mp4)", and chopped(1) leaves ".mp4".
    if (!ContainerOf(File.toStdString())) {
        const qsizetype Star = Filter.indexOf(QStringLiteral("(*"));
        if (Star >= 0) File += Filter.mid(Star + 2).chopped(1);
    }
    const qreal Ratio = View.devicePixelRatio();
    TVideoSettings Video;
    Video.FileName = File.toStdString();
    // For example, a view 801 pixels wide at ratio 1.25 gives 1001, which rounds down to the even
    // width 1000. The max keeps at least 2 pixels for a tiny view.
    Video.Width = std::max(2, static_cast<int>(View.width() * Ratio) / 2 * 2);
    Video.Height = std::max(2, static_cast<int>(View.height() * Ratio) / 2 * 2);
    return Video;
}

} // namespace qrnview
