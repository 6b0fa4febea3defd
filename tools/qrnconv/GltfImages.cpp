// SPDX-License-Identifier: MIT
#include "tools/qrnconv/GltfImages.h"

#include <stb_image_write.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace qrnconv {

namespace fs = std::filesystem;

namespace {

bool StartsWith(const std::vector<uint8_t>& Bytes, std::initializer_list<uint8_t> Magic) {
    return Bytes.size() >= Magic.size() && std::equal(Magic.begin(), Magic.end(), Bytes.begin());
}

void Append(void* Context, void* Data, int Size) {
    auto& Out = *static_cast<std::vector<uint8_t>*>(Context);
    const auto* Bytes = static_cast<const uint8_t*>(Data);
    Out.insert(Out.end(), Bytes, Bytes + Size);
}

} // namespace

std::vector<uint8_t> EncodePng(int Width, int Height, const uint8_t* Rgba) {
    std::vector<uint8_t> Out;
    if (!stbi_write_png_to_func(Append, &Out, Width, Height, 4, Rgba, Width * 4)) Out.clear();
    return Out;
}

std::optional<TGltfImage> GltfImageOf(const fs::path& File, const tumbler::TGLTexture& Texture,
                                      std::string& Why) {
    const int64_t Pixels = static_cast<int64_t>(Texture.ImageWidth) * Texture.ImageHeight;
    if (Pixels <= 0 || Texture.ImageRGBA.size() != static_cast<size_t>(Pixels) * 4) {
        Why = "the texture holds no image";
        return std::nullopt;
    }
    // The file as stored when it is a PNG or a JPEG: the same bytes the
    // loader decoded, so nothing is lost to a second encoding.
    std::ifstream In(File, std::ios::binary);
    std::vector<uint8_t> Bytes;
    if (In) Bytes.assign(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
    if (In.bad()) Bytes.clear();
    if (StartsWith(Bytes, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}))
        return TGltfImage{std::move(Bytes), "png"};
    if (StartsWith(Bytes, {0xff, 0xd8, 0xff})) return TGltfImage{std::move(Bytes), "jpg"};
    // Any other format (BMP, TGA), or a file changed since it was loaded:
    // the decoded pixels as PNG.
    TGltfImage Image{EncodePng(Texture.ImageWidth, Texture.ImageHeight, Texture.ImageRGBA.data()), "png"};
    if (Image.Bytes.empty()) {
        Why = "it cannot be made a PNG image";
        return std::nullopt;
    }
    return Image;
}

} // namespace qrnconv
