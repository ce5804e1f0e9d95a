#include "updatemanager/terminal.h"

#include <cstdio>
#include <cstring>

#include "updatemanager/syntaxdialog.h"

void PrintHelp() {
  std::printf(
      "Usage: vxfix [/A update_location [/B] | /U | /D] [/Q] [/V] [setup arguments]\n"
      "       vxfix /?   |   vxfix --help   |   vxfix --version\n\n");
  PrintSyntax(stdout);
  std::printf(
      "\n"
      "Besides:\n"
      "[/V] - With /Q, say each step of the run on standard error.\n"
      "[--help, -h] - Print this text.   [--version] - Print the kit's version.\n"
      "\"-\" may stand for \"/\".  Other arguments are passed to the setup program.\n"
      "A windowless run that fails says why on standard error; every run is\n"
      "recorded in vx2karv.log and vx2karv.jsonl.  Exit statuses, files and\n"
      "settings: see vxfix(1) and vxkit.conf(5).\n");
}

bool TerminalRequest(int argc, char** argv, int* status) {
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    // The argument after /A is the location, whatever it looks like.
    if ((argument[0] == '/' || argument[0] == '-') && (argument[1] == 'A' || argument[1] == 'a')) {
      ++i;
      continue;
    }
    if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
      PrintHelp();
      *status = 0;
      return true;
    }
    if (std::strcmp(argument, "--version") == 0) {
      std::printf("vxfix (vxkit) %s\n", VXKIT_VERSION);
      *status = 0;
      return true;
    }
  }
  return false;
}

void ReportNoDisplay(const char* why) {
  std::fprintf(stderr,
               "vxfix: cannot open a window: no display (%s); use /Q for a windowless run\n", why);
}
