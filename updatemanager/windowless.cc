// vxfix, the program users start: the windowless half.  It carries the
// command line, the update log and the windowless update run, and no window
// system: a run that shows a window (the Command Syntax or the Software
// Update dialog) is handed, command line and all, to the window half
// vxfix-window, which takes over the process.  So a windowless run never
// loads the window system or the checks of Internet updates.
#include <cstdio>

#include "platform/pm/resource.h"
#include "platform/pm/winprogram.h"
#include "updatemanager/dialogpath.h"
#include "updatemanager/resources.h"
#include "updatemanager/startup.h"

// The windowless half loads strings only; the dialogs are the window half's.
extern const PROGRAMRESOURCES ProgramResources = {
    VxfixStrings, VxfixStringCount, nullptr, 0, nullptr, 0, nullptr, 0,
};

// The command line as the program received it, for the window half.
static char** Arguments = nullptr;

void RunDialogs(const char* programPath, UpdateRequest& request) {
  APIRET rc = PmStartWindowProgram(VXFIX_WINDOW_PROGRAM, Arguments);
  std::fprintf(stderr, "vxfix: cannot open a window: %s could not be started (error %lu)\n",
               VXFIX_WINDOW_PROGRAM, static_cast<unsigned long>(rc));
  request.Result = VXFIX_RC_INTERNAL;
}

int main(int argc, char** argv) {
  Arguments = argv;
  return VxfixExitStatus(VxfixMain(argc, argv));
}
