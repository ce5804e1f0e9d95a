// The three requests of vxsetup.  An apply copies every regular file below
// the package directory to the same relative path in the product; with a
// backup it first records each step in the backup store (backupstore.h), so
// that a restore undoes an apply that was cut off at any point.
#pragma once

#include <string>

#include "outside/vxsetup/outcome.h"

// Type 20: the package at source into product, with a backup when asked.
// An apply with a backup that fails midway is undone before it returns.
SetupOutcome ApplyPackage(const std::string& source, const std::string& product, bool backup);
// Type 21: puts back, byte for byte, every file the most recent backup saved,
// removes every file and directory that apply added, then drops the backup.
// Restoring again after an interrupted restore finishes it.
SetupOutcome RestoreBackup(const std::string& product);
// Type 22: drops the most recent backup; the product stays as it is.
SetupOutcome DeleteBackup(const std::string& product);
