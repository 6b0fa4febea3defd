// SPDX-License-Identifier: MIT
#pragma once
// The physics engines qrnconv can step a scene with, by the name --engine
// takes. Each comes through the back-end contract, as in the programs and
// in qrnsim, so an engine joins by one entry in the table.

#include "app/BackEnd.h"

#include <memory>
#include <string>

namespace qrnconv {

// A new back-end for the engine named Name. Raises TConvError when the name
// is unknown or the engine is not built into this program.
std::unique_ptr<Unit1::TBackEnd> MakeBackEnd(const std::string& Name);

} // namespace qrnconv
