// SPDX-License-Identifier: MIT
// The BMP decoder of texture images.

#define STBI_ONLY_BMP
#include "platform/scene/StbImageDecoder.inc"

namespace tumbler::texturedecoders {

// Uncompressed rows of at least one bit a pixel (the decoder reads no RLE).
constexpr int64_t kMaxPixelsPerByte = 8;

bool DecodeBmp(TStream& Stream, TRGBAImage& Image, std::string& Error) {
    return DecodeWithStb(Stream, Image, Error, kMaxPixelsPerByte);
}

} // namespace tumbler::texturedecoders
