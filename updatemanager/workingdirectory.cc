#include "updatemanager/workingdirectory.h"

#include <cstring>

#include "common/pathtext.h"
#include "platform/dos/directory.h"

char WorkingDirectory[CCHMAXPATH];
bool RemoveAfterInstall = true;

// The local separator of paths.
static const char kSeparator = '/';

// A directory too long for the buffer leaves WorkingDirectory empty rather
// than naming another directory.
void SetWorkingDirectory() {
  RemoveAfterInstall = true;
  WorkingDirectory[0] = '\0';
  char current[CCHMAXPATH];
  ULONG length = CCHMAXPATH - 1;
  current[0] = kSeparator;
  if (DosQueryCurrentDir(0, reinterpret_cast<PBYTE>(current + 1), &length) != NO_ERROR) return;
  char* joined = JoinPath(current, "update", kSeparator, nullptr);
  if (joined == nullptr) return;
  if (std::strlen(joined) < sizeof WorkingDirectory) std::strcpy(WorkingDirectory, joined);
  delete[] joined;
}
