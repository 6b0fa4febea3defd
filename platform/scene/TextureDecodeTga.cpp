// SPDX-License-Identifier: MIT
// The TGA decoder of texture images.

#define STBI_ONLY_TGA
#include "platform/scene/StbImageDecoder.inc"

namespace tumbler::texturedecoders {

// A run-length packet of at least two bytes repeats a pixel at most 128 times.
constexpr int64_t kMaxPixelsPerByte = 128;

bool DecodeTga(TStream& Stream, TRGBAImage& Image, std::string& Error) {
    return DecodeWithStb(Stream, Image, Error, kMaxPixelsPerByte);
}

} // namespace tumbler::texturedecoders
