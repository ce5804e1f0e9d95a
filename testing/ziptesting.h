// Zip fixtures for the tests of the zip tools, made and read with libzip
// directly: MakeZip writes an archive of given entries (any names, hostile
// ones too); ReadZip reads every entry back in full, checksums checked;
// OtherReadersComplaints has Info-ZIP and Python check an archive too.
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
  int method = -1;     // when not -1, this libzip compression method
};

// Creates (or replaces) the archive at path; false when libzip refused.
bool MakeZip(const std::string& path, const std::vector<Entry>& entries);

// Every entry name with its data.  False, with error set, when the archive
// does not open with full consistency checks or an entry does not read back.
bool ReadZip(const std::string& path, std::map<std::string, std::string>& entries,
             std::string* error = nullptr);

// The compression method of every entry, by name.
std::map<std::string, int> CompressionMethods(const std::string& path);

// What Info-ZIP's "unzip -t" and "zipinfo" and Python's zipfile (every
// entry read, checksums checked) say against the archive; empty when all
// three accept it.
std::string OtherReadersComplaints(const std::string& path);

// The file mode bits of path (st_mode & 07777), or -1.
int ModeOf(const std::string& path);

// Every file below dir as "relative/path" -> content, directories left out.
std::map<std::string, std::string> ReadTree(const std::string& dir);

}  // namespace ziptesting
