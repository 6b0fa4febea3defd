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

void TTextureImageCache::LoadInto(TGLTexture& Texture, const std::string& FileName) {
    auto It = FImages.find(FileName);
    if (It == FImages.end()) {
        TRGBAImage Image = LoadRGBAImage(FileName);
        const int64_t Pixels = int64_t{Image.Width} * Image.Height;
        if (Pixels > FMaxPixels - FPixels)
            throw EInvalidGraphic("Cannot load image \"" + FileName +
                                  "\": the texture images of the file exceed " + std::to_string(FMaxPixels) +
                                  " pixels");
        FPixels += Pixels;
        It = FImages.emplace(FileName, TImage{Image.Width, Image.Height, std::move(Image.Pixels)}).first;
    }
    Texture.ImageWidth = It->second.Width;
    Texture.ImageHeight = It->second.Height;
    Texture.ImageRGBA = It->second.Pixels;
    Texture.ImageFileName = FileName;
}

} // namespace tumbler
