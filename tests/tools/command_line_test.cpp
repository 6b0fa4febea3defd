// SPDX-License-Identifier: MIT
// The command-line reading the tools share: what counts as a number, a range
// and a size, since every tool's usage errors rest on it.

#include "tools/cli/CommandLine.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// ParseWhole takes only decimal digits with an optional minus, inside Low..High inclusive; signs,
// spaces, exponents, hex and text that overflows long long are all refused rather than read in
// part.
TEST(CommandLine, WholeNumbersAreDigitsWithinTheirRangeAndNothingElse) {
    const struct {
        const char* Text;
        long long Low, High;
        std::optional<long long> Expected;
    } Cases[] = {
        {"0", 0, 10, 0},
        {"10", 0, 10, 10},
        {"-3", -5, 5, -3},
        {"2147483647", 0, cli::kMaxSteps, 2147483647},
        {"2147483648", 0, cli::kMaxSteps, std::nullopt},
        {"11", 0, 10, std::nullopt},
        {"-1", 0, 10, std::nullopt},
        {"", 0, 10, std::nullopt},
        {"+1", 0, 10, std::nullopt},
        {" 1", 0, 10, std::nullopt},
        {"1 ", 0, 10, std::nullopt},
        {"1e3", 0, 10000, std::nullopt},
        {"0x10", 0, 100, std::nullopt},
        {"99999999999999999999", 0, cli::kMaxSteps, std::nullopt},
    };
    // Quoting the text in the message makes an empty or space-padded case visible in a failure.
    for (const auto& C : Cases)
        EXPECT_EQ(cli::ParseWhole(C.Text, C.Low, C.High), C.Expected) << '"' << C.Text << '"';
}

// With Positive, zero is refused as well as negatives; infinities, NaN, a value past the range of
// double and trailing characters never pass.
TEST(CommandLine, RealNumbersAreFiniteAndPositiveWhenAsked) {
    const struct {
        const char* Text;
        bool Positive;
        std::optional<double> Expected;
    } Cases[] = {
        {"1.5", false, 1.5},
        {"-2", false, -2.0},
        {"1e-3", true, 1e-3},
        {"0", false, 0.0},
        {"0", true, std::nullopt},
        {"-1", true, std::nullopt},
        {"inf", false, std::nullopt},
        {"nan", false, std::nullopt},
        {"1e999", false, std::nullopt},
        {"", false, std::nullopt},
        {"1.5x", false, std::nullopt},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(cli::ParseFinite(C.Text, C.Positive), C.Expected) << '"' << C.Text << '"';
}

TEST(CommandLine, SizesAreTwoWholeNumbersJoinedByAnX) {
    const auto Size = cli::ParseSize("640x480", 8192);
    ASSERT_TRUE(Size);
    EXPECT_EQ(Size->Width, 640);
    EXPECT_EQ(Size->Height, 480);
    // Each side must lie in 1..Max (0x480 and 640x8193 fail), and only a lower-case x may join
    // exactly two numbers.
    for (const char* Bad : {"640", "640x", "x480", "0x480", "640x8193", "640X480", "640x480x2", "-1x5"})
        EXPECT_FALSE(cli::ParseSize(Bad, 8192)) << Bad;
}

TEST(CommandLine, AUsageErrorNamesTheToolThenShowsTheUsage) {
    // The tool name, a colon and the message come on one line, then the usage text unchanged.
    EXPECT_EQ(cli::UsageErrorText("qrnsim", "FILE is missing", "Usage: qrnsim FILE\n"),
              "qrnsim: FILE is missing\nUsage: qrnsim FILE\n");
}

} // namespace
