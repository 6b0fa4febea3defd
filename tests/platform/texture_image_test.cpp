// SPDX-License-Identifier: MIT
// Texture images from files: the decoder picked by the extension, and the
// size limits that refuse a hostile image before its pixels are allocated.
// Files are written into a temporary current directory.

#include "platform/Exceptions.h"
#include "platform/scene/TextureDecoders.h"
#include "platform/scene/TextureImage.h"
#include "tests/support/AllocationProbe.h"
#include "tests/support/ImageFiles.h"
#include "tests/support/TempDir.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

using namespace tumbler;
using namespace testsupport;

namespace {

class TextureImage : public ::testing::Test {
  private:
    TTempDir FDir{"texture_image_test"};
    TCurrentDir FCurrent{FDir.Path()};
};

} // namespace

TEST_F(TextureImage, TheExtensionPicksTheDecoder) {
    const std::vector<uint8_t> RgbPixels = Rgb();
    ASSERT_TRUE(stbi_write_png("a.PNG", kWidth, kHeight, 3, RgbPixels.data(), kWidth * 3));
    ASSERT_TRUE(stbi_write_bmp("b.bmp", kWidth, kHeight, 3, RgbPixels.data()));
    ASSERT_TRUE(stbi_write_tga("c.Tga", kWidth, kHeight, 3, RgbPixels.data()));
    ASSERT_TRUE(stbi_write_jpg("d.jpg", kWidth, kHeight, 3, RgbPixels.data(), 95));
    ASSERT_TRUE(stbi_write_jpg("e.jpeg", kWidth, kHeight, 3, RgbPixels.data(), 95));
    for (const char* Name : {"a.PNG", "b.bmp", "c.Tga"}) {
        const TRGBAImage Image = LoadRGBAImage(Name);
        EXPECT_EQ(Image.Width, kWidth) << Name;
        EXPECT_EQ(Image.Height, kHeight) << Name;
        EXPECT_EQ(Image.Pixels, kPixels) << Name;
    }
    for (const char* Name : {"d.jpg", "e.jpeg"}) { // lossy: the size and a clear red corner
        const TRGBAImage Image = LoadRGBAImage(Name);
        EXPECT_EQ(Image.Width, kWidth) << Name;
        EXPECT_EQ(Image.Height, kHeight) << Name;
        ASSERT_EQ(Image.Pixels.size(), kPixels.size()) << Name;
        EXPECT_GT(Image.Pixels[0], 180) << Name;
        EXPECT_LT(Image.Pixels[1], 90) << Name;
        EXPECT_EQ(Image.Pixels[3], 255) << Name;
    }
    // Bytes of one format under another format's extension are refused, also
    // for TGA, whose files carry no signature.
    std::filesystem::copy_file("a.PNG", "png.bmp");
    std::filesystem::copy_file("a.PNG", "png.tga");
    std::filesystem::copy_file("a.PNG", "png.jpg");
    std::filesystem::copy_file("b.bmp", "bmp.png");
    std::filesystem::copy_file("a.PNG", "png.gif");
    std::filesystem::copy_file("a.PNG", "noextension");
    for (const char* Name : {"png.bmp", "png.tga", "png.jpg", "bmp.png", "png.gif", "noextension"})
        EXPECT_THROW(LoadRGBAImage(Name), EInvalidGraphic) << Name;
}

TEST_F(TextureImage, TheLargestImageDecodesAndOneMorePixelRowIsRefused) {
    WriteRunLengthTga("limit.tga", 4096, 4096);
    WriteRunLengthTga("over.tga", 4096, 4097);
    const TRGBAImage Image = LoadRGBAImage("limit.tga");
    ASSERT_EQ(int64_t{Image.Width} * Image.Height, kMaxTexturePixels);
    EXPECT_EQ(Image.Pixels[0], 120); // stored blue, green, red
    EXPECT_THROW(LoadRGBAImage("over.tga"), EInvalidGraphic);
}

