// SPDX-License-Identifier: MIT
#pragma once
// Pictures the command line asks for (--screenshot, --window-screenshot),
// written as PNG files whole or not at all: encoded in memory, then written
// through the tools' one output file (checked writes, flushed, renamed over
// OUT), never over the scene being shown.

#include <QImage>

#include <string>

namespace qrnview {

// Writes Image as a PNG file named by the bytes of Out (as the command line
// gave them). Raises std::runtime_error, saying why without the name, when
// Out names the file Shown, is not a place for a regular file, the writing
// fails (Out is then as it was) or the image cannot be encoded.
void WritePngFile(const QImage& Image, const std::string& Out, const std::string& Shown);

} // namespace qrnview
