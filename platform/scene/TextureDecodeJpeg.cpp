// The JPEG decoder of texture images.

#define STBI_ONLY_JPEG
#include "platform/scene/StbImageDecoder.inc"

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

// Walks the segments as the decoder meets them: a segment's length carries
// the walk over its contents; other bytes are passed over looking for the
// next marker, as the decoder passes over stray bytes between segments and
// over coded data (where 0xFF is followed by 0x00, or starts a restart
// marker), up to the end of the image. True when every Huffman table segment
// fits.
bool HuffmanTablesFit(TStream& Stream) {
    Stream.SetPosition(0);
    TByteSource Bytes(Stream);
    // The start of the image: 0xFF, any number of fill bytes 0xFF, 0xD8.
    if (Bytes.Next() != 0xFF) return true; // no JPEG: the decoder refuses it
    int Start = Bytes.Next();
    while (Start == 0xFF)
        Start = Bytes.Next();
    if (Start != 0xD8) return true;
    for (int Byte = Bytes.Next(); Byte >= 0;) {
        if (Byte != 0xFF) {
            Byte = Bytes.Next();
            continue;
        }
        int Marker = Bytes.Next();
        while (Marker == 0xFF)
            Marker = Bytes.Next();
        if (Marker < 0 || Marker == 0xD9) return true;              // end of the data or of the image
        if (Marker == 0x00 || (Marker >= 0xD0 && Marker <= 0xD7)) { // data, or a restart marker
            Byte = Bytes.Next();
            continue;
        }
        if (Marker == 0xC4) {
            if (!HuffmanSegmentFits(Bytes)) return false;
        } else {
            const int High = Bytes.Next(), Low = Bytes.Next();
            if (High < 0 || Low < 0) return true;
            for (int Left = High * 256 + Low - 2; Left > 0; --Left)
                if (Bytes.Next() < 0) return true;
        }
        Byte = Bytes.Next();
    }
    return true;
}

} // namespace

bool DecodeJpeg(TStream& Stream, TRGBAImage& Image, std::string& Error) {
    if (!HuffmanTablesFit(Stream)) {
        Error = "bad Huffman table";
        return false;
    }
    return DecodeWithStb(Stream, Image, Error, kMaxPixelsPerByte);
}

} // namespace tumbler::texturedecoders
