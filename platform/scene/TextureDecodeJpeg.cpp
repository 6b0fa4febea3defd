// SPDX-License-Identifier: MIT
// The JPEG decoder of texture images.

#define STBI_ONLY_JPEG
#include "platform/scene/StbImageDecoder.inc"

#include <algorithm>
#include <utility>
#include <vector>

namespace tumbler::texturedecoders {

namespace {

// Every 8 x 8 block of the first scan costs at least one bit of Huffman code.
constexpr int64_t kMaxPixelsPerByte = 512;

// Bytes of a stream, one at a time through a small window.
class TByteSource {
  public:
    explicit TByteSource(TStream& Stream) : FStream(Stream) {}
    // The next byte, or -1 at the end of the stream.
    int Next() {
        if (FAt == FEnd) {
            FAt = 0;
            FEnd = FStream.Read(FWindow, sizeof FWindow);
            if (FEnd <= 0) {
                FEnd = 0;
                return -1;
            }
        }
        return FWindow[FAt++];
    }

  private:
    TStream& FStream;
    uint8_t FWindow[4096];
    int64_t FAt = 0, FEnd = 0;
};

// A Huffman table segment (DHT) whose tables each hold at most 256 codes.
// The decoder builds a table from the 16 code-length counts without checking
// their sum, and more than 256 codes would be written past the table. The
// decoder reads zeros past the end of the data, and so does this check.
bool HuffmanSegmentFits(TByteSource& Bytes) {
    bool Ended = false;
    const auto Get = [&Bytes, &Ended] {
        const int Byte = Bytes.Next();
        if (Byte >= 0) return Byte;
        Ended = true;
        return 0;
    };
    const int High = Get();
    for (int Left = High * 256 + Get() - 2; Left > 0 && !Ended;) {
        Get(); // table class and number
        int Codes = 0;
        for (int Length = 0; Length < 16; ++Length)
            Codes += Get();
        if (Codes > 256) return false;
        for (int I = 0; I < Codes && !Ended; ++I)
            Get();
        Left -= 17 + Codes;
    }
    return true;
}

// The most scans a JPEG texture may hold. An encoder's progressive script
// has about ten; every scan costs the decoder a pass over the blocks of its
// components, however few bytes it holds.
constexpr int64_t kMaxScans = 256;

// The most block visits of all scans together per byte of the file. One pass
// over all blocks costs at least one bit a block in any real image (the first
// DC scan), so an encoder's usual ten scans over its densest image make about
// 24 visits a byte; a file of many near-empty scans makes thousands.
constexpr int64_t kMaxBlockVisitsPerByte = 128;

// What the segment walk found.
struct TJpegSurvey {
    bool HuffmanTablesFit = true;
    int64_t Scans = 0;
    int64_t BlockVisits = 0; // blocks the scans ask the decoder to visit, at most
};

// The frame of the first start-of-frame segment the decoder accepts
// (baseline, extended or progressive Huffman coding).
struct TJpegFrame {
    bool Seen = false;
    int64_t Mcus = 0;                       // minimum coded units of the image
    std::vector<std::pair<int, int>> Units; // component ID, blocks per unit (h x v)
};

bool IsFrameMarker(int Marker) {
    return Marker == 0xC0 || Marker == 0xC1 || Marker == 0xC2;
}

void ReadFrame(const std::vector<uint8_t>& Segment, TJpegFrame& Frame) {
    // Precision, height (2), width (2), component count, then 3 bytes a component.
    if (Segment.size() < 6) return;
    const int64_t Height = Segment[1] * 256 + Segment[2], Width = Segment[3] * 256 + Segment[4];
    const size_t Components = Segment[5];
    if (Segment.size() < 6 + 3 * Components) return;
    int MaxH = 1, MaxV = 1;
    for (size_t C = 0; C < Components; ++C) {
        const int Sampling = Segment[6 + 3 * C + 1];
        MaxH = std::max(MaxH, Sampling >> 4);
        MaxV = std::max(MaxV, Sampling & 15);
        Frame.Units.emplace_back(Segment[6 + 3 * C], std::max(Sampling >> 4, 1) * std::max(Sampling & 15, 1));
    }
    Frame.Mcus = ((Width + 8 * MaxH - 1) / (8 * MaxH)) * ((Height + 8 * MaxV - 1) / (8 * MaxV));
    Frame.Seen = true;
}

// A scan over the components it names visits, at most, their blocks in every
// unit of the image (a scan of one component visits exactly its own blocks,
// which the units' padding can only outnumber).
int64_t ScanBlocks(const std::vector<uint8_t>& Segment, const TJpegFrame& Frame) {
    if (!Frame.Seen || Segment.empty()) return 0;
    const size_t Components = Segment[0];
    int64_t PerUnit = 0;
    for (size_t C = 0; C < Components && 1 + 2 * C < Segment.size(); ++C)
        for (const auto& [ID, Blocks] : Frame.Units)
            if (ID == Segment[1 + 2 * C]) {
                PerUnit += Blocks;
                break;
            }
    return PerUnit * Frame.Mcus;
}

// Walks the segments as the decoder meets them: a segment's length carries
// the walk over its contents; other bytes are passed over looking for the
// next marker, as the decoder passes over stray bytes between segments and
// over coded data (where 0xFF is followed by 0x00, or starts a restart
// marker), up to the end of the image. Checks every Huffman table segment
// and counts the scans and the blocks they visit.
TJpegSurvey Survey(TStream& Stream) {
    TJpegSurvey Out;
    Stream.SetPosition(0);
    TByteSource Bytes(Stream);
    // The start of the image: 0xFF, any number of fill bytes 0xFF, 0xD8.
    if (Bytes.Next() != 0xFF) return Out; // no JPEG: the decoder refuses it
    int Start = Bytes.Next();
    while (Start == 0xFF)
        Start = Bytes.Next();
    if (Start != 0xD8) return Out;
    TJpegFrame Frame;
    std::vector<uint8_t> Segment;
    for (int Byte = Bytes.Next(); Byte >= 0;) {
        if (Byte != 0xFF) {
            Byte = Bytes.Next();
            continue;
        }
        int Marker = Bytes.Next();
        while (Marker == 0xFF)
            Marker = Bytes.Next();
        if (Marker < 0 || Marker == 0xD9) return Out;               // end of the data or of the image
        if (Marker == 0x00 || (Marker >= 0xD0 && Marker <= 0xD7)) { // data, or a restart marker
            Byte = Bytes.Next();
            continue;
        }
        if (Marker == 0xC4) {
            if (!HuffmanSegmentFits(Bytes)) {
                Out.HuffmanTablesFit = false;
                return Out;
            }
        } else {
            const int High = Bytes.Next(), Low = Bytes.Next();
            if (High < 0 || Low < 0) return Out;
            const bool Keep = Marker == 0xDA || (IsFrameMarker(Marker) && !Frame.Seen);
            Segment.clear();
            for (int Left = High * 256 + Low - 2; Left > 0; --Left) {
                const int Next = Bytes.Next();
                if (Next < 0) return Out;
                if (Keep) Segment.push_back(static_cast<uint8_t>(Next));
            }
            if (Marker == 0xDA) {
                ++Out.Scans;
                Out.BlockVisits += ScanBlocks(Segment, Frame);
            } else if (Keep) {
                ReadFrame(Segment, Frame);
            }
        }
        Byte = Bytes.Next();
    }
    return Out;
}

} // namespace

bool DecodeJpeg(TStream& Stream, TRGBAImage& Image, std::string& Error) {
    const TJpegSurvey Found = Survey(Stream);
    if (!Found.HuffmanTablesFit) {
        Error = "bad Huffman table";
        return false;
    }
    // The decoder's time is that of its scans: refused before it starts, so
    // that decoding stays linear in the file's size.
    const auto ScansFit = [&Found, &Stream](std::string& Reason) {
        if (Found.Scans > kMaxScans) {
            Reason = "more than " + std::to_string(kMaxScans) + " scans";
            return false;
        }
        if (Found.BlockVisits > kMaxBlockVisitsPerByte * Stream.GetSize()) {
            Reason = "scans too many for the file's size (" + std::to_string(Found.Scans) + " scans, " +
                     std::to_string(Found.BlockVisits) + " block visits in " +
                     std::to_string(Stream.GetSize()) + " bytes)";
            return false;
        }
        return true;
    };
    return DecodeWithStb(Stream, Image, Error, kMaxPixelsPerByte, ScansFit);
}

} // namespace tumbler::texturedecoders
