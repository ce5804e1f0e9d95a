// vxfix: the Software Update program.  The exit status is the request's
// result, mapped so that no failing result reaches the shell as 0.
#include "updatemanager/startup.h"

int main(int argc, char** argv) { return VxfixExitStatus(VxfixMain(argc, argv)); }
