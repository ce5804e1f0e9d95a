/*
 * Turns errno values into OS/2 results. ENOENT alone needs more than a table, because OS/2
 * separates a missing file from a missing directory; that case looks at the file system again,
 * after the failed call.
 */
#include "platform/dos/error.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

// A missing entry is ERROR_PATH_NOT_FOUND when its directory is missing
// too, else ERROR_FILE_NOT_FOUND.
static APIRET MissingEntryError(const char* path) {
  if (path == nullptr) return ERROR_FILE_NOT_FOUND;
  std::string parent(path);
  size_t slash = parent.find_last_of('/');
  if (slash == std::string::npos) return ERROR_FILE_NOT_FOUND;
  // Keeps the slash when it is the first character: "/x" has parent "/", while "a/b" has parent
  // "a".
  parent.resize(slash == 0 ? 1 : slash);
  struct stat st;
  if (stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
  return ERROR_FILE_NOT_FOUND;
}

// Callers must pass errno before another call can change it.
APIRET ErrorFromErrno(int error, const char* path, APIRET otherwise) {
  switch (error) {
    case ENOENT:
      return MissingEntryError(path);
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case EEXIST:
    case ENOTEMPTY:
      return ERROR_ACCESS_DENIED;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case ENOSPC:
      return ERROR_DISK_FULL;
    case ENOMEM:
    case EAGAIN:
      return ERROR_NOT_ENOUGH_MEMORY;
    case EBUSY:
    case ETXTBSY:
      return ERROR_SHARING_VIOLATION;
    case ENOEXEC:
      return ERROR_BAD_EXE_FORMAT;
    case E2BIG:
      return ERROR_INVALID_PARAMETER;
    default:
      // A fallback of NO_ERROR is replaced, so a failure can't be reported as success.
      return otherwise == NO_ERROR ? ERROR_ACCESS_DENIED : otherwise;
  }
}
