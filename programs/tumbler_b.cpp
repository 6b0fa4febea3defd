// tumbler_b: the main window with the Newton back-end. Takes no command line
// and reads no settings; the scene file is "ode_world_01.qrn" in the current
// directory. The Newton library is linked when the program loads: without it
// the program does not start.

#include "app/ProgramMain.h"
#include "app/newton/NewtonBackEnd.h"

int main(int Argc, char** Argv) {
    Unit1::TNewtonBackEnd BackEnd;
    return Unit1::RunMainWindow(Argc, Argv, "tumbler_b", BackEnd);
}