TEST_F(TextureImage, ImagesBeyondTheSizeLimitsAreRefusedBeforeTheirPixels) {
    TPng().Header(5000, 5000).Chunk("IDAT", {0x78, 0x9c}).Chunk("IEND", {}).Write("pixels.png");
    TPng().Header(kMaxTextureSide + 1, 1).Chunk("IDAT", {0x78, 0x9c}).Chunk("IEND", {}).Write("wide.png");
    // A 1 x 1 image whose compressed data claims 2 GiB.
    TPng().Header(1, 1).Chunk("IDAT", {0x78, 0x9c}, 0x7FFFFFF0u).Write("claim.png");
    for (const char* Name : {"pixels.png", "wide.png", "claim.png"}) {
        allocation_probe::Reset();
        EXPECT_THROW(LoadRGBAImage(Name), EInvalidGraphic) << Name;
        EXPECT_LT(allocation_probe::LargestRequest(), size_t{1} << 20) << Name;
    }
    // The decoders' heap refuses such a block outright.
    EXPECT_EQ(texturedecoders::Allocate(texturedecoders::kMaxDecoderBlock + 1), nullptr);
}

namespace {

std::vector<uint8_t> ReadFile(const char* Name) {
    std::vector<uint8_t> Bytes(std::filesystem::file_size(Name));
    FILE* F = std::fopen(Name, "rb");
    EXPECT_EQ(std::fread(Bytes.data(), 1, Bytes.size(), F), Bytes.size());
    std::fclose(F);
    return Bytes;
}

void WriteBytes(const char* Name, const std::vector<uint8_t>& Bytes) {
    FILE* F = std::fopen(Name, "wb");
    std::fwrite(Bytes.data(), 1, Bytes.size(), F);
    std::fclose(F);
}

// Big-endian 16-bit value at At.
void PutBE16(std::vector<uint8_t>& Bytes, size_t At, int Value) {
    Bytes.at(At) = static_cast<uint8_t>(Value >> 8);
    Bytes.at(At + 1) = static_cast<uint8_t>(Value);
}

} // namespace

// A header may claim an image far larger than the rest of the file could
// encode; decoding it would fill millions of pixels from data that ran out.
// Such files are refused before the pixels, while the most compressed real
// images of each kind still decode.
TEST_F(TextureImage, ImagesClaimingMorePixelsThanTheirBytesCanHoldAreRefused) {
    const std::vector<uint8_t> Flat(size_t{2048} * 2048 * 3, 90);
    ASSERT_TRUE(stbi_write_png("flat.png", 2048, 2048, 3, Flat.data(), 2048 * 3));
    ASSERT_TRUE(stbi_write_jpg("flat.jpg", 2048, 2048, 3, Flat.data(), 1));
    WriteRunLengthTga("flat.tga", 4096, 4096);
    for (const char* Name : {"flat.png", "flat.jpg", "flat.tga"})
        EXPECT_NO_THROW(LoadRGBAImage(Name)) << Name;

    const std::vector<uint8_t> RgbPixels = Rgb();
    ASSERT_TRUE(stbi_write_jpg("small.jpg", kWidth, kHeight, 3, RgbPixels.data(), 95));
    ASSERT_TRUE(stbi_write_bmp("small.bmp", kWidth, kHeight, 3, RgbPixels.data()));
    // The JPEG's frame header (after the FFC0 marker: length, precision,
    // height, width) and the BMP's width and height, made 4000 x 4000.
    std::vector<uint8_t> Jpeg = ReadFile("small.jpg");
    for (size_t I = 0; I + 8 < Jpeg.size(); ++I)
        if (Jpeg[I] == 0xFF && Jpeg[I + 1] == 0xC0) {
            PutBE16(Jpeg, I + 5, 4000);
            PutBE16(Jpeg, I + 7, 4000);
            break;
        }
    WriteBytes("claim.jpg", Jpeg);
    std::vector<uint8_t> Bmp = ReadFile("small.bmp");
    Bmp.at(18) = Bmp.at(22) = 0xA0; // 4000 = 0x0FA0, little-endian
    Bmp.at(19) = Bmp.at(23) = 0x0F;
    WriteBytes("claim.bmp", Bmp);
    // Found by fuzzing: 24 bytes of TGA header claiming 2080 x 5122 pixels.
    WriteBytes("claim.tga", {0x00, 0x00, 0x02, 0x51, 0x00, 0x02, 0x02, 0x20, 0x08, 0x02, 0x14,
                             0x02, 0x20, 0x08, 0x02, 0x14, 0x10, 0x86, 0x00, 0x00, 0x00, 0x00});
    TPng().Header(4096, 4096).Chunk("IDAT", {0x78, 0x9c, 0x03, 0x00}).Chunk("IEND", {}).Write("claim.png");
    for (const char* Name : {"claim.jpg", "claim.bmp", "claim.tga", "claim.png"}) {
        allocation_probe::Reset();
        try {
            LoadRGBAImage(Name);
            ADD_FAILURE() << Name << " decoded";
        } catch (const EInvalidGraphic& E) {
            EXPECT_NE(std::string(E.what()).find("image data too short for its size"), std::string::npos)
                << Name << ": " << E.what();
        }
        EXPECT_LT(allocation_probe::LargestRequest(), size_t{1} << 20) << Name;
    }
}

