// SPDX-License-Identifier: MIT
#pragma once
// Texture images from files: decoding a PNG, JPEG, BMP or TGA file into 8-bit
// RGBA pixels, the decoder picked by the file's extension. A texture file is
// outside input, so the image size and every buffer a decoder asks for are
// bounded before anything large is allocated.

#include "platform/Exceptions.h"
#include "platform/scene/MaterialLibrary.h"

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tumbler {

// Largest image, in pixels, that a texture file may hold (4096 x 4096): its
// RGBA copy then takes at most 64 MiB.
constexpr int64_t kMaxTexturePixels = int64_t{1} << 24;

// Largest width or height of a texture image.
constexpr int kMaxTextureSide = 16384;

// Decoded image: Width x Height pixels of 4 bytes (red, green, blue, alpha),
// top row first.
struct TRGBAImage {
    int Width = 0;
    int Height = 0;
    std::vector<uint8_t> Pixels;
};

// Decodes the image file FileName (relative names resolve against the current
// directory). The extension, without regard to case, picks the decoder: png,
// jpg or jpeg, bmp, tga. The file is opened read-only and must be a regular
// file. Raises EFOpenError when it cannot be opened, EInvalidGraphic for any
// other extension, for data the decoder refuses, and for an image above the
// size limits.
TRGBAImage LoadRGBAImage(const std::string& FileName);

// The texture image's load-from-file operation: decodes FileName as
// LoadRGBAImage does and replaces Texture's image (ImageWidth, ImageHeight,
// ImageRGBA, ImageFileName); the texture's other settings are kept. On
// failure it raises as LoadRGBAImage and leaves Texture unchanged.
void LoadTextureImageFromFile(TGLTexture& Texture, const std::string& FileName);

// Largest number of pixels that the texture images decoded during one model
// file load may hold together (64 Mi pixels, 256 MiB of RGBA): four images of
// the largest size. A small file can name many large images.
constexpr int64_t kMaxLoadTexturePixels = int64_t{1} << 26;

// The texture images of one model file load: each file is decoded once and its
// pixels are shared by every texture that names it, by whatever name (a file
// is known by its device and inode once opened, so "x.jpg", "./x.jpg" and a
// link to it are one file), and the pixels decoded in all are bounded. Lives
// for one load.
class TTextureImageCache {
  public:
    explicit TTextureImageCache(int64_t MaxPixels = kMaxLoadTexturePixels) : FMaxPixels(MaxPixels) {}

    // LoadTextureImageFromFile through the cache: the first request for a
    // file decodes it, later ones share its pixels (each name is still opened,
    // so a name that has gone since raises as before). Raises as
    // LoadRGBAImage, and EInvalidGraphic when a newly decoded image would
    // take the pixels of the load past the limit; Texture is then unchanged.
    void LoadInto(TGLTexture& Texture, const std::string& FileName);

    // Pixels of all images decoded so far.
    int64_t PixelsDecoded() const { return FPixels; }

  private:
    struct TImage {
        int Width = 0;
        int Height = 0;
        TSharedPixels Pixels;
    };
    // A file read through one decoder: the extension of the name picks it, so
    // one file named as a PNG and as a JPEG is decoded (or refused) by each.
    struct TKey {
        uint64_t Device = 0;
        uint64_t Inode = 0;
        int Decoder = 0;
        bool operator==(const TKey&) const = default;
    };
    struct TKeyHash {
        size_t operator()(const TKey& K) const noexcept {
            return std::hash<uint64_t>()(K.Device * 0x9E3779B97F4A7C15ull ^ K.Inode) ^
                   std::hash<int>()(K.Decoder);
        }
    };
    std::unordered_map<TKey, TImage, TKeyHash> FImages;
    int64_t FPixels = 0;
    int64_t FMaxPixels;
};

} // namespace tumbler
