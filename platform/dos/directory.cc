/*
 * Reads and changes the working directory of the whole process, so a change affects how later
 * relative names are looked up. Neither call keeps state of its own.
 */
#include "platform/dos/directory.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/dos/error.h"
#include "platform/kit/nameresolve.h"

APIRET DosQueryCurrentDir(ULONG disknum, PBYTE pBuf, PULONG pcbBuf) {
  if (pcbBuf == nullptr) return ERROR_INVALID_PARAMETER;
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr) return ERROR_PATH_NOT_FOUND;
  const char* text = cwd[0] == '/' ? cwd + 1 : cwd;
  // Counts the terminator: "/home/u" is returned as "home/u" and needs 7 bytes, while the root
  // gives "" and needs 1.
  ULONG needed = static_cast<ULONG>(std::strlen(text) + 1);
  if (pBuf == nullptr || *pcbBuf < needed) {
    *pcbBuf = needed;
    return ERROR_BUFFER_OVERFLOW;
  }
  std::memcpy(pBuf, text, needed);
  return NO_ERROR;
}

APIRET DosSetCurrentDir(PCSZ pszDir) {
  std::string name;
  if (!ResolveName(pszDir, name)) return ERROR_FILENAME_EXCED_RANGE;
  if (name.empty()) return ERROR_PATH_NOT_FOUND;
  if (chdir(name.c_str()) == 0) return NO_ERROR;
  // A directory that is not there is the path itself that was not found.
  if (errno == ENOENT) return ERROR_PATH_NOT_FOUND;
  // The name is passed along for the missing-entry case, but ENOENT has already been answered
  // above.
  return ErrorFromErrno(errno, name.c_str(), ERROR_PATH_NOT_FOUND);
}
