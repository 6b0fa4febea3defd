#pragma once
// Image files for texture tests: a small image of distinct pixels, hand-made
// PNG files (to claim sizes no writer would) and run-length TGA files (large
// images in small files).

#include "tools/qrnwriter/QrnWriter.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// A 3 x 2 image, top row first, every pixel distinct; opaque, so formats
// without alpha give it back unchanged.
inline const std::vector<uint8_t> kPixels = {
    255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255,
};
inline constexpr int kWidth = 3, kHeight = 2;

// The same pixels without alpha, for the writers.
inline std::vector<uint8_t> Rgb() {
    std::vector<uint8_t> Out;
    for (size_t I = 0; I < kPixels.size(); I += 4)
        Out.insert(Out.end(), &kPixels[I], &kPixels[I] + 3);
    return Out;
}

// Hand-made PNG files: the signature and chunks with their CRCs.
class TPng {
  public:
    TPng() { FBytes.Raw("\x89PNG\r\n\x1a\n", 8); }
    TPng& Header(uint32_t Width, uint32_t Height) {
        qrnwriter::TBytes Data;
        Data.U32(__builtin_bswap32(Width)).U32(__builtin_bswap32(Height)).U8(8).U8(6).U8(0).U8(0).U8(0);
        return Chunk("IHDR", Data.Data);
    }
    // A chunk whose stored length is Length, followed by Data.
    TPng& Chunk(const char* Type, const qrnwriter::TByteVector& Data,
                std::optional<uint32_t> Length = std::nullopt) {
        FBytes.U32(__builtin_bswap32(Length.value_or(static_cast<uint32_t>(Data.size()))));
        qrnwriter::TBytes Body;
        Body.Raw(Type, 4).Raw(Data);
        FBytes.Raw(Body.Data).U32(__builtin_bswap32(Crc32(Body.Data)));
        return *this;
    }
    void Write(const std::string& Name) const { qrnwriter::WriteFile(Name, FBytes.Data); }

  private:
    static uint32_t Crc32(const qrnwriter::TByteVector& Bytes) {
        uint32_t C = 0xFFFFFFFFu;
        for (uint8_t B : Bytes) {
            C ^= B;
            for (int K = 0; K < 8; ++K)
                C = (C >> 1) ^ (0xEDB88320u & (0u - (C & 1u)));
        }
        return ~C;
    }
    qrnwriter::TBytes FBytes;
};

// A run-length coded 24-bit TGA of one colour: a few bytes per 128 pixels,
// so a large image is a small file that decodes.
inline void WriteRunLengthTga(const std::string& Name, int Width, int Height) {
    qrnwriter::TBytes B;
    B.U8(0).U8(0).U8(10).Raw(qrnwriter::TByteVector(5, 0)).U16(0).U16(0);
    B.U16(static_cast<uint16_t>(Width)).U16(static_cast<uint16_t>(Height)).U8(24).U8(0);
    for (int64_t Left = int64_t{Width} * Height; Left > 0; Left -= 128)
        B.U8(static_cast<uint8_t>(0x80 | (std::min<int64_t>(Left, 128) - 1))).U8(40).U8(80).U8(120);
    qrnwriter::WriteFile(Name, B.Data);
}

} // namespace testsupport
