// SPDX-License-Identifier: MIT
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

// A grey progressive JPEG of Scans scans whose coded data is empty: a DC scan
// and then AC scans, each of which still makes the decoder visit every block
// of the image. Few bytes a scan, so a large image with many scans is a small
// file that costs the decoder scans x blocks.
inline qrnwriter::TByteVector ProgressiveJpeg(int Width, int Height, int Scans) {
    qrnwriter::TBytes B;
    const auto Marker = [&B](uint8_t Code, uint16_t Length) {
        B.U8(0xFF).U8(Code).U8(static_cast<uint8_t>(Length >> 8)).U8(static_cast<uint8_t>(Length & 0xFF));
    };
    B.U8(0xFF).U8(0xD8);
    Marker(0xDB, 67); // one quantisation table of ones
    B.U8(0).Raw(qrnwriter::TByteVector(64, 1));
    Marker(0xC2, 11); // progressive frame, one component sampled 1 x 1
    B.U8(8).U8(static_cast<uint8_t>(Height >> 8)).U8(static_cast<uint8_t>(Height & 0xFF));
    B.U8(static_cast<uint8_t>(Width >> 8)).U8(static_cast<uint8_t>(Width & 0xFF)).U8(1).U8(1).U8(0x11).U8(0);
    Marker(0xC4, 2 + 2 * 18); // DC and AC tables: one one-bit code for symbol 0
    for (uint8_t Class : {0x00, 0x10}) {
        B.U8(Class).U8(1).Raw(qrnwriter::TByteVector(15, 0)).U8(0);
    }
    for (int S = 0; S < Scans; ++S) {
        Marker(0xDA, 8);
        B.U8(1).U8(1).U8(0x00).U8(S == 0 ? 0 : 1).U8(S == 0 ? 0 : 63).U8(0);
    }
    B.U8(0xFF).U8(0xD9);
    return B.Data;
}

} // namespace testsupport
