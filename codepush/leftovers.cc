/*
 * Clears away what killed runs left behind, in two passes of one shape: Find first collects the
 * matching names into a vector, then the loop tests and removes them one by one. A directory found
 * in the current directory goes when its name starts with the exact prefix and OwnerGone can open
 * its owner file with sharing denied. A file in the Code Server goes when its name has one of the
 * two temporary forms. Failed removals are passed over in silence.
 */
#include "codepush/leftovers.h"

#include <cstring>
#include <string>
#include <vector>

#include "codepush/refresh.h"
#include "platform/dos/file.h"
#include "platform/dos/find.h"
#include "platform/kit/atomicfile.h"

static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
static bool IsAlnum(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// One index moves from left to right: for B12.ZIP.a1B2c3 it stands at 3 after the digits, at 8
// after ".zip." compared in lower case, and at 14, the terminator, after six letters or digits. A
// name that ends early fails at its NUL, so nothing beyond it is read.
bool IsZipTemporary(const char* name) {
  if (name[0] != 'b' && name[0] != 'B') return false;
  size_t i = 1;
  while (IsDigit(name[i])) ++i;
  if (i == 1) return false;
  static const char Zip[] = ".zip.";
  for (size_t k = 0; k < sizeof Zip - 1; ++k, ++i) {
    char c = name[i] >= 'A' && name[i] <= 'Z' ? name[i] - 'A' + 'a' : name[i];
    if (c != Zip[k]) return false;
  }
  for (int k = 0; k < 6; ++k, ++i)
    if (!IsAlnum(name[i])) return false;
  return name[i] == '\0';
}

// The names that match pattern, hidden ones included: the directories, or
// else the files.  The search ends before anything is removed, since all
// searches share the one system search handle.
static std::vector<std::string> Find(const std::string& pattern, bool directories) {
  std::vector<std::string> names;
  FILEFINDBUF3 found;
  HDIR search = HDIR_SYSTEM;
  ULONG count = 1;
  APIRET rc = DosFindFirst(pattern.c_str(), &search,
                           (directories ? FILE_DIRECTORY : FILE_NORMAL) | FILE_HIDDEN, &found,
                           sizeof found, &count, FIL_STANDARD);
  while (rc == NO_ERROR) {
    // Asking for FILE_DIRECTORY adds directories to the search but does not leave out plain files,
    // so the attribute of the found entry decides.
    bool isDirectory = (found.attrFile & FILE_DIRECTORY) != 0;
    if (isDirectory == directories) names.push_back(found.achName);
    // DosFindNext overwrites count with the number of entries it returned, so the request for one
    // entry is set again.
    count = 1;
    rc = DosFindNext(HDIR_SYSTEM, &found, sizeof found, &count);
  }
  DosFindClose(HDIR_SYSTEM);
  return names;
}

// True when the run that made the extraction directory has ended: its owner
// file exists and nobody holds it.
static bool OwnerGone(const std::string& directory) {
  std::string owner = directory + "/" + EXTRACTION_OWNER;
  HFILE handle = 0;
  ULONG action = 0;
  // Denying all sharing makes the open fail while another process has the file open. A missing
  // owner file fails too, so such a directory is kept.
  if (DosOpen(owner.c_str(), &handle, &action, 0, FILE_NORMAL,
              OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
              OPEN_ACCESS_READONLY | OPEN_SHARE_DENYREADWRITE, nullptr) != NO_ERROR)
    return false;
  DosClose(handle);
  return true;
}

void RemoveLeftovers(const char* codeServerPath) {
  for (const std::string& name : Find(std::string(EXTRACTION_PREFIX) + "*", true)) {
    if (std::strncmp(name.c_str(), EXTRACTION_PREFIX, sizeof EXTRACTION_PREFIX - 1) != 0 ||
        !OwnerGone(name))
      continue;
    RemoveTree(name.c_str());
    // DosDeleteDir refuses a directory that still has entries, so the contents have to go first.
    DosDeleteDir(name.c_str());
  }
  std::string server = codeServerPath;
  for (const std::string& name : Find(server + "/*", false))
    if (IsZipTemporary(name.c_str()) || IsAtomicFileTemporary(name.c_str()))
      DosDelete((server + "/" + name).c_str());
}
