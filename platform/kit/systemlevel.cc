/*
 * Copies a fixed-layout record out of a system level file and turns its raw fields into strings.
 * ReadCodeServerLevel loads the whole file and hands it to ReadSystemLevel, which fills the record
 * only after both size checks pass. The Stored functions then work on that record alone.
 */
#include "platform/kit/systemlevel.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/kit/stdiofile.h"

bool ReadSystemLevel(const std::vector<unsigned char>& file, SystemLevelRecord* record) {
  if (file.size() < SYSLEVEL_OFFSET_FIELD + 4) return false;
  const unsigned char* field = file.data() + SYSLEVEL_OFFSET_FIELD;
  // Little-endian: bytes 10 01 00 00 give 0x110. The top byte is widened first, since shifting it
  // as an int would overflow from 0x80 up.
  unsigned long long offset =
      field[0] | field[1] << 8 | field[2] << 16 | static_cast<unsigned long long>(field[3]) << 24;
  if (offset + SYSLEVEL_RECORD_SIZE > file.size()) return false;
  const unsigned char* at = file.data() + offset;
  record->versionByte = at[3];
  record->modificationLevel = at[4];
  std::memcpy(record->serviceLevel, at + 15, sizeof record->serviceLevel);
  std::memcpy(record->name, at + 23, sizeof record->name);
  std::memcpy(record->componentId, at + 103, sizeof record->componentId);
  record->refreshLevel = at[112];
  return true;
}

int ReadCodeServerLevel(const std::string& directory, SystemLevelRecord* record) {
  std::string path = directory + "/" SYSTEM_LEVEL_NAME;
  FILE* file = OpenStdioFile(path.c_str(), "rb");
  if (file == nullptr) return errno == ENOENT ? SYSTEM_LEVEL_MISSING : SYSTEM_LEVEL_UNREADABLE;
  std::vector<unsigned char> content;
  unsigned char chunk[65536];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
    content.insert(content.end(), chunk, chunk + got);
  // fread returns 0 at the end and on error alike; ferror must tell them apart before fclose ends
  // the stream.
  bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return SYSTEM_LEVEL_UNREADABLE;
  return ReadSystemLevel(content, record) ? SYSTEM_LEVEL_OK : SYSTEM_LEVEL_SHORT;
}

std::string StoredComponentId(const SystemLevelRecord& record) {
  return std::string(record.componentId, strnlen(record.componentId, sizeof record.componentId));
}

std::string StoredLanguage(const SystemLevelRecord& record) {
  char name[sizeof record.name];
  std::memcpy(name, record.name, sizeof name);
  // The last byte is given up for the terminator. A blank or NUL at index 78 yields an empty
  // language.
  for (size_t i = 0; i + 1 < sizeof name; ++i)
    if (name[i] == '\0') name[i] = ' ';
  name[sizeof name - 1] = '\0';
  const char* blank = std::strrchr(name, ' ');
  return blank ? std::string(blank + 1) : std::string(name);
}

std::string StoredServiceLevel(const SystemLevelRecord& record) {
  return std::string(record.serviceLevel, strnlen(record.serviceLevel, sizeof record.serviceLevel));
}

std::string StoredVersion(const SystemLevelRecord& record) {
  unsigned low = record.versionByte & 0x0F;
  // With version byte 0x41, level 5 gives 1 * 16 + 5 = 21, while level 0 leaves the minor at 1,
  // not 16.
  unsigned minor = record.modificationLevel != 0 ? low * 16 + record.modificationLevel : low;
  return std::to_string(record.versionByte >> 4) + "." + std::to_string(minor) + "." +
         std::to_string(record.refreshLevel);
}
