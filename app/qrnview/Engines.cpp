/*
 * Maps engine names to back-end factories. EngineNames lists the table's names in table order, so
 * the default comes first. MakeBackEnd walks the same table and builds a new back-end for an exact
 * name match, or returns nullptr when nothing matches.
 */
#include "app/qrnview/Engines.h"

#include "app/newton/NewtonBackEnd.h"
#include "app/ode/ODEBackEnd.h"

namespace qrnview {

namespace {

struct TEngine {
    const char* Name;
    std::unique_ptr<Unit1::TBackEnd> (*Make)();
};

// One line per engine; the first is the default.
const TEngine kEngines[] = {
    {"ode", [] { return std::unique_ptr<Unit1::TBackEnd>(std::make_unique<Unit1::TODEBackEnd>()); }},
    {"newton", [] { return std::unique_ptr<Unit1::TBackEnd>(std::make_unique<Unit1::TNewtonBackEnd>()); }},
};

} // namespace

std::vector<std::string> EngineNames() {
    std::vector<std::string> Names;
    for (const TEngine& E : kEngines)
        Names.emplace_back(E.Name);
    return Names;
}

// Matching is exact and case-sensitive: "ODE" finds nothing, and the caller gets nullptr, not the
// default engine.
std::unique_ptr<Unit1::TBackEnd> MakeBackEnd(const std::string& Name) {
    for (const TEngine& E : kEngines)
        if (Name == E.Name) return E.Make();
    return nullptr;
}

} // namespace qrnview
