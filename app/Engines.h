// SPDX-License-Identifier: MIT
#pragma once
// The engine back-ends by name, for the tools that let the user choose one
// ("ode" for tumbler_a's, "newton" for tumbler_b's). The programs each link
// their own back-end directly and do not use this.

#include "app/BackEnd.h"

#include <memory>
#include <string>
#include <vector>

namespace Unit1 {

// The names of the engines built in, the default first: "ode", "newton".
std::vector<std::string> EngineNames();

// True when Name is one of EngineNames(); builds nothing.
bool IsEngineName(const std::string& Name);

// A new back-end of the engine called Name, with no world yet; nullptr when
// no engine has that name.
std::unique_ptr<TBackEnd> MakeBackEnd(const std::string& Name);

} // namespace Unit1
