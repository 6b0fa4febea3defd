// SPDX-License-Identifier: MIT
#include "tools/qrnconv/UpAxis.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace qrnconv {

namespace {

// Formats whose models stand on +Y. glTF says so; the library turns COLLADA
// Y-up whatever the file states; Wavefront, the scanning and printing
// formats (as the library reads them and its own export writes them),
// MilkShape, Blitz3D, XGL, DirectX, LightWave, Irrlicht, VRML, X3D and motion
// capture are Y-up by the conventions of the tools that write them.
constexpr std::array<std::string_view, 21> kYUp = {
    ".gltf", ".glb", ".dae", ".zae", ".obj", ".ply", ".stl", ".ms3d",    ".b3d", ".off", ".raw",
    ".zgl",  ".xgl", ".x",   ".lwo", ".lws", ".lxo", ".irr", ".irrmesh", ".wrl", ".x3d"};

} // namespace

TUpAxis UpAxisOfFormat(const std::filesystem::path& File) {
    std::string Ext = File.extension().string();
    std::transform(Ext.begin(), Ext.end(), Ext.begin(), [](unsigned char C) { return std::tolower(C); });
    return std::find(kYUp.begin(), kYUp.end(), Ext) != kYUp.end() ? TUpAxis::Y : TUpAxis::Z;
}

} // namespace qrnconv
