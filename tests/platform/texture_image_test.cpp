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

#include <filesystem>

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
