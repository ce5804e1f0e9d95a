// vxsetup: the setup program of the product, as the kit starts it.
//   vxsetup /R <response file> [passed-through arguments...]
// It reads the response file from the current directory and applies the
// package at VXSOURCE to the product directory (the ProductDirectory
// setting), restores the most recent backup, or deletes it, holding the
// product directory's lock throughout.  Result: 0 success, 4 success with
// warnings, 8 bad command line or response file, 12 no backup to restore or
// delete, 16 the product could not be changed, 20 another vxsetup holds the
// product directory or its lock cannot be used, 24 a symbolic link in the
// product or its backups was refused, 28 the product is half-applied (an
// apply without a backup was cut off) and only an apply of that package
// again can finish it.  One message goes to standard error unless /Q is
// among the arguments; the cause of every result but 0 also goes, as one
// line, to the file that VXKIT_CAUSE_FILE names.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "outside/vxsetup/install.h"
#include "outside/vxsetup/productlock.h"
#include "outside/vxsetup/response.h"
#include "outside/vxsetup/stopsignal.h"
#include "platform/kit/causeline.h"
#include "platform/kit/settings.h"
#include "platform/kit/terminaloption.h"

// The letter of a switch "/X" or "-X", in upper case; 0 for anything else.
static char SwitchLetter(const char* argument) {
  if ((argument[0] != '/' && argument[0] != '-') || argument[1] == '\0' || argument[2] != '\0')
    return 0;
  char c = argument[1];
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

static int Finish(bool quiet, const SetupOutcome& outcome, const char* done) {
  if (outcome.result != VXSETUP_OK) WriteCauseLine(outcome.message);
  if (!quiet) {
    if (outcome.result == VXSETUP_OK)
      std::fprintf(stderr, "vxsetup: %s\n", done);
    else if (outcome.result == VXSETUP_WARNING)
      std::fprintf(stderr, "vxsetup: %s, with a warning: %s\n", done, outcome.message.c_str());
    else
      std::fprintf(stderr, "vxsetup: %s\n", outcome.message.c_str());
  }
  return outcome.result;
}

static const char kUsage[] =
    "Usage: vxsetup /R RESPONSE_FILE [/Q] [product arguments]\n"
    "       vxsetup --help | -h | --version\n\n"
    "The product's setup program, as vxfix starts it: reads the response file\n"
    "(VXUPDATETYPE 20 apply, 21 restore the newest backup, 22 delete it; BACKUP;\n"
    "VXSOURCE) and updates the product directory of the setting ProductDirectory.\n"
    "Exit status 0 done, 4 done with warnings, 8 request cannot be carried out,\n"
    "12 no backup, 16 I/O failure, 20 product directory in use, 24 a link in the\n"
    "product directory refused, 28 half-applied product (apply that package\n"
    "again); see vxsetup(8).\n";

int main(int argc, char** argv) {
  if (AnswerTerminalOption(argc, argv, "vxsetup", kUsage)) return 0;
  bool quiet = false;
  const char* responsePath = nullptr;
  for (int i = 1; i < argc; ++i) {
    char letter = SwitchLetter(argv[i]);
    if (letter == 'Q') quiet = true;
    // The name follows /R; a switch there means the name is missing.
    else if (letter == 'R' && i + 1 < argc && SwitchLetter(argv[i + 1]) == 0)
      responsePath = argv[++i];
    // Every other argument is the product's own and changes nothing here.
  }

  SetupOutcome outcome;
  if (responsePath == nullptr) {
    outcome.result = VXSETUP_BAD_REQUEST;
    outcome.message = "no response file was named (usage: vxsetup /R <response file> [/Q])";
    return Finish(quiet, outcome, "");
  }
  ResponseFile response;
  if (!ReadResponseFile(responsePath, response, outcome.message)) {
    outcome.result = VXSETUP_BAD_REQUEST;
    return Finish(quiet, outcome, "");
  }
  std::string product = KitSetting("ProductDirectory", "");
  if (product.empty()) {
    outcome.result = VXSETUP_IO_FAILURE;
    outcome.message = "no product directory is set (ProductDirectory)";
    return Finish(quiet, outcome, "");
  }

  CatchStopSignals();
  KitLock lock;
  int productDirectory = OpenProduct(product, lock, outcome);
  if (productDirectory < 0) return Finish(quiet, outcome, "");
  std::string done;
  switch (response.updateType) {
    case UPDATE_APPLY:
      outcome = ApplyPackage(response.source, productDirectory, product, response.backup);
      done = "software update " + response.source + " applied to " + product +
             (response.backup ? ", with a backup" : "");
      break;
    case UPDATE_RESTORE:
      outcome = RestoreBackup(productDirectory, product);
      done = "backup of " + product + " restored";
      break;
    default:
      outcome = DeleteBackup(productDirectory, product);
      done = "backup of " + product + " deleted";
      break;
  }
  CloseProduct(productDirectory, lock);
  int result = Finish(quiet, outcome, done.c_str());
  EndByStopSignal();
  return result;
}
