// SPDX-License-Identifier: MIT
#include "tools/qrnview/VideoEncoder.h"

#include "tools/cli/OutputFile.h"
#include "tools/qrnview/GifPalette.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace qrnview {

namespace {

std::string Lower(std::string S) {
    // The unsigned char parameter keeps std::tolower defined for bytes above 127. Lowering lets
    // ".MP4" match ".mp4".
    std::transform(S.begin(), S.end(), S.begin(), [](unsigned char C) { return std::tolower(C); });
    return S;
}

// Turns a negative FFmpeg result code into its message text for the user-facing errors below.
std::string AvError(int Code) {
    char Text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(Code, Text, sizeof Text);
    return Text;
}

struct TFormatCloser {
    void operator()(AVFormatContext* C) const {
        // Finish closes pb itself with avio_closep, which nulls it, so this deleter closes the I/O
        // handle only when the file was not finished.
        if (C->pb) avio_closep(&C->pb);
        avformat_free_context(C);
    }
};
struct TCodecFree {
    // FFmpeg's free functions take the address of the pointer and null it. Each deleter passes the
    // address of its own parameter copy.
    void operator()(AVCodecContext* C) const { avcodec_free_context(&C); }
};
struct TFrameFree {
    void operator()(AVFrame* F) const { av_frame_free(&F); }
};
struct TPacketFree {
    void operator()(AVPacket* P) const { av_packet_free(&P); }
};
struct TScalerFree {
    void operator()(SwsContext* S) const { sws_freeContext(S); }
};
struct TDictionaryFree {
    void operator()(AVDictionary* D) const { av_dict_free(&D); }
};

const AVCodec* FindEncoder(const char* Name) {
    // GIF is looked up by codec id, and every other encoder by its name.
    return std::string(Name) == "gif" ? avcodec_find_encoder(AV_CODEC_ID_GIF)
                                      : avcodec_find_encoder_by_name(Name);
}

} // namespace

std::optional<TVideoContainer> ContainerOf(const std::string& FileName) {
    // path::extension takes the part from the last dot, so "clip.tar.GIF" gives ".gif". A name
    // without a dot gives an empty string, which matches none of the cases below.
    const std::string Extension = Lower(std::filesystem::path(FileName).extension().string());
    if (Extension == ".mp4") return TVideoContainer::Mp4;
    if (Extension == ".webm") return TVideoContainer::WebM;
    if (Extension == ".gif") return TVideoContainer::Gif;
    return std::nullopt;
}

const char* EncoderName(TVideoContainer Container) {
    switch (Container) {
    case TVideoContainer::Mp4:
        return "libx264";
    case TVideoContainer::WebM:
        return "libvpx-vp9";
    case TVideoContainer::Gif:
        // GIF falls through to the return after the switch, which also answers for any value
        // outside the enum.
        break;
    }
    return "gif";
}

const char* MuxerName(TVideoContainer Container) {
    switch (Container) {
    case TVideoContainer::Mp4:
        return "mp4";
    case TVideoContainer::WebM:
        return "webm";
    case TVideoContainer::Gif:
        break;
    }
    return "gif";
}

bool NeedsEvenSize(TVideoContainer Container) {
    return Container != TVideoContainer::Gif;
}

std::string MissingEncoder(const char* Encoder, const char* Muxer) {
    // The encoder is checked before the muxer, so the message names the first missing piece.
    if (!FindEncoder(Encoder))
        return std::string("this FFmpeg has no ") + Encoder +
               " encoder (install the libavcodec that has it, "
               "or record to another container)";
    if (!av_guess_format(Muxer, nullptr, nullptr))
        return std::string("this FFmpeg cannot write ") + Muxer + " files";
    return {};
}

std::string MissingEncoder(TVideoContainer Container) {
    return MissingEncoder(EncoderName(Container), MuxerName(Container));
}

void QuietVideoLibraries() {
    // The level applies to the whole process, to every FFmpeg library linked in.
    av_log_set_level(AV_LOG_FATAL);
}

// TState owns all the FFmpeg objects. Members are destroyed in reverse order, so the palette,
// scaler, packet, frame, codec and format context all go before Output.
struct TVideoEncoder::TState {
    TVideoContainer Container = TVideoContainer::Mp4;
    int Width = 0, Height = 0;
    std::string FileName;
    std::optional<cli::TOutputFile> Output; // declared before Format: closed after it
    std::unique_ptr<AVFormatContext, TFormatCloser> Format;
    std::unique_ptr<AVCodecContext, TCodecFree> Codec;
    std::unique_ptr<AVFrame, TFrameFree> Frame;
    std::unique_ptr<AVPacket, TPacketFree> Packet;
    std::unique_ptr<SwsContext, TScalerFree> Scaler;
    std::unique_ptr<TGifPalette> Palette;
    AVStream* Stream = nullptr;
    // The number of pictures encoded so far, which is also the next picture's pts.
    long long Frames = 0;

