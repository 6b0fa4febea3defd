// The TGA decoder of texture images.

#define STBI_ONLY_TGA
#include "platform/scene/StbImageDecoder.inc"

namespace tumbler::texturedecoders {

bool DecodeTga(TStream& Stream, TRGBAImage& Image, std::string& Error) {
    return DecodeWithStb(Stream, Image, Error);
}

} // namespace tumbler::texturedecoders
