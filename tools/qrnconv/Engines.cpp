#include "tools/qrnconv/Engines.h"

#include "app/ode/ODEBackEnd.h"
#include "tools/qrnconv/Summary.h"

namespace qrnconv {

namespace {

struct TEngine {
    const char* Name;
    std::unique_ptr<Unit1::TBackEnd> (*Make)(); // nullptr: not built in
};

const TEngine kEngines[] = {
    {"ode", [] { return std::unique_ptr<Unit1::TBackEnd>(std::make_unique<Unit1::TODEBackEnd>()); }},
    {"newton", nullptr},
};

} // namespace

std::vector<std::string> EngineNames() {
    std::vector<std::string> Names;
    for (const TEngine& E : kEngines)
        Names.push_back(E.Name);
    return Names;
}

std::unique_ptr<Unit1::TBackEnd> MakeBackEnd(const std::string& Name) {
    for (const TEngine& E : kEngines) {
        if (Name != E.Name) continue;
        if (!E.Make) throw TConvError("the " + Name + " engine is not built into qrnconv");
        return E.Make();
    }
    throw TConvError("unknown engine \"" + Name + "\"");
}

} // namespace qrnconv
