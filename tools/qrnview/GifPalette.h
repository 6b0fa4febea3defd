// SPDX-License-Identifier: MIT
#pragma once
// The palette a recorded GIF is drawn with. GIF pictures hold at most 256
// colours; a rendered scene holds thousands (lighting shades every face).
// The palette is cut from the colours of one picture (the first frame of a
// recording), and every later picture is mapped to its nearest colours
// through a table of 32,768 entries (five bits a channel), so mapping a
// pixel costs one look-up.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qrnview {

class TGifPalette {
  public:
    // The last entry is kept fully transparent: the GIF encoder marks pixels
    // unchanged from the previous picture with it, which keeps files small.
    static constexpr int kColours = 255;
    static constexpr int kTransparentIndex = 255;

    // Median cut of the colours of Width x Height RGBA pixels (alpha
    // ignored), rows Stride bytes apart: the colour cube is split at the
    // median of its longest side, box after box, until there are kColours
    // boxes or no box holds two colours; each entry is the mean of its box's
    // pixels. Colours are told apart at five bits a channel: a picture
    // whose colours differ there, and number at most kColours, gets each of
    // them exactly.
    TGifPalette(const uint8_t* Pixels, int Width, int Height, ptrdiff_t Stride);

    // The entries as 0xAARRGGBB words in native byte order (FFmpeg's palette
    // layout); unused entries are opaque black.
    const std::array<uint32_t, 256>& Entries() const { return FEntries; }
    // The entry nearest to R, G, B (among the opaque ones).
    uint8_t IndexOf(uint8_t R, uint8_t G, uint8_t B) const {
        return FLookup[(static_cast<size_t>(R >> 3) << 10) | (static_cast<size_t>(G >> 3) << 5) |
                       static_cast<size_t>(B >> 3)];
    }
    int Used() const { return FUsed; }

  private:
    std::array<uint32_t, 256> FEntries{};
    std::vector<uint8_t> FLookup; // 32 x 32 x 32 cells, red major
    int FUsed = 0;
};

} // namespace qrnview
