// SPDX-License-Identifier: MIT
// Writes the seed corpus of the fuzz targets with the qrn writer: one file
// per chunk kind, the demo scene, skinned samples with animations, and
// small images of each texture format.
//
//   fuzz_make_seeds DIR   writes DIR/loader, DIR/texture, DIR/startup (the
//   start-up targets of both engines share it)

#include "tools/demoscene/DemoScene.h"
#include "tools/qrnwriter/QrnWriter.h"

#include <filesystem>
#include <iostream>
#include <string>

using namespace qrnwriter;

namespace {

// Builds one mesh group: a unit square of four vertices drawn as two triangles (corners 0,1,2 and
// 0,2,3), with one normal shared by all six corners and three texture coordinates. With a
// BoneCount above zero, each vertex also gets a bone index: the first two get bone 0 and the last
// two get bone 1, the two bones Skeleton defines.
TMeshGroupRecord Box(const std::string& Name, int32_t BoneCount) {
    TMeshGroupRecord M;
    M.MeshName = Name;
    M.BoneCount = BoneCount;
    M.Vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    M.Normals = {{0, 0, 1}};
    M.TexCoords = {{0, 0}, {1, 0}, {1, 1}};
    if (BoneCount > 0) M.BoneIndices = {0, 0, 1, 1};
    TFaceGroupRecord G;
    G.GroupName = "sides";
    G.MaterialName = "metal";
    G.VertexIndices = {0, 1, 2, 0, 2, 3};
    G.NormalIndices = {0, 0, 0, 0, 0, 0};
    G.TexCoordIndices = {0, 1, 2, 0, 2, 1};
    M.FaceGroups = {G};
    return M;
}

TPhysicsChunk Physics() {
    TPhysicsChunk P;
    P.BodyNames = "World\r\nBox1\r\nBox2";
    P.GeomNames = "floor\r\nbox1\r\nbox2";
    P.MeshLinks = {0, 0, 0};
    P.Bodies.resize(3);
    P.Bodies[1].Position = {0, 0, 2};
    P.Bodies[2].Position = {0.2f, 0, 4};
    for (int I = 0; I < 3; ++I) {
        TGeomRecord G;
        G.BodyIndex = I;
        G.MeshLinkFirst = I;
        G.MeshLinkCount = 1;
        P.Geoms.push_back(G);
    }
    P.Joints.resize(1);
    return P;
}

// Three entries of the given material type, with the name "metal" used twice and one entry with an
// empty texture name. main writes one file for each type from 0 to 3.
TMaterialChunk Materials(uint8_t Type) {
    TMaterialChunk M;
    M.MaterialType = Type;
    M.Entries = {{"metal", "crate.png:detail", {}}, {"wood", "", {}}, {"metal", "none.tga", {}}};
    return M;
}

// Bone 0 is the root, with parent -1, and bone 1 hangs from it.
TSkeletonChunk Skeleton() {
    TSkeletonChunk S;
    S.Bones = {{0, -1, "root"}, {1, 0, "arm"}};
    return S;
}

TAnimationRecord Animation(int32_t Frames) {
    TAnimationRecord A;
    A.FrameCount = Frames;
    A.Name = "wave";
    // Two keys per frame, one per bone of Skeleton. The z rotation grows by 0.1 per key, so two
    // frames give keys 0, 0.1, 0.2 and 0.3.
    A.Keys.resize(static_cast<size_t>(Frames) * 2);
    for (size_t I = 0; I < A.Keys.size(); ++I)
        A.Keys[I].Rotation = {0, 0, 0.1f * static_cast<float>(I)};
    return A;
}

TByteVector File(std::vector<TChunk> Chunks) {
    TQrnFile F;
    F.Chunks = std::move(Chunks);
    return F.Build();
}

} // namespace

