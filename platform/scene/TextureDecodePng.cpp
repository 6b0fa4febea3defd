// SPDX-License-Identifier: MIT
// The PNG decoder of texture images.

#define STBI_ONLY_PNG
#include "platform/scene/StbImageDecoder.inc"

namespace tumbler::texturedecoders {

// Deflate packs at most 1,032 bytes into one, and a byte of 1-bit pixels
// holds 8: twice that leaves room.
constexpr int64_t kMaxPixelsPerByte = 16384;

bool DecodePng(TStream& Stream, TRGBAImage& Image, std::string& Error) {
    return DecodeWithStb(Stream, Image, Error, kMaxPixelsPerByte);
}

} // namespace tumbler::texturedecoders
