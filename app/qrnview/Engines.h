#pragma once
// The engines qrnview can drive, chosen by name. Each back-end is the one
// the matching program links, so a world built here is the world the program
// builds.

#include "app/BackEnd.h"

#include <memory>
#include <string>
#include <vector>

namespace qrnview {

// The names --engine and the Engine menu offer, the default first.
std::vector<std::string> EngineNames();

// A new back-end for engine Name, holding no world; nullptr for a name not
// in EngineNames().
std::unique_ptr<Unit1::TBackEnd> MakeBackEnd(const std::string& Name);

} // namespace qrnview
