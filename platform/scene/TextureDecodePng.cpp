// The PNG decoder of texture images.

#define STBI_ONLY_PNG
#include "platform/scene/StbImageDecoder.inc"

namespace tumbler::texturedecoders {

bool DecodePng(TStream& Stream, TRGBAImage& Image, std::string& Error) {
    return DecodeWithStb(Stream, Image, Error);
}

} // namespace tumbler::texturedecoders
