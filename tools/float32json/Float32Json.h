// SPDX-License-Identifier: MIT
#pragma once
// JSON whose numbers are float32 values, written in the fewest digits that
// read back as the same float32: the number form the tools' reports share.

#include <nlohmann/json.hpp>

#include <string>

namespace float32json {

using TJson = nlohmann::ordered_json;

// A float32 as JSON: a number holding exactly the float's value, or the
// strings "NaN", "Infinity", "-Infinity". Print it with DumpJson, which writes
// the shortest digits of the float32 itself. Neither nlohmann's own writer
// (its digits are not always the shortest: -3.2489844e20f comes out as
// -3.2489843999999997e+20) nor a double parsed from the shortest text (that
// double rounds to a neighbouring float32 for 7.038531e-26f) would do.
TJson FloatJson(float Value);

// Value as compact JSON text. Every floating-point number in it is taken as a
// float32 and written in the shortest decimal that reads back as that float32,
// whole numbers with ".0" so that readers keep them floating-point ("0.1",
// "-0.0", "1.0", "1e-45", "3.4028235e+38"); strings are escaped by nlohmann,
// with bytes that are not UTF-8 replaced by U+FFFD.
std::string DumpJson(const TJson& Value);

} // namespace float32json