    // Sends Picture (nullptr drains) and writes every packet that comes out.
    void Encode(AVFrame* Picture) {
        // A null Picture puts the encoder into draining. The loop below then reads packets until
        // AVERROR_EOF. During normal sends, AVERROR(EAGAIN) means the encoder wants more input
        // before it has another packet.
        int Code = avcodec_send_frame(Codec.get(), Picture);
        if (Code < 0)
            throw EVideoError("the " + std::string(Codec->codec->name) + " encoder failed: " + AvError(Code));
        for (;;) {
            Code = avcodec_receive_packet(Codec.get(), Packet.get());
            if (Code == AVERROR(EAGAIN) || Code == AVERROR_EOF) return;
            if (Code < 0)
                throw EVideoError("the " + std::string(Codec->codec->name) +
                                  " encoder failed: " + AvError(Code));
            // Every picture lasts one frame, the last one too (the GIF and
            // MP4 muxers take its length from here).
            if (Packet->duration == 0) Packet->duration = 1;
            // Packets come out in the codec's 1/Fps time base. The stream's time base is what
            // avformat_write_header left it as, so timestamps and durations are converted before
            // writing.
            av_packet_rescale_ts(Packet.get(), Codec->time_base, Stream->time_base);
            Packet->stream_index = Stream->index;
            // av_interleaved_write_frame takes over the packet's data and leaves Packet blank, so
            // the same packet is reused on the next pass.
            Code = av_interleaved_write_frame(Format.get(), Packet.get());
            if (Code < 0) throw EVideoError("could not write " + FileName + ": " + AvError(Code));
        }
    }
};

