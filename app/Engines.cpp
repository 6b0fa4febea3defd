// SPDX-License-Identifier: MIT
#include "app/Engines.h"

#include "app/newton/NewtonBackEnd.h"
#include "app/ode/ODEBackEnd.h"

namespace Unit1 {

namespace {

struct TEngine {
    const char* Name;
    std::unique_ptr<TBackEnd> (*Make)();
};

// The table's order is the order EngineNames reports, the default "ode" first. Each Make call
// builds a new back-end with no world.
const TEngine kEngines[] = {
    {"ode", [] { return std::unique_ptr<TBackEnd>(std::make_unique<TODEBackEnd>()); }},
    {"newton", [] { return std::unique_ptr<TBackEnd>(std::make_unique<TNewtonBackEnd>()); }},
};

} // namespace

std::vector<std::string> EngineNames() {
    std::vector<std::string> Names;
    for (const TEngine& E : kEngines)
        Names.push_back(E.Name);
    return Names;
}

bool IsEngineName(const std::string& Name) {
    for (const TEngine& E : kEngines)
        if (Name == E.Name) return true;
    return false;
}

// The lookup is an exact, case-sensitive match on the table names. "ODE" or an unknown name gives
// nullptr.
std::unique_ptr<TBackEnd> MakeBackEnd(const std::string& Name) {
    for (const TEngine& E : kEngines)
        if (Name == E.Name) return E.Make();
    return nullptr;
}

} // namespace Unit1
