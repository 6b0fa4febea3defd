// SPDX-License-Identifier: MIT
#pragma once
// What every command-line tool and program reads the same way: --help and
// --version, whole numbers and finite real numbers in a range, sizes written
// WIDTHxHEIGHT, and the one usage style: the help text starts with
// "Usage: NAME ..." and goes to standard output with status 0 for --help; a
// usage error writes "NAME: problem" and the help text to standard error
// and ends with status 2.

#include <optional>
#include <string>
#include <string_view>

namespace cli {

// The exit status of a usage error.
inline constexpr int kUsageErrorStatus = 2;

// The options every program answers alike, wherever they stand on the command
// line: --help (or -h) prints the help text, --version the line of
// VersionText (Version.h); either ends the program with status 0.
enum class TStandardOption { None, Help, Version };
TStandardOption StandardOption(std::string_view Arg);

// The largest number of steps any tool takes: the steps are counted in a
// 32-bit signed integer.
inline constexpr long long kMaxSteps = 2147483647;

// Text as a whole decimal number within [Low, High]: an optional '-' and
// digits, nothing else (no spaces, no '+', no other base). nullopt otherwise.
std::optional<long long> ParseWhole(std::string_view Text, long long Low, long long High);

// Text as a finite decimal real number (fixed or exponent form, an optional
// '-'), and positive when Positive is set. nullopt otherwise.
std::optional<double> ParseFinite(std::string_view Text, bool Positive = false);

// Text "WxH" with each side a whole number within [1, Max].
struct TSize {
    int Width = 0, Height = 0;
};
std::optional<TSize> ParseSize(std::string_view Text, int Max);

// The text of a usage error of Tool: "Tool: Message\n" followed by Usage.
std::string UsageErrorText(std::string_view Tool, std::string_view Message, std::string_view Usage);

} // namespace cli
