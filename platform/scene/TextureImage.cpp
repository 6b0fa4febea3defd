// SPDX-License-Identifier: MIT
#include "platform/scene/TextureImage.h"

#include "platform/FileSystem.h"
#include "platform/Streams.h"
#include "platform/scene/TextureDecoders.h"

#include <cstdlib>

namespace tumbler {

namespace texturedecoders {

// Size equal to kMaxDecoderBlock is still served; only larger requests get nullptr, which is how
// malloc reports failure, so the decoder's own out-of-memory path handles the refusal.
void* Allocate(size_t Size) {
    return Size <= kMaxDecoderBlock ? std::malloc(Size) : nullptr;
}

// On refusal std::realloc is never called, so Block stays allocated and still belongs to the
// caller, who must Release it.
void* Reallocate(void* Block, size_t Size) {
    return Size <= kMaxDecoderBlock ? std::realloc(Block, Size) : nullptr;
}

void Release(void* Block) {
    std::free(Block);
}

} // namespace texturedecoders

namespace {

using TDecoder = bool (*)(TStream&, TRGBAImage&, std::string&);

// The order must match the indices DecoderFor returns (0 png, 1 jpeg, 2 bmp, 3 tga); those indices
// also go into the cache keys.
constexpr TDecoder kDecoders[] = {texturedecoders::DecodePng, texturedecoders::DecodeJpeg,
                                  texturedecoders::DecodeBmp, texturedecoders::DecodeTga};

// The index in kDecoders of the decoder FileName's extension picks.
int DecoderFor(const std::string& FileName) {
    const std::string Ext = AnsiLowerCase(ExtractFileExt(FileName));
    if (Ext == "png") return 0;
    if (Ext == "jpg" || Ext == "jpeg") return 1;
    if (Ext == "bmp") return 2;
    if (Ext == "tga") return 3;
    // Thrown before any file is opened, so a name with an unknown extension never reaches the file
    // system.
    throw EInvalidGraphic("Unknown picture file extension (." + Ext + ")");
}

TRGBAImage Decoded(int Decoder, TStream& Stream, const std::string& FileName) {
    TRGBAImage Image;
    std::string Error;
    // The decoder's reason follows the file name in the message.
    if (!kDecoders[Decoder](Stream, Image, Error))
        throw EInvalidGraphic("Cannot load image \"" + FileName + "\": " + Error);
    return Image;
}

} // namespace

TRGBAImage LoadRGBAImage(const std::string& FileName) {
    const int Decoder = DecoderFor(FileName);
    TFileStream Stream(FileName);
    return Decoded(Decoder, Stream, FileName);
}

void LoadTextureImageFromFile(TGLTexture& Texture, const std::string& FileName) {
    TRGBAImage Image = LoadRGBAImage(FileName);
    Texture.ImageWidth = Image.Width;
    Texture.ImageHeight = Image.Height;
    Texture.ImageRGBA = std::move(Image.Pixels);
    Texture.ImageFileName = FileName;
}

void TTextureImageCache::LoadInto(TGLTexture& Texture, const std::string& FileName) {
    const int Decoder = DecoderFor(FileName);
    TFileStream Stream(FileName);
    const TFileStream::TIdentity File = Stream.Identity();
    // The key is the opened file's device and inode plus the decoder index: two names of one file
    // share an entry, while one file read as PNG and as JPEG gets two.
    const TKey Key{File.Device, File.Inode, Decoder};
    auto It = FImages.find(Key);
    if (It == FImages.end()) {
        TRGBAImage Image = Decoded(Decoder, Stream, FileName);
        const int64_t Pixels = int64_t{Image.Width} * Image.Height;
        // Only images that fit are ever added, so FPixels never exceeds FMaxPixels and the
        // subtraction cannot go negative. With the default limit of 1 << 26, three images of 1 <<
        // 24 pixels leave room for exactly one more. The throw comes before FPixels or FImages
        // change.
        if (Pixels > FMaxPixels - FPixels)
            throw EInvalidGraphic("Cannot load image \"" + FileName +
                                  "\": the texture images of the file exceed " + std::to_string(FMaxPixels) +
                                  " pixels");
        FPixels += Pixels;
        It = FImages.emplace(Key, TImage{Image.Width, Image.Height, std::move(Image.Pixels)}).first;
    }
    Texture.ImageWidth = It->second.Width;
    Texture.ImageHeight = It->second.Height;
    // The cached pixels are assigned, not moved, so the entry keeps them for later requests naming
    // the same file.
    Texture.ImageRGBA = It->second.Pixels;
    Texture.ImageFileName = FileName;
}

} // namespace tumbler
