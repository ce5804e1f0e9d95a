// Package validation: whether the update package in a fix path was made for
// a Code Server, by the header line of its bundle.lst against the Code
// Server's system level file.  CheckPackage changes nothing on disk.
#pragma once

#include <string>
#include <vector>

#include "platform/dos/os2def.h"
#include "platform/kit/bundleheader.h"

// The header line is read by the kit's one rule for BUNDLE.LST.
using PackageHeader = BundleHeader;

// The three values a version token is compared by.  A major above 15 gives
// a version byte above 0xFF, which matches no system level file.
struct PackageVersion {
  long versionByte;
  long modification;
  long refresh;
};

// The fields of a system level record that the check reads, copied as they
// stand in the file.
struct SystemLevelRecord {
  UCHAR versionByte;  // major in the high four bits, minor in the low four
  UCHAR modificationLevel;
  CHAR serviceLevel[8];  // no terminator when full
  CHAR name[80];         // the last blank-separated word is the language
  CHAR componentId[9];   // NUL-terminated when shorter than 9
  UCHAR refreshLevel;
};

// Offset of the 4-byte record offset in the file, and the record's extent.
constexpr size_t SYSLEVEL_OFFSET_FIELD = 33;
constexpr size_t SYSLEVEL_RECORD_SIZE = 113;

// major.minor.refresh of a version token: each part from its leading digits
// (none give 0), empty parts skipped, a missing part counts as zero, a fourth is ignored.
PackageVersion ParseVersion(const std::string& token);
// The record at the offset stored at byte 33; false when the file is too
// short for the offset or for the record.  Nothing beyond the file is read.
bool ReadSystemLevel(const std::vector<unsigned char>& file, SystemLevelRecord* record);

// The record's component id (at most 9 characters), and whether a package's
// id agrees with it: the same text, or when the stored id fills all 9 bytes,
// a package id that begins with it.
std::string StoredComponentId(const SystemLevelRecord& record);
bool ComponentFits(const std::string& packageId, const SystemLevelRecord& record);
// The version rules, the two service level exceptions of 4.0.0 and 4.0.1
// included.
bool VersionFits(const PackageVersion& version, const SystemLevelRecord& record);
// The Code Server's language: the text after the last blank of the name, NUL
// bytes among its first 79 counting as blanks; the whole name when there is
// no blank.
std::string StoredLanguage(const SystemLevelRecord& record);
bool LanguageFits(const std::string& packageLanguage, const SystemLevelRecord& record);

// CODEPUSH_OK when the package in fixPath fits the Code Server in
// codeServerPath; else the result of the first check that fails (invalid
// package, no Code Server, component id, version, language, in this order),
// after writing the one message of that cause.  A component id, version or
// language token that the header lacks never fits.
LONG CheckPackage(const char* fixPath, const char* codeServerPath);
