#pragma once
// Texture images from files: decoding a PNG, JPEG, BMP or TGA file into 8-bit
// RGBA pixels, the decoder picked by the file's extension. A texture file is
// outside input, so the image size and every buffer a decoder asks for are
// bounded before anything large is allocated.

#include "platform/Exceptions.h"
#include "platform/scene/MaterialLibrary.h"

#include <cstdint>
#include <string>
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

} // namespace tumbler
