// SPDX-License-Identifier: MIT
#pragma once
// The window's dialogs that name a file to write: a scene (File > Save as),
// a picture (File > Save picture) and a video (View > Record video). A name
// typed without an extension gets the format's, and the question whether to
// replace a file is asked of the name that will be written.

#include "tools/qrnview/VideoEncoder.h"

#include <QString>
#include <QWidget>

#include <optional>

namespace qrnview {

// The name of a new scene file, ending in ".qrn"; Shown (the file shown) is
// refused in the dialog, before any question of replacing it. None when
// cancelled.
std::optional<QString> AskForScene(QWidget& Parent, const QString& Shown);

// The name of a PNG picture, ending in ".png". None when cancelled.
std::optional<QString> AskForPicture(QWidget& Parent);

// Asks for the video's file over View; the video is View's size in device
// pixels, made even for the encoders that need it. None when cancelled.
std::optional<TVideoSettings> AskForVideo(QWidget& View);

} // namespace qrnview
