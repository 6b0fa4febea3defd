// SPDX-License-Identifier: MIT
// qrnview's video files without a display: the frame schedule, the GIF
// palette, and the encoder's files as FFmpeg's own programs read them back.

#include "tests/support/TempDir.h"
#include "tests/tools/qrnview/VideoProbe.h"
#include "tools/qrnview/FrameSchedule.h"
#include "tools/qrnview/GifPalette.h"
#include "tools/qrnview/VideoEncoder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

using namespace qrnview;

namespace {

TEST(FrameScheduleTest, TakesAFrameAtEachIntervalOfTheClockFromTheStart) {
    struct TCase {
        int Fps;
        double StepSeconds;
        long long Steps, Frames, LastFrameStep;
    };
    const TCase Cases[] = {
        {50, 0.02, 100, 101, 100}, // one frame a step
        {50, 0.0025, 100, 13, 96}, // ODE's clock: a frame every 8 steps
        {50, 0.005, 100, 26, 100}, // Newton's clock: every 4 steps
        {30, 0.02, 100, 61, 100},  // steps of 5/3 frames, rounded
        {25, 0.02, 1, 1, 0},       // the next frame is not due yet
        {60, 0.02, 10, 13, 10},    // more frames than steps: some steps twice
        {50, 0.0025, 0, 1, 0},     // no step: the start alone
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(std::to_string(C.Fps) + " fps, " + std::to_string(C.StepSeconds) + " s a step");
        const TFrameSchedule S(C.Fps, C.StepSeconds);
        EXPECT_EQ(S.FramesThrough(C.Steps), C.Frames);
        EXPECT_EQ(S.StepOf(C.Frames - 1), C.LastFrameStep);
        // The count a recording reaches step by step (taking each frame once
        // it is due) is the count FramesThrough gives, at every step.
        long long Taken = 1;
        for (long long Step = 1; Step <= 300; ++Step) {
            while (S.StepOf(Taken) <= Step)
                ++Taken;
            ASSERT_EQ(Taken, S.FramesThrough(Step)) << "step " << Step;
        }
    }
}

// Width x Height RGBA pixels, top row first, from Colour(X, Y).
template <typename F> std::vector<uint8_t> Picture(int Width, int Height, F Colour) {
    std::vector<uint8_t> P(static_cast<size_t>(Width) * static_cast<size_t>(Height) * 4);
    for (int Y = 0; Y < Height; ++Y)
        for (int X = 0; X < Width; ++X) {
            const std::array<uint8_t, 3> C = Colour(X, Y);
            uint8_t* Out =
                &P[(static_cast<size_t>(Y) * static_cast<size_t>(Width) + static_cast<size_t>(X)) * 4];
            Out[0] = C[0], Out[1] = C[1], Out[2] = C[2], Out[3] = 255;
        }
    return P;
}

std::array<uint8_t, 3> EntryColour(uint32_t E) {
    return {static_cast<uint8_t>(E >> 16), static_cast<uint8_t>(E >> 8), static_cast<uint8_t>(E)};
}

TEST(GifPaletteTest, KeepsFewColoursExactlyAndCutsManyIntoCloseOnes) {
    // 200 colours apart at five bits a channel: each gets an entry of its own.
    const auto Few = Picture(20, 10, [](int X, int Y) {
        const int I = Y * 20 + X;
        return std::array<uint8_t, 3>{static_cast<uint8_t>((I % 8) * 32 + 3),
                                      static_cast<uint8_t>((I / 8 % 5) * 40),
                                      static_cast<uint8_t>((I / 40) * 48 + 7)};
    });
    const TGifPalette Exact(Few.data(), 20, 10, 20 * 4);
    EXPECT_EQ(Exact.Used(), 200);
    for (size_t I = 0; I < Few.size(); I += 4) {
        const auto C = EntryColour(Exact.Entries()[Exact.IndexOf(Few[I], Few[I + 1], Few[I + 2])]);
        ASSERT_EQ(C, (std::array<uint8_t, 3>{Few[I], Few[I + 1], Few[I + 2]})) << "pixel " << I / 4;
    }

    // A smooth field of 65,536 colours: every entry used, every pixel close.
    const auto Many = Picture(256, 256, [](int X, int Y) {
        return std::array<uint8_t, 3>{static_cast<uint8_t>(X), static_cast<uint8_t>(Y),
                                      static_cast<uint8_t>((X + Y) / 2)};
    });
    const TGifPalette Cut(Many.data(), 256, 256, 256 * 4);
    EXPECT_EQ(Cut.Used(), TGifPalette::kColours);
    double Total = 0;
    int Worst = 0;
    for (size_t I = 0; I < Many.size(); I += 4) {
        const auto C = EntryColour(Cut.Entries()[Cut.IndexOf(Many[I], Many[I + 1], Many[I + 2])]);
        for (int A = 0; A < 3; ++A) {
            const int D = std::abs(C[static_cast<size_t>(A)] - Many[I + static_cast<size_t>(A)]);
            Total += D;
            Worst = std::max(Worst, D);
        }
    }
    EXPECT_LT(Total / (256.0 * 256 * 3), 6.0);
    EXPECT_LT(Worst, 40);

    // The last entry is the transparent one, never a pixel's.
    for (const TGifPalette* P : {&Exact, &Cut}) {
        EXPECT_EQ(P->Entries()[TGifPalette::kTransparentIndex] >> 24, 0u);
        for (int I = 0; I < TGifPalette::kTransparentIndex; ++I)
            EXPECT_EQ(P->Entries()[static_cast<size_t>(I)] >> 24, 0xFFu);
    }
}

// Frame K of a test video: red above, blue below, and a white 8 x 8 square
// moving right by 2 pixels a frame; RGBA with the bottom row first, as
// OpenGL reads pixels back.
std::vector<uint8_t> BottomUpFrame(int Width, int Height, int K) {
    auto Top = Picture(Width, Height, [K, Height](int X, int Y) {
        if (X >= 2 * K && X < 2 * K + 8 && Y >= 8 && Y < 16) return std::array<uint8_t, 3>{255, 255, 255};
        return Y < Height / 2 ? std::array<uint8_t, 3>{200, 30, 30} : std::array<uint8_t, 3>{30, 30, 200};
    });
    std::vector<uint8_t> Flipped(Top.size());
    const size_t Row = static_cast<size_t>(Width) * 4;
    for (int Y = 0; Y < Height; ++Y)
        std::copy_n(&Top[static_cast<size_t>(Y) * Row], Row,
                    &Flipped[static_cast<size_t>(Height - 1 - Y) * Row]);
    return Flipped;
}

// Mean absolute difference of Decoded (RGB, top row first) from frame K.
double MeanError(const std::vector<uint8_t>& Decoded, int Width, int Height, int K) {
    const auto Source = BottomUpFrame(Width, Height, K);
    double Total = 0;
    for (int Y = 0; Y < Height; ++Y)
        for (int X = 0; X < Width; ++X)
            for (int A = 0; A < 3; ++A)
                Total += std::abs(
                    Decoded[(static_cast<size_t>(Y) * static_cast<size_t>(Width) + static_cast<size_t>(X)) *
                                3 +
                            static_cast<size_t>(A)] -
                    Source[(static_cast<size_t>(Height - 1 - Y) * static_cast<size_t>(Width) +
                            static_cast<size_t>(X)) *
                               4 +
                           static_cast<size_t>(A)]);
    return Total / (Width * Height * 3);
}

TEST(VideoEncoderTest, WritesEachContainerWithItsFramesSizeAndDuration) {
    if (!videoprobe::HaveFfmpeg()) GTEST_SKIP() << "ffprobe and ffmpeg are not installed";
    testsupport::TTempDir Dir("video");
    constexpr int W = 64, H = 48, Count = 12, Fps = 25;
    const struct {
        const char* Name;
        const char* Codec;
        double Tolerance; // of the mean error per channel, in levels
    } Cases[] = {{"clip.mp4", "h264", 4}, {"clip.webm", "vp9", 6}, {"clip.GIF", "gif", 1}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const std::string File = Dir.File(C.Name);
        {
            TVideoEncoder Encoder({File, W, H, Fps});
            for (int K = 0; K < Count; ++K) {
                const auto Frame = BottomUpFrame(W, H, K);
                Encoder.AddFrame(Frame.data(), W * 4, true);
            }
            EXPECT_FALSE(std::filesystem::exists(File)); // written under another name until finished
            Encoder.Finish();
            EXPECT_EQ(Encoder.Frames(), Count);
        }
        const auto Facts = videoprobe::Probe(File);
        ASSERT_TRUE(Facts);
        EXPECT_EQ(Facts->Codec, C.Codec);
        EXPECT_EQ(Facts->Width, W);
        EXPECT_EQ(Facts->Height, H);
        EXPECT_EQ(Facts->Frames, Count);
        EXPECT_NEAR(Facts->Seconds, static_cast<double>(Count) / Fps, 0.005);
        // Upright, each frame in its place: frame 7 is nearer the seventh
        // picture than the square's neighbouring positions.
        const auto Seventh = videoprobe::DecodeFrame(File, 7);
        ASSERT_EQ(Seventh.size(), static_cast<size_t>(W * H * 3));
        EXPECT_LT(MeanError(Seventh, W, H, 7), C.Tolerance);
        EXPECT_LT(MeanError(Seventh, W, H, 7) * 2, MeanError(Seventh, W, H, 5));
        // Readable by others, as any new file of the user.
        struct stat Info {};
        ASSERT_EQ(::stat(File.c_str(), &Info), 0);
        EXPECT_NE(Info.st_mode & S_IROTH, 0u);
    }
    // Nothing left beside them.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dir.Path()), {}), 3);
}

TEST(VideoEncoderTest, RefusesBeforeWritingAndAbandonedFilesLeaveNothing) {
    testsupport::TTempDir Dir("video");
    const struct {
        TVideoSettings Settings;
        const char* Says;
    } Refused[] = {
        {{Dir.File("clip.avi"), 64, 48, 25}, ".mp4, .webm or .gif"},
        {{Dir.File("clip"), 64, 48, 25}, ".mp4, .webm or .gif"},
        {{Dir.File("clip.mp4"), 63, 48, 25}, "even width and height"},
        {{Dir.File("clip.webm"), 64, 47, 25}, "even width and height"},
        {{Dir.File("clip.gif"), 0, 48, 25}, "1 to 8192"},
        {{Dir.File("clip.gif"), 9000, 48, 25}, "1 to 8192"},
        {{Dir.File("clip.gif"), 63, 47, 0}, "frames per second"},
        {{Dir.File("clip.gif"), 64, 48, 101}, "1 to 100 frames per second"},
        {{Dir.File("no/such/folder/clip.gif"), 64, 48, 25}, "could not write"},
    };
    for (const auto& R : Refused) {
        SCOPED_TRACE(R.Settings.FileName);
        try {
            TVideoEncoder Encoder(R.Settings);
            ADD_FAILURE() << "accepted";
        } catch (const EVideoError& E) {
            EXPECT_NE(std::string(E.what()).find(R.Says), std::string::npos) << E.what();
        }
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dir.Path()), {}), 0);

    // An encoder this FFmpeg lacks is named; the three containers' are there.
    const std::string Missing = MissingEncoder("no-such-encoder", "mp4");
    EXPECT_NE(Missing.find("no-such-encoder"), std::string::npos) << Missing;
    EXPECT_NE(MissingEncoder("gif", "no-such-muxer"), "");
    for (TVideoContainer C : {TVideoContainer::Mp4, TVideoContainer::WebM, TVideoContainer::Gif})
        EXPECT_EQ(MissingEncoder(C), "") << EncoderName(C);

    // A recording given up on leaves the file that was there as it was.
    const std::string Kept = Dir.File("kept.mp4");
    std::ofstream(Kept) << "an earlier video";
    {
        TVideoEncoder Encoder({Kept, 64, 48, 25});
        const auto Frame = BottomUpFrame(64, 48, 0);
        Encoder.AddFrame(Frame.data(), 64 * 4, true);
    }
    std::ifstream In(Kept);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(In), {}), "an earlier video");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dir.Path()), {}), 1);
}

