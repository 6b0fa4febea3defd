// SPDX-License-Identifier: MIT
#pragma once
// What a video file holds, as FFmpeg's own programs read it (ffprobe and
// ffmpeg, run as child processes): an independent reader of the files the
// recorder writes. Tests skip when the programs are not installed.

#include "tests/support/ProgramRun.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace videoprobe {

inline bool HaveFfmpeg() {
    return testsupport::RunProgramArgs("ffprobe", {"-version"}).ExitCode == 0 &&
           testsupport::RunProgramArgs("ffmpeg", {"-version"}).ExitCode == 0;
}

struct TVideoFacts {
    std::string Codec;
    int Width = 0, Height = 0;
    long long Frames = 0; // decoded, one by one
    double Seconds = 0;   // the container's duration
};

// nullopt when ffprobe finds no video stream in File.
inline std::optional<TVideoFacts> Probe(const std::string& File) {
    const testsupport::TRun R = testsupport::RunProgramArgs(
        "ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                    "stream=codec_name,width,height,nb_read_frames:format=duration", "-of", "json", File});
    if (R.ExitCode != 0) return std::nullopt;
    const auto J = nlohmann::json::parse(R.Output, nullptr, false);
    if (J.is_discarded() || !J.contains("streams") || J["streams"].empty()) return std::nullopt;
    const auto& S = J["streams"][0];
    TVideoFacts F;
    F.Codec = S.value("codec_name", "");
    F.Width = S.value("width", 0);
    F.Height = S.value("height", 0);
    F.Frames = std::atoll(S.value("nb_read_frames", "0").c_str());
    F.Seconds = std::atof(J["format"].value("duration", "0").c_str());
    return F;
}

// Frame Index of File decoded to RGB bytes, top row first (Width x Height
// x 3); empty when it cannot be decoded.
inline std::vector<uint8_t> DecodeFrame(const std::string& File, long long Index) {
    const testsupport::TRun R = testsupport::RunProgramArgs(
        "ffmpeg", {"-v", "error", "-i", File, "-vf", "select=eq(n\\," + std::to_string(Index) + ")",
                   "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    if (R.ExitCode != 0) return {};
    return std::vector<uint8_t>(R.Output.begin(), R.Output.end());
}

} // namespace videoprobe
