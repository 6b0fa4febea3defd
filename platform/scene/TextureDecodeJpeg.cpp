// The JPEG decoder of texture images.

#define STBI_ONLY_JPEG
#include "platform/scene/StbImageDecoder.inc"

namespace tumbler::texturedecoders {

bool DecodeJpeg(TStream& Stream, TRGBAImage& Image, std::string& Error) {
    return DecodeWithStb(Stream, Image, Error);
}

} // namespace tumbler::texturedecoders