// All settings are validated before anything is allocated. Whatever a later step allocates before
// throwing is freed by F's smart pointers.
TVideoEncoder::TVideoEncoder(const TVideoSettings& Settings) : F(std::make_unique<TState>()) {
    const auto Container = ContainerOf(Settings.FileName);
    if (!Container)
        throw EVideoError("cannot tell the video format of " + Settings.FileName +
                          " (its name must end in .mp4, .webm or .gif)");
    F->Container = *Container;
    if (Settings.Width < 1 || Settings.Height < 1 || Settings.Width > 8192 || Settings.Height > 8192)
        throw EVideoError("a video is 1 to 8192 pixels wide and high");
    // For example, 641 x 480 is refused for MP4 and WebM but accepted for a GIF.
    if (NeedsEvenSize(*Container) && (Settings.Width % 2 != 0 || Settings.Height % 2 != 0))
        throw EVideoError(std::string("an ") + MuxerName(*Container) +
                          " video needs an even width and height");
    if (Settings.Fps < 1 || Settings.Fps > 1000) throw EVideoError("a video has 1 to 1000 frames per second");
    // EMissingEncoder is thrown before any context exists, so the caller can tell a missing
    // library apart from bad settings.
    if (const std::string Missing = MissingEncoder(*Container); !Missing.empty())
        throw EMissingEncoder(Missing);
    F->Width = Settings.Width;
    F->Height = Settings.Height;
    F->FileName = Settings.FileName;

    const AVCodec* Encoder = FindEncoder(EncoderName(*Container));
    F->Codec.reset(avcodec_alloc_context3(Encoder));
    F->Frame.reset(av_frame_alloc());
    F->Packet.reset(av_packet_alloc());
    if (!F->Codec || !F->Frame || !F->Packet) throw EVideoError("out of memory for the video encoder");
    AVCodecContext& C = *F->Codec;
    C.width = Settings.Width;
    C.height = Settings.Height;
    // With a 1/Fps time base, pts counts frames. At 50 fps, frame 100 plays at 2 s, and the
    // gop_size below is 100 frames.
    C.time_base = AVRational{1, Settings.Fps};
    C.framerate = AVRational{Settings.Fps, 1};
    C.gop_size = 2 * Settings.Fps; // a key frame every two seconds, for seeking
    // GIF is encoded as 8-bit palette indices and the other two as 4:2:0 YUV, which is why they
    // need an even size.
    C.pix_fmt = *Container == TVideoContainer::Gif ? AV_PIX_FMT_PAL8 : AV_PIX_FMT_YUV420P;
    C.thread_count = 0; // as many as the machine has
    if (C.pix_fmt == AV_PIX_FMT_YUV420P) {
        // swscale converts with the BT.601 matrix into studio range; the
        // file says so, so that players convert back the same way.
        C.colorspace = AVCOL_SPC_SMPTE170M;
        C.color_primaries = AVCOL_PRI_SMPTE170M;
        C.color_trc = AVCOL_TRC_SMPTE170M;
        C.color_range = AVCOL_RANGE_MPEG;
    }
    // avcodec_open2 removes the options it uses from this dictionary. Whatever remains is freed by
    // Unused below.
    AVDictionary* RawOptions = nullptr;
    if (*Container == TVideoContainer::Mp4) {
        // The fastest preset: on a machine whose cores also draw the frames
        // (a software renderer), slower presets made the encoder the
        // bottleneck. Its files are larger, not worse: at this rate factor
        // the small moving boxes stay sharp, where slower presets' B-frames
        // smoothed them over frames.
        av_dict_set(&RawOptions, "preset", "ultrafast", 0);
        av_dict_set(&RawOptions, "crf", "18", 0);
    } else if (*Container == TVideoContainer::WebM) {
        // The realtime deadline and cpu-used 8 are libvpx's fastest settings. A crf with a target
        // bitrate "b" of 0 selects constant-quality mode.
        av_dict_set(&RawOptions, "deadline", "realtime", 0);
        av_dict_set(&RawOptions, "cpu-used", "8", 0);
        av_dict_set(&RawOptions, "row-mt", "1", 0);
        av_dict_set(&RawOptions, "crf", "30", 0);
        av_dict_set(&RawOptions, "b", "0", 0);
    }

    const AVOutputFormat* Muxer = av_guess_format(MuxerName(*Container), nullptr, nullptr);
    AVFormatContext* RawFormat = nullptr;
    int Code = avformat_alloc_output_context2(&RawFormat, Muxer, nullptr, nullptr);
    // MissingEncoder has already found this muxer, so Muxer is not null here.
    if (Code < 0 || !RawFormat) throw EVideoError("could not start a " + std::string(Muxer->name) + " file");
    F->Format.reset(RawFormat);
    // The flag must be set before avcodec_open2, which then puts the codec's headers in extradata
    // for the container's header.
    if (Muxer->flags & AVFMT_GLOBALHEADER) C.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    Code = avcodec_open2(&C, Encoder, &RawOptions);
    // Takes the dictionary whether or not opening succeeded, so it is freed on the throw too.
    std::unique_ptr<AVDictionary, TDictionaryFree> Unused(RawOptions);
    if (Code < 0)
        throw EVideoError("could not open the " + std::string(Encoder->name) + " encoder: " + AvError(Code));

    // The stream is described after the encoder is open, so codecpar also copies the extradata
    // that opening produced.
    F->Stream = avformat_new_stream(F->Format.get(), nullptr);
    if (!F->Stream) throw EVideoError("out of memory for the video stream");
    F->Stream->time_base = C.time_base;
    F->Stream->avg_frame_rate = C.framerate;
    Code = avcodec_parameters_from_context(F->Stream->codecpar, &C);
    if (Code < 0) throw EVideoError("could not describe the video stream: " + AvError(Code));

    F->Frame->format = C.pix_fmt;
    F->Frame->width = C.width;
    F->Frame->height = C.height;
    // An alignment of 0 lets FFmpeg choose it for the current CPU.
    Code = av_frame_get_buffer(F->Frame.get(), 0);
    if (Code < 0) throw EVideoError("out of memory for a video frame: " + AvError(Code));
    if (C.pix_fmt == AV_PIX_FMT_YUV420P) {
        // Source and target sizes are equal, so the scaler only converts RGBA to YUV 4:2:0.
        F->Scaler.reset(sws_getContext(C.width, C.height, AV_PIX_FMT_RGBA, C.width, C.height,
                                       AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr));
        if (!F->Scaler) throw EVideoError("could not set up the colour conversion");
    }

    // A temporary file of a name of its own beside the target (cli's
    // output file: checked, flushed, permissions of a new file, removed on
    // failure and on the signals that end the program).
    try {
        // The temporary file is made only after every encoder step has succeeded, so the checks
        // above leave no file behind.
        F->Output.emplace(Settings.FileName);
    } catch (const cli::EOutputError& E) {
        throw EVideoError("could not write " + Settings.FileName + ": " + E.Reason());
    }
    // FFmpeg reads a name as a URL ("pipe:1.gif" is standard output): the
    // file protocol and an absolute path say that this is a file. The MP4
    // muxer reads the file back by this name to move its index.
    const std::string Url = "file:" + std::filesystem::absolute(F->Output->TemporaryPath()).string();
    // avformat_free_context frees url with av_free, so the string must be FFmpeg-allocated.
    F->Format->url = av_strdup(Url.c_str());
    Code = avio_open(&F->Format->pb, Url.c_str(), AVIO_FLAG_WRITE);
    if (Code < 0) throw EVideoError("could not write " + Settings.FileName + ": " + AvError(Code));
    AVDictionary* RawMuxerOptions = nullptr;
    // The index first, so that a browser plays the file while it loads.
    if (*Container == TVideoContainer::Mp4) av_dict_set(&RawMuxerOptions, "movflags", "+faststart", 0);
    // The muxer takes the options it knows from the dictionary. UnusedMuxer frees the rest on both
    // paths.
    Code = avformat_write_header(F->Format.get(), &RawMuxerOptions);
    std::unique_ptr<AVDictionary, TDictionaryFree> UnusedMuxer(RawMuxerOptions);
    if (Code < 0) {
        // The format context is let go here, before the throw, so its handle is closed ahead of
        // the output file's cleanup.
        F->Format.reset();
        throw EVideoError("could not write " + Settings.FileName + ": " + AvError(Code));
    }
}