// The JPEG decoder builds a Huffman table from 16 code-length counts without
// checking their sum; a table of more than 256 codes would be written past
// its end. Such a table is refused, also after stray bytes between segments,
// while the same bytes inside another segment's contents are no table.
TEST_F(TextureImage, JpegHuffmanTablesOfMoreThan256CodesAreRefused) {
    const std::vector<uint8_t> RgbPixels = Rgb();
    ASSERT_TRUE(stbi_write_jpg("small.jpg", kWidth, kHeight, 3, RgbPixels.data(), 95));
    const std::vector<uint8_t> Jpeg = ReadFile("small.jpg");
    std::vector<uint8_t> Table = {0xFF, 0xC4, 0x02, 0x13, 0x00}; // 2 + 1 + 16 + 512 bytes
    Table.insert(Table.end(), 16, 0x20);                         // 16 lengths of 32 codes
    Table.insert(Table.end(), 512, 0x01);
    const auto WithAfterStart = [&Jpeg](const std::vector<uint8_t>& Inserted) {
        // Built by appending: GCC 12 reports a false out-of-bounds copy for
        // an insert into a 2-byte vector when optimising.
        std::vector<uint8_t> Out;
        Out.reserve(Jpeg.size() + Inserted.size());
        Out.push_back(Jpeg[0]);
        Out.push_back(Jpeg[1]);
        Out.insert(Out.end(), Inserted.begin(), Inserted.end());
        Out.insert(Out.end(), Jpeg.begin() + 2, Jpeg.end());
        return Out;
    };
    WriteBytes("table.jpg", WithAfterStart(Table));
    std::vector<uint8_t> Stray = {0x00, 0x42};
    Stray.insert(Stray.end(), Table.begin(), Table.end());
    WriteBytes("stray.jpg", WithAfterStart(Stray));
    // An application segment (comment) holding the same bytes.
    std::vector<uint8_t> Comment = {0xFF, 0xFE, 0x02, 0x17}; // 2 + 533 bytes
    Comment.insert(Comment.end(), Table.begin(), Table.end());
    WriteBytes("comment.jpg", WithAfterStart(Comment));

    // The file ends inside the counts: the decoder reads zeros from there on.
    // It also starts with fill bytes before the start marker.
    std::vector<uint8_t> Short = {0xFF, 0xFF, 0xFF, 0xD8, 0xFF, 0xC4, 0x6C, 0x00, 0x00};
    Short.insert(Short.end(), 14, 0xFF);
    WriteBytes("short.jpg", Short);

    for (const char* Name : {"table.jpg", "stray.jpg", "short.jpg"}) {
        try {
            LoadRGBAImage(Name);
            ADD_FAILURE() << Name << " decoded";
        } catch (const EInvalidGraphic& E) {
            EXPECT_NE(std::string(E.what()).find("bad Huffman table"), std::string::npos) << E.what();
        }
    }
    const TRGBAImage Image = LoadRGBAImage("comment.jpg");
    EXPECT_EQ(Image.Width, kWidth);
}

