// SPDX-License-Identifier: MIT
#include "tools/qrnconv/Summary.h"

namespace qrnconv {

namespace {
// Picks the singular only when N is exactly 1, so 0 gives "0 meshes" and 1 gives "1 mesh".
std::string Count(int64_t N, const char* One, const char* Many) {
    return std::to_string(N) + " " + (N == 1 ? One : Many);
}
} // namespace

std::string SummaryLine(const TSummary& S) {
    return Count(S.Meshes, "mesh", "meshes") + ", " + Count(S.Triangles, "triangle", "triangles") + ", " +
           Count(S.Materials, "material", "materials") + ", " + Count(S.Bodies, "body", "bodies") + ", " +
           (S.Keys ? Count(*S.Keys, "key", "keys") + ", " : std::string()) + std::to_string(S.Bytes) +
           " bytes written";
}

// ordered_json keeps insertion order, so adding "keys" before assigning "bytes" puts it just
// before "bytes".
nlohmann::ordered_json SummaryJson(const TSummary& S) {
    nlohmann::ordered_json J{
        {"meshes", S.Meshes}, {"triangles", S.Triangles}, {"materials", S.Materials}, {"bodies", S.Bodies}};
    if (S.Keys) J["keys"] = *S.Keys;
    J["bytes"] = S.Bytes;
    return J;
}

} // namespace qrnconv