TEST(VideoEncoderTest, TellsTheContainerByTheExtensionInAnyCase) {
    const struct {
        const char* Name;
        std::optional<TVideoContainer> Container;
    } Cases[] = {{"a.mp4", TVideoContainer::Mp4},
                 {"dir.x/A.MP4", TVideoContainer::Mp4},
                 {"b.webm", TVideoContainer::WebM},
                 {"c.Gif", TVideoContainer::Gif},
                 {"d.mp4.png", std::nullopt},
                 {"mp4", std::nullopt},
                 {".gif", std::nullopt},
                 {"e.mkv", std::nullopt}};
    for (const auto& C : Cases)
        EXPECT_EQ(ContainerOf(C.Name), C.Container) << C.Name;
}

} // namespace

// A video's name is a file name, not an FFmpeg URL: "file:x.gif" (and
// "pipe:1.gif", which would go to standard output) are written under that
// very name in the current folder, nothing else left beside it.
TEST(VideoEncoderTest, ANameThatLooksLikeAUrlIsAFileOfThatName) {
    testsupport::TTempDir Dir("video");
    const testsupport::TCurrentDir Here(Dir.Path());
    TVideoEncoder Encoder({"file:x.gif", 16, 16, 10});
    const std::vector<uint8_t> Frame(16 * 16 * 4, 200);
    Encoder.AddFrame(Frame.data(), 16 * 4, true);
    Encoder.Finish();
    std::ifstream In(Dir.File("file:x.gif"), std::ios::binary);
    std::string Magic(6, '\0');
    In.read(Magic.data(), 6);
    EXPECT_EQ(Magic, "GIF89a");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dir.Path()), {}), 1);
}
