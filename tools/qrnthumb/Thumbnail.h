// SPDX-License-Identifier: MIT
#pragma once
// Thumbnails of `qrn` files for file managers: the scene as the programs'
// camera shows it before Start, drawn offscreen (EGL, no display) at the
// programs' viewer proportions with the longer side the size asked for.
//
// A thumbnailer runs on files from anywhere, so the load and the drawing run
// in a child process with limits on its memory and time: whatever a hostile
// file does there (a crash, a blow-up, a hang) comes back as one clear
// error, and no thumbnail is written.

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace qrnthumb {

// The programs' viewer: the client area of the stored 538 x 490 form below
// its 41-pixel panel. A thumbnail keeps these proportions.
inline constexpr int kViewerWidth = 538, kViewerHeight = 449;
// Sizes asked for: the freedesktop sizes go up to 1024 (xx-large).
inline constexpr int kMinSize = 16, kMaxSize = 2048;

// No thumbnail: the text says why (the load's error, the limit reached, no
// OpenGL).
class EThumbnailError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct TPicture {
    int Width = 0, Height = 0;
    std::vector<uint8_t> Rgba; // top row first
};

// The picture size for Size: the longer side Size, the viewer's proportions.
int PictureWidth(int Size);
int PictureHeight(int Size);

// In this process: loads File as the programs load their scene, as a qrn
// file whatever its name (textures are looked for in File's folder, which
// becomes the current one), builds the boxes at their starting poses and
// draws the programs' camera view. Raises EThumbnailError
// or whatever the load raised.
TPicture DrawThumbnail(const std::filesystem::path& File, int Size);

struct TLimits {
    uint64_t MemoryBytes = uint64_t{1} << 30; // the child's address space
    double Seconds = 10;                      // wall-clock time of load and drawing
};

// DrawThumbnail in a child process under Limits. Raises EThumbnailError with
// the child's message, or naming the crash, the signal or the limit that
// ended it.
TPicture ThumbnailIsolated(const std::filesystem::path& File, int Size, const TLimits& Limits = {});

// Writes Picture as a PNG file at Out, whole or not at all
// (cli::WriteFileWhole). Raises EThumbnailError.
void WritePng(const TPicture& Picture, const std::filesystem::path& Out);

} // namespace qrnthumb
