// SPDX-License-Identifier: MIT
#pragma once
// The per-format image decoders behind LoadRGBAImage (TextureImage.h). Each
// is a copy of stb_image built with its one format only, so the file's
// extension alone decides how its bytes are read. Internal to the platform.

#include "platform/Streams.h"
#include "platform/scene/TextureImage.h"

#include <cstddef>
#include <string>

namespace tumbler::texturedecoders {

// Decodes the image Stream holds from its first byte into Image (8-bit RGBA,
// top row first). Returns false with a reason in Error when the data is not
// an image of the decoder's format, is larger than kMaxTexturePixels or
// kMaxTextureSide, or claims more pixels than the format can encode in the
// stream's bytes; Image is then unchanged.
bool DecodePng(TStream& Stream, TRGBAImage& Image, std::string& Error);
bool DecodeJpeg(TStream& Stream, TRGBAImage& Image, std::string& Error);
bool DecodeBmp(TStream& Stream, TRGBAImage& Image, std::string& Error);
bool DecodeTga(TStream& Stream, TRGBAImage& Image, std::string& Error);

// Largest single block a decoder may hold. A hostile file can claim a huge
// compressed section or a huge image in a few bytes; such a request is
// refused (the decoder then reports "out of memory") instead of being served.
constexpr size_t kMaxDecoderBlock = size_t{1} << 28;

// The decoders' heap: malloc, realloc and free that refuse blocks above
// kMaxDecoderBlock by returning nullptr.
void* Allocate(size_t Size);
void* Reallocate(void* Block, size_t Size);
void Release(void* Block);

} // namespace tumbler::texturedecoders
