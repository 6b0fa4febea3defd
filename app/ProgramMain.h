// SPDX-License-Identifier: MIT
#pragma once
// The entry point both programs share: they differ only in their title and
// their back-end.

#include "app/BackEnd.h"

#include <functional>
#include <optional>

namespace Unit1 {

// Reads the command line left once the application object has taken Qt's
// own options (-platform, -style, ...): Argv[0] to Argv[Argc - 1]. Returns
// the exit status when the program is to end there, nullopt to go on.
using TArgumentCheck = std::function<std::optional<int>(int Argc, char** Argv)>;

// Creates the application object with Title as its name (the caption of
// error message boxes, and the desktop entry Title.desktop its windows
// belong to) and the package's icon on every window, and hands the arguments it left to CheckArguments;
// when that gives a status, returns it before any window exists. Otherwise
// sends beeps to the desktop, registers the qrn format before any form
// exists, shows Form1 on BackEnd and runs the message loop until the window
// closes. Then the form is destroyed (FormDestroy first, so
// the world goes while the visual copies exist) and BackEnd is released.
// Returns the message loop's exit code.
// Where Qt would find no display (tumbler::TDisplayProbe), the application
// object starts on Qt's offscreen platform, CheckArguments runs as always,
// and then the program ends with status 1 and one line saying what is
// missing (NoDisplayText), before any window or load.
int RunMainWindow(int Argc, char** Argv, const char* Title, TBackEnd& BackEnd,
                  const TArgumentCheck& CheckArguments);

} // namespace Unit1
