// A Code Server's system level file syslevel.qrt, read by one rule for
// every program: the record at the offset stored at byte 33 gives the
// level the Code Server holds (version byte, modification and refresh
// levels, service level, component id, and the language its name ends in).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The file's name in a Code Server directory, found as the file calls find
// names (without regard to case).
#define SYSTEM_LEVEL_NAME "syslevel.qrt"

// The fields of a system level record that the kit reads, copied as they
// stand in the file.
struct SystemLevelRecord {
  unsigned char versionByte;  // major in the high four bits, minor in the low four
  unsigned char modificationLevel;
  char serviceLevel[8];  // no terminator when full
  char name[80];         // the last blank-separated word is the language
  char componentId[9];   // NUL-terminated when shorter than 9
  unsigned char refreshLevel;
};

// Offset of the 4-byte record offset in the file, and the record's extent.
constexpr size_t SYSLEVEL_OFFSET_FIELD = 33;
constexpr size_t SYSLEVEL_RECORD_SIZE = 113;

// Results of ReadCodeServerLevel.
#define SYSTEM_LEVEL_OK 0
#define SYSTEM_LEVEL_MISSING 1     // no syslevel.qrt (in any case)
#define SYSTEM_LEVEL_UNREADABLE 2  // not a regular file, or reading it failed
#define SYSTEM_LEVEL_SHORT 3       // too short for the record offset or the record

// The record at the offset stored at byte 33; false when the file is too
// short for the offset or for the record.  Nothing beyond the file is read.
bool ReadSystemLevel(const std::vector<unsigned char>& file, SystemLevelRecord* record);
// The record of directory/syslevel.qrt.  The file is opened without
// blocking and must be a regular file (a FIFO never holds the caller up).
int ReadCodeServerLevel(const std::string& directory, SystemLevelRecord* record);

// The record's component id (at most 9 characters).
std::string StoredComponentId(const SystemLevelRecord& record);
// The Code Server's language: the text after the last blank of the name, NUL
// bytes among its first 79 counting as blanks; the whole name when there is
// no blank.
std::string StoredLanguage(const SystemLevelRecord& record);
// The service level, without the NUL bytes that end a shorter one.
std::string StoredServiceLevel(const SystemLevelRecord& record);
// The version as a package's header writes it, "major.minor.refresh": the
// minor is the version byte's low four bits, with the modification level
// as its low four bits when there is one ("4.0.1" for 0x40, 0, 1; "4.21.0"
// for 0x41, 5, 0), which is the form a package's version token fits.
std::string StoredVersion(const SystemLevelRecord& record);
