// SPDX-License-Identifier: MIT
#pragma once
// View > Record video: the file dialog that names the video, its container
// taken from the name or, for a name typed without one, the chosen filter.

#include "tools/qrnview/VideoEncoder.h"

#include <QWidget>

#include <optional>

namespace qrnview {

// Asks for the video's file over View; the video is View's size in device
// pixels, made even for the encoders that need it. None when cancelled.
std::optional<TVideoSettings> AskForVideo(QWidget& View);

} // namespace qrnview
