// Start-up and end of vxpdsend.
#include "reportsender/startup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/pathtext.h"
#include "platform/kit/display.h"
#include "platform/kit/terminaloption.h"
#include "platform/pm/pm.h"
#include "reportsender/dialogpath.h"
#include "reportsender/quietsend.h"
#include "reportsender/resources.h"
#include "reportsender/senddialog.h"
#include "reportsender/sendthread.h"

// Turns the command line into one of three outcomes, and main returns the result as the exit code.
// Options that only print come first, then the windowless send, and the display is tested only
// once a dialog is really wanted. The usage text splices in REPORT_DIRECTORY, which must therefore
// stay a string literal.
static const char kUsage[] =
    "Usage: vxpdsend [FILE]        the Send Problem Determination Info dialog\n"
    "       vxpdsend /Q FILE       send FILE without a window\n"
    "       vxpdsend --help | -h | --version\n\n"
    "Sends one problem determination file (*.RAM) by anonymous FTP, as an image\n"
    "transfer, into " REPORT_DIRECTORY
    " on the host of the setting ProblemReportHost.\n"
    "The dialog exits 0.  /Q exits 0 when the file arrived, the FTP error code\n"
    "(1 to 63) when the transfer failed, 64 when FILE cannot be sent (missing,\n"
    "a directory), 70 when the FTP service or the host is not there, 71 for\n"
    "another transfer failure; 22 for a refused command line, 67 when no window\n"
    "can be opened.  See vxpdsend(1) and vxkit.conf(5).\n";

int SendProgramMain(int argc, char** argv) {
  if (AnswerTerminalOption(argc, argv, "vxpdsend", kUsage)) return 0;
  // The tests stop at the first mismatch, so an empty argument or a lone "-" is never read past
  // its terminator. "-q" counts as "/Q", while "/Quit.RAM" falls through to the dialog.
  if (argc > 1 && (argv[1][0] == '/' || argv[1][0] == '-') &&
      (argv[1][1] == 'Q' || argv[1][1] == 'q') && argv[1][2] == '\0') {
    // Program name, switch and file make three; an unquoted path with a space makes four and is
    // refused.
    if (argc != 3) {
      std::fprintf(stderr, "vxpdsend: /Q takes exactly one file; see vxpdsend --help\n");
      return SEND_STATUS_BADCOMMAND;
    }
    return SendQuietly(argv[2]);
  }
  std::string why;
  if (!DisplayAvailable(&why)) {
    std::fprintf(stderr,
                 "vxpdsend: cannot open a window: no display (%s); use /Q FILE to send without "
                 "a window\n",
                 why.c_str());
    return SEND_STATUS_NODISPLAY;
  }

  return RunSendDialog(argc, argv);
}
