// The three requests of vxsetup, on a product directory that the caller has
// opened and locked (productlock.h).  An apply copies every regular file
// below the package directory to the same relative path in the product;
// with a backup it first records each step in the backup store
// (backupstore.h), so that a restore undoes an apply that was cut off at any
// point.  No symbolic link in the product or its backups is followed.
#pragma once

#include <string>

#include "outside/vxsetup/outcome.h"

// Type 20: the package at source into product (an open directory that
// productPath names), with a backup when asked.  An apply with a backup
// that fails midway is undone before it returns.  Temporaries that a killed
// run left in a directory it writes to are removed first.
SetupOutcome ApplyPackage(const std::string& source, int product, const std::string& productPath,
                          bool backup);
// Type 21: puts back, byte for byte, every file the most recent backup saved,
// removes every file and directory that apply added, then drops the backup.
// Restoring again after an interrupted restore finishes it.
SetupOutcome RestoreBackup(int product, const std::string& productPath);
// Type 22: drops the most recent backup; the product stays as it is.
SetupOutcome DeleteBackup(int product, const std::string& productPath);
