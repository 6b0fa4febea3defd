// SPDX-License-Identifier: MIT
#pragma once
// Video files of rendered pictures, written with the FFmpeg libraries:
// H.264 in MP4, VP9 in WebM, or an animated GIF, as the file name's
// extension asks. Pictures go in one by one at a constant frame rate.
//
// The file is written under a temporary name beside its target and moved in
// place by Finish: a recording that fails or is abandoned leaves whatever
// was there before untouched.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace qrnview {

enum class TVideoContainer { Mp4, WebM, Gif };

// The container FileName's extension names (".mp4", ".webm" or ".gif", in
// any case), nullopt for any other.
std::optional<TVideoContainer> ContainerOf(const std::string& FileName);

// The FFmpeg encoder and muxer a container is written with.
const char* EncoderName(TVideoContainer Container); // "libx264", "libvpx-vp9", "gif"
const char* MuxerName(TVideoContainer Container);   // "mp4", "webm", "gif"

// Why FFmpeg as linked cannot write Container (its encoder or muxer is not
// there), as a message for the user; empty when it can. The second form
// looks for the named encoder and muxer.
std::string MissingEncoder(TVideoContainer Container);
std::string MissingEncoder(const char* Encoder, const char* Muxer);

// True when the container's encoder takes only even widths and heights
// (H.264 and VP9 in 4:2:0 chroma).
bool NeedsEvenSize(TVideoContainer Container);

// Keeps FFmpeg's own notes (encoder banners, statistics) off standard error
// for the rest of the process; its failures still reach us as results and
// are told once. For a program's start.
void QuietVideoLibraries();

// Any failure of a video file; the message is for the user.
class EVideoError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};
// The container's encoder or muxer is not in this FFmpeg.
class EMissingEncoder : public EVideoError {
  public:
    using EVideoError::EVideoError;
};

struct TVideoSettings {
    std::string FileName; // its extension chooses the container
    int Width = 640, Height = 480;
    int Fps = 50; // frames per second of playback, 1 .. 1000 (1 .. 100 for a GIF)
};

class TVideoEncoder {
  public:
    // Opens the encoder and the temporary file. Raises EVideoError for an
    // unknown extension, a size out of 1 .. 8192 (or odd where
    // NeedsEvenSize), a frame rate out of range, or a file that cannot be
    // made; EMissingEncoder when MissingEncoder says so. Nothing is written
    // then.
    explicit TVideoEncoder(const TVideoSettings& Settings);
    // Without Finish, the temporary file is removed.
    ~TVideoEncoder();
    TVideoEncoder(const TVideoEncoder&) = delete;
    TVideoEncoder& operator=(const TVideoEncoder&) = delete;

    // Encodes the next picture: Width x Height RGBA pixels (alpha ignored),
    // the rows Stride bytes apart, the bottom row first when BottomUp (as
    // OpenGL reads them). A GIF's palette is cut from its first picture
    // (GifPalette.h). Raises EVideoError when the encoder or the file fails.
    void AddFrame(const uint8_t* Pixels, ptrdiff_t Stride, bool BottomUp);
    // Drains the encoder, ends the file and moves it to its name. Raises
    // EVideoError when that fails (the temporary file is then removed).
    // Once only; AddFrame is not called after it.
    void Finish();

    long long Frames() const;
    TVideoContainer Container() const;

  private:
    struct TState;
    std::unique_ptr<TState> F;
};

} // namespace qrnview
