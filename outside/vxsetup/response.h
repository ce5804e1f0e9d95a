// The response file that vxfix writes for the setup program: comment lines
// starting with "*" and "KEY = value" lines.  ReadResponseFile accepts only a
// request vxsetup can carry out: update type 20, 21 or 22, BACKUP 0 or 1,
// and for type 20 a non-empty VXSOURCE, from a regular file (opened
// without blocking, so a FIFO in its place is refused, not waited on).
#pragma once

#include <string>

enum UpdateType { UPDATE_APPLY = 20, UPDATE_RESTORE = 21, UPDATE_DELETE = 22 };

struct ResponseFile {
  int updateType = 0;
  bool backup = false;
  std::string source;  // VXSOURCE as written; may be empty for 21 and 22
};

// True when the file was read and is a valid request; otherwise message
// says what is wrong with it.
bool ReadResponseFile(const std::string& path, ResponseFile& response, std::string& message);
