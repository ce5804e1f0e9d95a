// Applying a package to the product directory, and the backups that make an
// apply undoable.  An apply copies every regular file below the package
// directory to the same relative path in the product; with a backup it first
// records, in <product>/.vxbackup/<n>/, each file it will replace (a saved
// copy) and each file and directory it will add, and makes every record
// durable before the product changes, so that a restore undoes an apply
// that was cut off at any point.
#pragma once

#include <string>

// Result codes of vxsetup.
#define VXSETUP_OK 0
#define VXSETUP_WARNING 4      // done, with something passed over
#define VXSETUP_BAD_REQUEST 8  // command line, response file or package unusable
#define VXSETUP_NO_BACKUP 12   // nothing to restore or delete
#define VXSETUP_IO_FAILURE 16  // the product could not be read or written

struct SetupOutcome {
  int result = VXSETUP_OK;
  std::string message;  // the first failure or warning, empty when none
};

// Type 20: the package at source into product, with a backup when asked.
// An apply with a backup that fails midway is undone before it returns.
SetupOutcome ApplyPackage(const std::string& source, const std::string& product, bool backup);
// Type 21: puts back, byte for byte, every file the most recent backup saved,
// removes every file and directory that apply added, then drops the backup.
// Restoring again after an interrupted restore finishes it.
SetupOutcome RestoreBackup(const std::string& product);
// Type 22: drops the most recent backup; the product stays as it is.
SetupOutcome DeleteBackup(const std::string& product);
