// SPDX-License-Identifier: MIT
#include "tools/float32json/Float32Json.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace float32json {

TJson FloatJson(float Value) {
    if (std::isnan(Value)) return "NaN";
    if (std::isinf(Value)) return Value > 0 ? "Infinity" : "-Infinity";
    return static_cast<double>(Value); // exact; DumpJson narrows it back without loss
}

namespace {

// Walks Value recursively into Out, so floats nested in arrays and objects are written the same
// way as top-level ones; only floating-point numbers get the float32 treatment.
void WriteJson(std::string& Out, const TJson& Value) {
    switch (Value.type()) {
    case TJson::value_t::number_float: {
        char Text[32];
        // to_chars on a float gives the fewest digits that read back as that float; e.g.
        // FloatJson(0.1f) holds 0.100000001490116..., narrowed back to 0.1f and written "0.1".
        const auto Result = std::to_chars(Text, Text + sizeof(Text), static_cast<float>(Value.get<double>()));
        Out.append(Text, Result.ptr);
        // "1" and "-0" would read back as integers in many JSON readers, and
        // -0 would lose its sign: whole numbers keep a fraction, as "1.0".
        if (std::string_view(Text, Result.ptr).find_first_of(".e") == std::string_view::npos) Out += ".0";
        return;
    }
    case TJson::value_t::array: {
        Out += '[';
        bool First = true;
        for (const TJson& Item : Value) {
            if (!First) Out += ',';
            First = false;
            WriteJson(Out, Item);
        }
        Out += ']';
        return;
    }
    case TJson::value_t::object: {
        Out += '{';
        bool First = true;
        // Keys come out in insertion order, since TJson is ordered_json.
        for (const auto& [Key, Item] : Value.items()) {
            if (!First) Out += ',';
            First = false;
            // Keys are dumped as JSON strings, so they are quoted and escaped like values.
            Out += TJson(Key).dump(-1, ' ', false, TJson::error_handler_t::replace);
            Out += ':';
            WriteJson(Out, Item);
        }
        Out += '}';
        return;
    }
    default:
        // Strings, integers, booleans and null use nlohmann's compact dump; integers get no ".0".
        Out += Value.dump(-1, ' ', false, TJson::error_handler_t::replace);
        return;
    }
}

} // namespace

std::string DumpJson(const TJson& Value) {
    std::string Out;
    WriteJson(Out, Value);
    return Out;
}

} // namespace float32json
