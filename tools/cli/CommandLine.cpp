// SPDX-License-Identifier: MIT
#include "tools/cli/CommandLine.h"

#include <charconv>
#include <cmath>

namespace cli {

// Only exact matches count: "--help=1" or "-H" gives None.
TStandardOption StandardOption(std::string_view Arg) {
    if (Arg == "--help" || Arg == "-h") return TStandardOption::Help;
    if (Arg == "--version") return TStandardOption::Version;
    return TStandardOption::None;
}

// from_chars rejects a leading '+' or space, and reports overflow as an error; Ptr != End rejects
// trailing text such as "12a". ParseWhole("007", 1, 10) gives 7, while "11" with High 10 gives
// nullopt.
std::optional<long long> ParseWhole(std::string_view Text, long long Low, long long High) {
    long long Value = 0;
    const char* End = Text.data() + Text.size();
    const auto [Ptr, Ec] = std::from_chars(Text.data(), End, Value);
    if (Text.empty() || Ec != std::errc() || Ptr != End || Value < Low || Value > High) return std::nullopt;
    return Value;
}

// from_chars also parses "inf" and "nan", which isfinite then rejects; with Positive, !(Value > 0)
// turns away both 0 and -0.
std::optional<double> ParseFinite(std::string_view Text, bool Positive) {
    double Value = 0;
    const char* End = Text.data() + Text.size();
    const auto [Ptr, Ec] = std::from_chars(Text.data(), End, Value);
    if (Text.empty() || Ec != std::errc() || Ptr != End || !std::isfinite(Value)) return std::nullopt;
    if (Positive && !(Value > 0)) return std::nullopt;
    return Value;
}

// Splits at the first 'x': "640x480" gives 640 by 480, while "640x480x2" fails because "480x2" has
// trailing text; both sides lie within [1, Max], so the casts to int keep their values.
std::optional<TSize> ParseSize(std::string_view Text, int Max) {
    const size_t X = Text.find('x');
    if (X == std::string_view::npos) return std::nullopt;
    const auto W = ParseWhole(Text.substr(0, X), 1, Max);
    const auto H = ParseWhole(Text.substr(X + 1), 1, Max);
    if (!W || !H) return std::nullopt;
    return TSize{static_cast<int>(*W), static_cast<int>(*H)};
}

// Usage is appended as given, with no line end added after it.
std::string UsageErrorText(std::string_view Tool, std::string_view Message, std::string_view Usage) {
    std::string Text(Tool);
    Text += ": ";
    Text += Message;
    Text += '\n';
    Text += Usage;
    return Text;
}

} // namespace cli
