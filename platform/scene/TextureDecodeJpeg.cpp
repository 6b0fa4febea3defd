// The JPEG decoder of texture images.

#define STBI_ONLY_JPEG
#include "platform/scene/StbImageDecoder.inc"

namespace tumbler::texturedecoders {

// Every 8 x 8 block of the first scan costs at least one bit of Huffman code.
constexpr int64_t kMaxPixelsPerByte = 512;

bool DecodeJpeg(TStream& Stream, TRGBAImage& Image, std::string& Error) {
    return DecodeWithStb(Stream, Image, Error, kMaxPixelsPerByte);
}

} // namespace tumbler::texturedecoders
