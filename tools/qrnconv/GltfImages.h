// SPDX-License-Identifier: MIT
#pragma once
// The images of an exported glTF file. glTF viewers read PNG and JPEG only,
// and a file that names images elsewhere on the machine shows no texture once
// it is copied: so every image goes into the output (inside a .glb, beside or
// inside a .gltf), PNG and JPEG files with their bytes as stored, BMP and TGA
// ones made PNG from the pixels the loader decoded.

#include "platform/scene/MaterialLibrary.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qrnconv {

struct TGltfImage {
    std::vector<uint8_t> Bytes;
    std::string Extension; // "png" or "jpg"
};

// The image Texture shows, loaded from File. Returns none with the reason in
// Why when the texture holds no image or File cannot be read.
std::optional<TGltfImage> GltfImageOf(const std::filesystem::path& File, const tumbler::TGLTexture& Texture,
                                      std::string& Why);

// PNG file bytes of Width x Height RGBA pixels, top row first.
std::vector<uint8_t> EncodePng(int Width, int Height, const uint8_t* Rgba);

} // namespace qrnconv
