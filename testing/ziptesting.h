// Zip fixtures for the tests of the zip tools, made and read with libzip
// directly: MakeZip writes an archive of given entries (any names, hostile
// ones too); ReadZip reads every entry back in full, checksums checked.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace ziptesting {

struct Entry {
  std::string name;  // stored as given; a name ending in "/" is a directory
  std::string content;
  unsigned mode = 0;   // Unix permission bits to store; 0 stores none
  bool store = false;  // stored without compression
};

// Creates (or replaces) the archive at path; false when libzip refused.
bool MakeZip(const std::string& path, const std::vector<Entry>& entries);

// Every entry name with its data.  False, with error set, when the archive
// does not open with full consistency checks or an entry does not read back.
bool ReadZip(const std::string& path, std::map<std::string, std::string>& entries,
             std::string* error = nullptr);

// The file mode bits of path (st_mode & 07777), or -1.
int ModeOf(const std::string& path);

// Every file below dir as "relative/path" -> content, directories left out.
std::map<std::string, std::string> ReadTree(const std::string& dir);

}  // namespace ziptesting