int main(int Argc, char** Argv) {
    if (Argc != 2) {
        std::cerr << "usage: fuzz_make_seeds DIR\n";
        return 2;
    }
    const std::filesystem::path Dir = Argv[1];
    for (const char* Sub : {"loader", "texture", "startup"})
        std::filesystem::create_directories(Dir / Sub);
    // The loader and start-up targets both take qrn bytes, so each qrn seed goes into both
    // folders.
    const auto Qrn = [&](const std::string& Name, const TByteVector& Bytes) {
        WriteFile((Dir / "loader" / Name).string(), Bytes);
        WriteFile((Dir / "startup" / Name).string(), Bytes);
    };
    Qrn("info.qrn", File({InfoChunk("made by the seed writer")}));
    Qrn("physics.qrn", File({Physics().Chunk()}));
    Qrn("mesh.qrn", File({MeshChunk({Box("a", 0), Box("b", 0)})}));
    for (uint8_t Type = 0; Type <= 3; ++Type)
        Qrn("material" + std::to_string(Type) + ".qrn", File({Materials(Type).Chunk()}));
    Qrn("scene.qrn",
        File({Materials(2).Chunk(), MeshChunk({Box("box", 0)}), Physics().Chunk(), InfoChunk("x")}));
    // The skeleton chunk comes before the mesh chunk, because the loader reads a skeleton only
    // before the first mesh chunk and then reads the later groups as skinned.
    Qrn("skinned.qrn", File({Skeleton().Chunk(), MeshChunk({Box("skin", 2)}),
                             AnimationChunk({Animation(2), Animation(1)})}));
    Qrn("skinned_physics.qrn", File({Skeleton().Chunk(), MeshChunk({Box("skin", 2), Box("plain", 2)}),
                                     AnimationChunk({Animation(3)}), Physics().Chunk()}));
    // A chunk with a tag no reader knows, followed by an info chunk. The walk must skip the first
    // chunk by its size and still reach the second.
    Qrn("unknown.qrn", File({{"XYZ1", 0, {1, 2, 3}, std::nullopt}, InfoChunk("after")}));
    Qrn("demo.qrn", demoscene::BuildDemoScene().Build());

    // Images: the first byte picks the decoder (0 PNG, 1 JPEG, 2 BMP, 3 TGA).
    TByteVector Png = demoscene::CrateTexturePng(8);
    // Leading byte 0 selects the PNG decoder.
    Png.insert(Png.begin(), 0);
    WriteFile((Dir / "texture" / "crate.png.img").string(), Png);
    // An 2 x 2, 24-bit BMP and an uncompressed 2 x 2 TGA.
    TBytes Bmp;
    // Selector 2, then a 14-byte file header and a 40-byte info header: 2 x 2 pixels, one plane,
    // 24 bits, no compression. The pixel data starts at 54, and the file totals 70 bytes, which is
    // 54 plus 16 pixel bytes.
    Bmp.U8(2)
        .Text("BM")
        .U32(70)
        .U32(0)
        .U32(54)
        .U32(40)
        .I32(2)
        .I32(2)
        .U16(1)
        .U16(24)
        .U32(0)
        .U32(16)
        .I32(0)
        .I32(0)
        .U32(0)
        .U32(0);
    // Each row holds two 3-byte pixels and two padding bytes, which brings the row to 8 bytes.
    for (int I = 0; I < 2; ++I)
        Bmp.Raw(TByteVector{0, 0, 255, 0, 255, 0, 0, 0});
    WriteFile((Dir / "texture" / "small.bmp.img").string(), Bmp.Data);
    TBytes Tga;
    // Selector 3, then an 18-byte header: no ID field, no colour map, image type 2 (uncompressed
    // true-colour), 2 x 2 pixels, 32 bits per pixel, and a descriptor of 8 alpha bits.
    Tga.U8(3).U8(0).U8(0).U8(2).U16(0).U16(0).U8(0).U16(0).U16(0).U16(2).U16(2).U8(32).U8(8);
    for (int I = 0; I < 4; ++I)
        Tga.Raw(TByteVector{10, 20, 30, 255});
    WriteFile((Dir / "texture" / "small.tga.img").string(), Tga.Data);
    return 0;
}
