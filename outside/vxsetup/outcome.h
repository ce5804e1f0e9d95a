// The outcome of one vxsetup request: its result code and the first cause
// worth telling.  A failure outranks a warning (its message replaces the
// warning's) and the highest result wins; among failures the first cause
// is kept, since later ones are usually its consequences.
#pragma once

#include <string>

// Result codes of vxsetup.
#define VXSETUP_OK 0
#define VXSETUP_WARNING 4         // done, with something passed over
#define VXSETUP_BAD_REQUEST 8     // command line, response file or package unusable
#define VXSETUP_NO_BACKUP 12      // nothing to restore or delete
#define VXSETUP_IO_FAILURE 16     // the product could not be read or written
#define VXSETUP_BUSY 20           // another vxsetup holds the product directory
#define VXSETUP_LINK_REFUSED 24   // a symbolic link in the product or its backups
#define VXSETUP_HALF_APPLIED 28   // a cut-off apply that no backup can undo
#define VXSETUP_OTHER_PRODUCT 32  // a package of another component or language

struct SetupOutcome {
  int result = VXSETUP_OK;
  std::string message;  // the first failure or warning, empty when none
};

// Raises the outcome to at least a warning; keeps an earlier message.
void Warn(SetupOutcome& outcome, const std::string& message);
// Raises the outcome to result; the first failure's message stays.
SetupOutcome& Fail(SetupOutcome& outcome, int result, const std::string& message);
// Fails for a file-system error on what ("cannot write /p/x"): ELOOP, a
// symbolic link on the way that vxsetup refused to follow, gives
// VXSETUP_LINK_REFUSED; every other error VXSETUP_IO_FAILURE.
SetupOutcome& FailFor(SetupOutcome& outcome, int error, const std::string& what);
// The words for error that FailFor uses, with what to do where the error
// says it (an immutable directory, a full or read-only file system).
std::string ErrorWords(int error);
