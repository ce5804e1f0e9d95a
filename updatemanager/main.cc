// vxfix-window: the window half of vxfix, started by vxfix (windowless.cc)
// with vxfix's own command line for every run that shows a window; it
// carries the whole program.  The exit status is the request's result,
// mapped so that no failing result reaches the shell as 0.
#include "updatemanager/startup.h"

int main(int argc, char** argv) { return VxfixExitStatus(VxfixMain(argc, argv)); }
