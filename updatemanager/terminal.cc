#include "updatemanager/terminal.h"

#include <cstdio>
#include <cstring>

#include "platform/kit/settings.h"

// The Command Syntax dialog keeps the platform's own words (a drive and a
// backslash); a terminal on this system is told of the paths it has.
void PrintHelp() {
  std::printf(
      "Usage: vxfix [/A update_location [/B] | /U | /D] [/Q] [--verbose]\n"
      "             [--wait SECONDS] [setup arguments]\n"
      "       vxfix /?   |   vxfix --help   |   vxfix --version\n"
      "\n"
      "Without arguments, vxfix opens the Software Update dialog.\n"
      "[/A update_location] - Apply the software update in the directory\n"
      "                       update_location, an absolute or relative path such\n"
      "                       as /srv/updates/fix1 (a mounted share will do).\n"
      "[/B] - Create a backup when applying a software update.\n"
      "[/D] - Delete the copy of changed files that was created when you\n"
      "       previously applied a software update.\n"
      "[/Q] - Do not display any window or message.\n"
      "[/U] - Restore the most recent software update backup for this product.\n"
      "[--verbose] - With /Q, say each step of the run on standard error.\n"
      "[/?, /H] - The Command Syntax dialog (its text here when there is no display).\n"
      "[--wait SECONDS] - Wait that long for a lock another run holds.\n"
      "[--help] - Print this text.   [--version] - Print the kit's version.\n"
      "[--settings] - Print every setting in effect and where it comes from.\n"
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
    if (std::strcmp(argument, "--help") == 0) {
      PrintHelp();
      *status = 0;
      return true;
    }
    if (std::strcmp(argument, "--settings") == 0) {
      *status = PrintKitSettings(stdout);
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