TVideoEncoder::~TVideoEncoder() {
    // FFmpeg's handle closes before the output file removes its temporary.
    F->Format.reset();
}

void TVideoEncoder::AddFrame(const uint8_t* Pixels, ptrdiff_t Stride, bool BottomUp) {
    AVFrame& Frame = *F->Frame;
    // The encoder may still hold the last picture's buffers.
    int Code = av_frame_make_writable(&Frame);
    if (Code < 0) throw EVideoError("out of memory for a video frame: " + AvError(Code));
    // For example, at height 480 with a stride of 2560 and BottomUp, Top is the last row in memory
    // (Pixels + 2560 * 479) and Down is -2560. Row Y then walks back through memory, so the
    // picture is flipped.
    const uint8_t* Top = BottomUp ? Pixels + Stride * (F->Height - 1) : Pixels;
    const ptrdiff_t Down = BottomUp ? -Stride : Stride;
    if (F->Scaler) {
        const uint8_t* Source[4] = {Top, nullptr, nullptr, nullptr};
        // swscale accepts the negative stride, and so reads the rows from Top upwards.
        const int SourceStride[4] = {static_cast<int>(Down), 0, 0, 0};
        sws_scale(F->Scaler.get(), Source, SourceStride, 0, F->Height, Frame.data, Frame.linesize);
    } else {
        // The palette is made from the first picture only. Every later picture is mapped onto
        // those same entries.
        if (!F->Palette) F->Palette = std::make_unique<TGifPalette>(Top, F->Width, F->Height, Down);
        // The palette is written into the frame's second plane, the PAL8 palette, on every
        // picture.
        std::copy(F->Palette->Entries().begin(), F->Palette->Entries().end(),
                  reinterpret_cast<uint32_t*>(Frame.data[1]));
        for (int Y = 0; Y < F->Height; ++Y) {
            const uint8_t* P = Top + Down * Y;
            uint8_t* Out = Frame.data[0] + static_cast<ptrdiff_t>(Frame.linesize[0]) * Y;
            for (int X = 0; X < F->Width; ++X, P += 4)
                Out[X] = F->Palette->IndexOf(P[0], P[1], P[2]);
        }
    }
    Frame.pts = F->Frames;
    // Frames is counted only after Encode succeeds, so a failed picture does not advance pts.
    F->Encode(&Frame);
    ++F->Frames;
}

void TVideoEncoder::Finish() {
    try {
        // Drains the encoder, writes the trailer, closes FFmpeg's handle, and only then commits
        // the temporary file to its name.
        F->Encode(nullptr);
        const int Code = av_write_trailer(F->Format.get());
        if (Code < 0) throw EVideoError("could not write " + F->FileName + ": " + AvError(Code));
        // avio_closep nulls pb, so TFormatCloser will not close it a second time. A failing close
        // can mean buffered data never reached the file.
        if (avio_closep(&F->Format->pb) < 0) throw EVideoError("could not write " + F->FileName);
        F->Output->Commit();
    } catch (const cli::EOutputError& E) {
        // On any failure, Format is reset first to close FFmpeg's handle, then Output is reset. An
        // output-file error is rethrown as EVideoError, so callers see a single exception type.
        F->Format.reset();
        F->Output.reset();
        throw EVideoError("could not write " + F->FileName + ": " + E.Reason());
    } catch (...) {
        F->Format.reset();
        F->Output.reset();
        throw;
    }
}

long long TVideoEncoder::Frames() const {
    return F->Frames;
}

TVideoContainer TVideoEncoder::Container() const {
    return F->Container;
}

} // namespace qrnview
