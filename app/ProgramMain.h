#pragma once
// The entry point both programs share: they differ only in their title and
// their back-end.

#include "app/BackEnd.h"

namespace Unit1 {

// Creates the application object with Title as its name (the caption of
// error message boxes), sends beeps to the desktop, registers the qrn format
// before any form exists, shows Form1 on BackEnd and runs the message loop
// until the window closes. Then the form is destroyed (FormDestroy first, so
// the world goes while the visual copies exist) and BackEnd is released.
// Returns the message loop's exit code.
int RunMainWindow(int Argc, char** Argv, const char* Title, TBackEnd& BackEnd);

} // namespace Unit1
