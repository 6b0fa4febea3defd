// tumbler_a: the main window with the ODE back-end. Takes no command line and
// reads no settings; the scene file is "ode_world_01.qrn" in the current
// directory.

#include "app/ProgramMain.h"
#include "app/ode/ODEBackEnd.h"

int main(int Argc, char** Argv) {
    Unit1::TODEBackEnd BackEnd;
    return Unit1::RunMainWindow(Argc, Argv, "tumbler_a", BackEnd);
}
