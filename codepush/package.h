// Package validation: whether the update package in a fix path was made for
// a Code Server, by the header line of its bundle.lst against the Code
// Server's system level file.  CheckPackage changes nothing on disk.
#pragma once

#include <string>
#include <vector>

#include "platform/dos/os2def.h"
#include "platform/kit/bundleheader.h"
#include "platform/kit/systemlevel.h"

// The header line is read by the kit's one rule for BUNDLE.LST.
using PackageHeader = BundleHeader;

// The three values a version token is compared by.  A major above 15 gives
// a version byte above 0xFF, which matches no system level file.
struct PackageVersion {
  long versionByte;
  long modification;
  long refresh;
};

// major.minor.refresh of a version token: each part from its leading digits
// (none give 0), empty parts skipped, a missing part counts as zero, a fourth is ignored.
PackageVersion ParseVersion(const std::string& token);
// Whether a package's component id agrees with the record's: the same
// text, or when the stored id fills all 9 bytes, a package id that begins
// with it.
bool ComponentFits(const std::string& packageId, const SystemLevelRecord& record);
// The version rules, the two service level exceptions of 4.0.0 and 4.0.1
// included.
bool VersionFits(const PackageVersion& version, const SystemLevelRecord& record);
bool LanguageFits(const std::string& packageLanguage, const SystemLevelRecord& record);

// CODEPUSH_OK when the package in fixPath fits the Code Server in
// codeServerPath; else the result of the first check that fails (invalid
// package, no Code Server, component id, version, language, in this order),
// after writing the one message of that cause.  A component id, version or
// language token that the header lacks never fits.
LONG CheckPackage(const char* fixPath, const char* codeServerPath);
