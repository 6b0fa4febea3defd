// SPDX-License-Identifier: MIT
#pragma once
// What a conversion produced, as the summary line and as `--json` prints it,
// and the one error type the conversions raise.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace qrnconv {

// A conversion that cannot be done; the message is for the user.
class TConvError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct TSummary {
    int64_t Meshes = 0;    // mesh objects (import) or meshes written (export)
    int64_t Triangles = 0; // over all face groups
    int64_t Materials = 0;
    int64_t Bodies = 0; // body records written (import) or boxes posed (export)
    uint64_t Bytes = 0; // size of the output file
    // Animation keys written (translation and rotation keys of every box),
    // for a physics bake only.
    std::optional<int64_t> Keys;
};

// "3 meshes, 1200 triangles, 2 materials, 3 bodies, 45678 bytes written"
// ("..., 3 bodies, 12 keys, 45678 bytes written" for a bake)
std::string SummaryLine(const TSummary& S);
// {"meshes":3,"triangles":1200,"materials":2,"bodies":3,"bytes":45678}
// (with "keys":12 before "bytes" for a bake)
nlohmann::ordered_json SummaryJson(const TSummary& S);

} // namespace qrnconv
