// The BMP decoder of texture images.

#define STBI_ONLY_BMP
#include "platform/scene/StbImageDecoder.inc"

namespace tumbler::texturedecoders {

bool DecodeBmp(TStream& Stream, TRGBAImage& Image, std::string& Error) {
    return DecodeWithStb(Stream, Image, Error);
}

} // namespace tumbler::texturedecoders
