// vxfix: the Software Update program.  The exit status is the request's
// result, mapped so that no failing result reaches the shell as 0.
#include "platform/kit/exitstatus.h"
#include "updatemanager/startup.h"

int main(int argc, char** argv) { return ExitStatusFor(VxfixMain(argc, argv)); }
