#include "updatemanager/terminal.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/pathtext.h"
#include "platform/kit/settings.h"
#include "updatemanager/facts.h"
#include "updatemanager/request.h"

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
      "[--facts [--file=NAME ...] [code_server ...]] - Print what the kit knows of\n"
      "                       this host (settings, the product's level and backups,\n"
      "                       the last record, each Code Server's level, where each\n"
      "                       file NAME is) as one JSON document.\n"
      "\"-\" may stand for \"/\".  Other arguments are passed to the setup program.\n"
      "A windowless run that fails says why on standard error; every run is\n"
      "recorded in vx2karv.log and vx2karv.jsonl.  Exit statuses, files and\n"
      "settings: see vxfix(1) and vxkit.conf(5).\n");
}

// --facts comes first; after it, --file=NAME asks where a file of that
// name is in the product and in each Code Server directory, and every other
// argument names a Code Server directory.  An empty one, a name that is
// empty or holds a slash, or anything holding a control character refuses
// the command line as every other refusal of vxfix does.
static int FactsRequest(int argc, char** argv, int at) {
  static const char kFile[] = "--file=";
  std::vector<std::string> codeServers;
  std::vector<std::string> fileNames;
  bool refused = at != 1;
  for (int i = at + 1; i < argc; ++i) {
    if (argv[i][0] == '\0' || HasControlCharacter(argv[i])) refused = true;
    if (std::strncmp(argv[i], kFile, sizeof kFile - 1) == 0) {
      std::string name = argv[i] + sizeof kFile - 1;
      if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        refused = true;
      bool asked = false;
      for (const std::string& other : fileNames) asked = asked || other == name;
      if (!asked) fileNames.push_back(name);
    } else {
      codeServers.push_back(argv[i]);
    }
  }
  if (refused) {
    std::fprintf(stderr,
                 "vxfix: the command line was refused (--facts first, then file names as "
                 "--file=NAME and Code Server directories, none empty or with control "
                 "characters); see vxfix --help\n");
    return VXFIX_RC_BADCOMMAND;
  }
  return PrintKitFacts(codeServers, fileNames);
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
    if (std::strcmp(argument, "--facts") == 0) {
      *status = FactsRequest(argc, argv, i);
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
