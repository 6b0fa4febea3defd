#include "platform/scene/TextureImage.h"

#include "platform/FileSystem.h"
#include "platform/Streams.h"
#include "platform/scene/TextureDecoders.h"

#include <cstdlib>

namespace tumbler {

namespace texturedecoders {

void* Allocate(size_t Size) {
    return Size <= kMaxDecoderBlock ? std::malloc(Size) : nullptr;
}

void* Reallocate(void* Block, size_t Size) {
    return Size <= kMaxDecoderBlock ? std::realloc(Block, Size) : nullptr;
}

void Release(void* Block) {
    std::free(Block);
}

} // namespace texturedecoders

namespace {

using TDecoder = bool (*)(TStream&, TRGBAImage&, std::string&);

TDecoder DecoderFor(const std::string& FileName) {
    const std::string Ext = AnsiLowerCase(ExtractFileExt(FileName));
    if (Ext == "png") return texturedecoders::DecodePng;
    if (Ext == "jpg" || Ext == "jpeg") return texturedecoders::DecodeJpeg;
    if (Ext == "bmp") return texturedecoders::DecodeBmp;
    if (Ext == "tga") return texturedecoders::DecodeTga;
    throw EInvalidGraphic("Unknown picture file extension (." + Ext + ")");
}

} // namespace

TRGBAImage LoadRGBAImage(const std::string& FileName) {
    const TDecoder Decode = DecoderFor(FileName);
    TFileStream Stream(FileName);
    TRGBAImage Image;
    std::string Error;
    if (!Decode(Stream, Image, Error))
        throw EInvalidGraphic("Cannot load image \"" + FileName + "\": " + Error);
    return Image;
}

void LoadTextureImageFromFile(TGLTexture& Texture, const std::string& FileName) {
    TRGBAImage Image = LoadRGBAImage(FileName);
    Texture.ImageWidth = Image.Width;
    Texture.ImageHeight = Image.Height;
    Texture.ImageRGBA = std::move(Image.Pixels);
    Texture.ImageFileName = FileName;
}

} // namespace tumbler