TEST_F(TextureImage, TheCacheDecodesEachFileOnceAndBoundsThePixelsOfALoad) {
    const std::vector<uint8_t> RgbPixels = Rgb();
    for (const char* Name : {"a.png", "b.png", "c.png"})
        ASSERT_TRUE(stbi_write_png(Name, kWidth, kHeight, 3, RgbPixels.data(), kWidth * 3));
    constexpr int64_t kOne = int64_t{kWidth} * kHeight;
    TTextureImageCache Cache(2 * kOne);
    TGLTexture A1, A2, B, C;
    Cache.LoadInto(A1, "a.png");
    Cache.LoadInto(A2, "a.png");
    EXPECT_EQ(Cache.PixelsDecoded(), kOne);
    EXPECT_TRUE(A1.ImageRGBA.SharesWith(A2.ImageRGBA));
    EXPECT_EQ(A2.ImageRGBA, kPixels);
    EXPECT_EQ(A2.ImageFileName, "a.png");
    EXPECT_EQ(A2.ImageWidth, kWidth);
    Cache.LoadInto(B, "b.png");
    EXPECT_FALSE(B.ImageRGBA.SharesWith(A1.ImageRGBA));
    EXPECT_EQ(Cache.PixelsDecoded(), 2 * kOne);
    // A third image would pass the bound: refused, the texture untouched;
    // the images already decoded are still served.
    C.ImageFileName = "kept";
    EXPECT_THROW(Cache.LoadInto(C, "c.png"), EInvalidGraphic);
    EXPECT_EQ(C.ImageFileName, "kept");
    EXPECT_TRUE(C.ImageRGBA.empty());
    Cache.LoadInto(C, "b.png");
    EXPECT_TRUE(C.ImageRGBA.SharesWith(B.ImageRGBA));
}

TEST_F(TextureImage, JpegScansAreBoundedByTheFilesBytes) {
    // An encoder's few scans decode; so do 256 scans over a small image.
    qrnwriter::WriteFile("ten.jpg", ProgressiveJpeg(64, 64, 10));
    qrnwriter::WriteFile("many.jpg", ProgressiveJpeg(16, 16, 256));
    for (const char* Name : {"ten.jpg", "many.jpg"}) {
        const TRGBAImage Image = LoadRGBAImage(Name);
        EXPECT_GT(Image.Width, 0) << Name;
    }
    // One scan more is refused; so are scans over a large image that visit
    // far more blocks than the file has bytes (2 KiB, so the pixels pass the
    // bytes-per-pixel rule).
    qrnwriter::WriteFile("toomany.jpg", ProgressiveJpeg(16, 16, 257));
    qrnwriter::WriteFile("costly.jpg", ProgressiveJpeg(1024, 1024, 200));
    for (const auto& [Name, Reason] : {std::pair{"toomany.jpg", "more than 256 scans"},
                                       std::pair{"costly.jpg", "scans too many for the file's size"}}) {
        try {
            LoadRGBAImage(Name);
            ADD_FAILURE() << Name << " decoded";
        } catch (const EInvalidGraphic& E) {
            EXPECT_NE(std::string(E.what()).find(Reason), std::string::npos) << E.what();
        }
    }
}

TEST_F(TextureImage, TheCacheKnowsAFileByItselfNotByItsName) {
    const std::vector<uint8_t> RgbPixels = Rgb();
    std::filesystem::create_directory("sub");
    ASSERT_TRUE(stbi_write_png("sub/a.png", kWidth, kHeight, 3, RgbPixels.data(), kWidth * 3));
    std::filesystem::create_symlink("sub/a.png", "link.png");
    std::filesystem::copy_file("sub/a.png", "copy.png");
    std::filesystem::create_hard_link("sub/a.png", "same.jpg");
    TTextureImageCache Cache;
    TGLTexture First;
    Cache.LoadInto(First, "sub/a.png");
    for (const char* Name : {"./sub/a.png", "sub//a.png", "sub/../sub/a.png", "link.png"}) {
        TGLTexture Again;
        Cache.LoadInto(Again, Name);
        EXPECT_TRUE(Again.ImageRGBA.SharesWith(First.ImageRGBA)) << Name;
        EXPECT_EQ(Again.ImageFileName, Name); // the name as the file stores it
    }
    EXPECT_EQ(Cache.PixelsDecoded(), int64_t{kWidth} * kHeight);
    // Another file of the same bytes is another image; the same file named
    // with another extension goes to that extension's decoder.
    TGLTexture Copy;
    Cache.LoadInto(Copy, "copy.png");
    EXPECT_FALSE(Copy.ImageRGBA.SharesWith(First.ImageRGBA));
    TGLTexture AsJpeg;
    EXPECT_THROW(Cache.LoadInto(AsJpeg, "same.jpg"), EInvalidGraphic);
}
