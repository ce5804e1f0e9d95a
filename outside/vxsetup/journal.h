// The journal of one apply, restore or delete (platform/kit/productjournal.h
// gives its name and what it means to the rest of the kit): written whole
// and durable before the first change to the product, removed as the last
// step once every file is in place.  It names the operation, the backup it
// works with (0: none), the package's directory and the files an apply
// puts in place, so that a later run can finish or undo it, or say which
// files are in doubt.
#pragma once

#include <string>
#include <vector>

#include "outside/vxsetup/outcome.h"

struct Journal {
  std::string operation;  // PRODUCT_JOURNAL_APPLY, _RESTORE or _DELETE
  long backup = 0;
  std::string source;
  std::vector<std::string> files;
};

// Puts the journal in place in the open product directory, durable before
// this returns true; false with outcome failed (nothing changed).
bool WriteJournal(int product, const std::string& productPath, const Journal& journal,
                  SetupOutcome& outcome);
// 1 with journal filled when there is one, 0 when there is none, -1 with
// error set when one is there but cannot be read or is not a journal
// (EINVAL).
int ReadJournal(int product, Journal& journal, int& error);
// Removes the journal durably; false with outcome failed.
bool RemoveJournal(int product, const std::string& productPath, SetupOutcome& outcome);
