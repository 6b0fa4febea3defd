#pragma once
// What every command-line tool reads the same way: whole numbers and finite
// real numbers in a range, sizes written WIDTHxHEIGHT, and the one usage
// style ("usage: NAME ..." on standard output for --help, "NAME: problem"
// and the usage on standard error for a usage error, exit status 2).

#include <optional>
#include <string>
#include <string_view>

namespace cli {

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
