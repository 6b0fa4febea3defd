// SPDX-License-Identifier: MIT
#include "tools/qrnconv/Engines.h"

#include "app/Engines.h"
#include "tools/qrnconv/Summary.h"

namespace qrnconv {

std::unique_ptr<Unit1::TBackEnd> MakeBackEnd(const std::string& Name) {
    // An empty pointer for an unmade name becomes a TConvError quoting Name.
    if (auto BackEnd = Unit1::MakeBackEnd(Name)) return BackEnd;
    throw TConvError("unknown engine \"" + Name + "\"");
}

} // namespace qrnconv
