// SPDX-License-Identifier: MIT
#pragma once
// The demo scene both programs start with: a World body holding a static
// ground box, and a few dozen boxes stacked and scattered above it, each
// shown by a box mesh of its own size, with coloured materials and one
// textured material. Built with the qrn writer; the same every time.

#include "tools/qrnwriter/QrnWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace demoscene {

// The texture image the textured material names, looked for in the current
// directory when the scene loads; written next to the scene file.
inline constexpr const char* kTextureFileName = "qrndemo_crate.png";

// A box mesh centred on the origin with side lengths Size: 24 vertices (four
// per face), six outward normals, four texture coordinates, mode 2, one face
// group of two triangles per face, each naming Material.
qrnwriter::TMeshGroupRecord BoxMesh(const std::string& Name, const qrnwriter::TVec3& Size,
                                    const std::string& Material);

// The whole scene file: "MAL1" (type 2), "MSL1", "PHS1" and "INF1".
qrnwriter::TQrnFile BuildDemoScene();

// A heavy scene for trying the programs under load: the demo's World body and
// ground, and Count unit boxes (1 x 1 x 1, mass 1) above it in layers of up
// to 10 x 10 (fewer for smaller counts), a little apart so that they fall
// and pile up. Box k shows unit box mesh k mod 7: six in the demo's colours
// and one with the textured crate material; with the ground's, eight mesh
// objects in all.
// Count must be at least 0.
qrnwriter::TQrnFile BuildPileScene(int Count);

// The crate texture as PNG file bytes (Size x Size pixels).
std::vector<uint8_t> CrateTexturePng(int Size = 128);

// The texture image written with the scene FileName: kTextureFileName in
// FileName's folder.
std::string TexturePathFor(const std::string& FileName);

// True when FileName is the texture's own name in its folder, so that the
// scene and its texture would be one file.
bool TextureCollides(const std::string& FileName);

// Writes BuildDemoScene() to FileName and the texture next to it. Both are
// written under temporary names beside their targets and moved in place
// once both are written: a failure changes neither, and a symbolic link of
// either name is replaced, never written through. Raises std::runtime_error
// when a file cannot be written or TextureCollides(FileName).
void WriteDemoScene(const std::string& FileName);
// Writes BuildPileScene(Count) to FileName and the texture next to it, as
// WriteDemoScene does.
void WritePileScene(const std::string& FileName, int Count);

} // namespace demoscene
