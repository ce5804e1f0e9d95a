// vxpdsend, the program users start: the windowless half.  It carries the
// command line and the windowless send (/Q FILE), and no window system: the
// dialog is handed, command line and all, to the window half
// vxpdsend-window, which takes over the process.
#include <cstdio>

#include "platform/pm/resource.h"
#include "platform/pm/winprogram.h"
#include "reportsender/dialogpath.h"
#include "reportsender/quietsend.h"
#include "reportsender/resources.h"
#include "reportsender/startup.h"

// The windowless half loads strings only; the dialog is the window half's.
extern const PROGRAMRESOURCES ProgramResources = {
    SendStrings, SendStringCount, nullptr, 0, nullptr, 0, nullptr, 0,
};

int RunSendDialog(int argc, char** argv) {
  APIRET rc = PmStartWindowProgram(VXPDSEND_WINDOW_PROGRAM, argv);
  std::fprintf(stderr, "vxpdsend: cannot open a window: %s could not be started (error %lu)\n",
               VXPDSEND_WINDOW_PROGRAM, static_cast<unsigned long>(rc));
  return SEND_STATUS_INTERNAL;
}

int main(int argc, char** argv) { return SendProgramMain(argc, argv); }
