// vxpdsend-window: the window half of vxpdsend, started by vxpdsend
// (windowless.cc) with vxpdsend's own command line when the dialog is to be
// shown; it carries the whole program.
#include "reportsender/startup.h"

int main(int argc, char** argv) { return SendProgramMain(argc, argv); }
