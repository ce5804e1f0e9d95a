/*
 * Implements OS/2 file calls on POSIX ones, with a handle being the file descriptor itself. Calls
 * that take a name first pass it through ResolveName and then work on the resolved form, while
 * failed system calls mostly go through ErrorFromErrno. Sharing between opens rests on flock locks
 * taken in DosOpen, which last until the descriptor is closed. The status helpers convert a stat
 * result into the packed OS/2 dates, sizes and attributes.
 */
#include "platform/dos/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/dos/error.h"
#include "platform/dos/fileinfo.h"
#include "platform/kit/nameresolve.h"

// Expects the last path component, not a whole path, since the hidden test looks at the first
// character. Read-only means that no write bit is set for anyone, whatever the caller's own
// rights.
ULONG AttributesOf(const char* name, const struct stat& st) {
  ULONG attributes = FILE_NORMAL;
  if (S_ISDIR(st.st_mode)) attributes |= FILE_DIRECTORY;
  if (name[0] == '.' && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0)
    attributes |= FILE_HIDDEN;
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) attributes |= FILE_READONLY;
  return attributes;
}

void DateTimeOf(time_t when, FDATE* date, FTIME* time) {
  struct tm local;
  localtime_r(&when, &local);
  // The year field has seven bits, so it holds 1980 to 2107: 2024 is stored as 44, and years
  // outside the range are clamped rather than wrapped.
  int year = local.tm_year + 1900 - 1980;
  if (year < 0) year = 0;
  if (year > 127) year = 127;
  date->day = local.tm_mday;
  date->month = local.tm_mon + 1;
  date->year = year;
  // Two-second units fit the five-bit field, so 59 seconds is stored as 29.
  time->twosecs = local.tm_sec / 2;
  time->minutes = local.tm_min;
  time->hours = local.tm_hour;
}

static void FillStatus(const char* name, const struct stat& st, FILESTATUS3* status) {
  std::memset(status, 0, sizeof *status);
  DateTimeOf(st.st_ctime, &status->fdateCreation, &status->ftimeCreation);
  DateTimeOf(st.st_atime, &status->fdateLastAccess, &status->ftimeLastAccess);
  DateTimeOf(st.st_mtime, &status->fdateLastWrite, &status->ftimeLastWrite);
  // Sizes beyond 32 bits are reported as the largest ULONG instead of being cut to their low bits.
  status->cbFile = st.st_size > UINT32_MAX ? UINT32_MAX : static_cast<ULONG>(st.st_size);
  // st_blocks counts 512-byte units whatever the file system's block size, so 8 blocks are 4096
  // bytes.
  off_t allocated = static_cast<off_t>(st.st_blocks) * 512;
  status->cbFileAlloc = allocated > UINT32_MAX ? UINT32_MAX : static_cast<ULONG>(allocated);
  const char* last = std::strrchr(name, '/');
  status->attrFile = AttributesOf(last ? last + 1 : name, st);
}

APIRET DosOpen(PCSZ pszFileName, PHFILE phf, PULONG pulAction, ULONG cbFile, ULONG ulAttribute,
               ULONG fsOpenFlags, ULONG fsOpenMode, PEAOP2 peaop2) {
  if (pszFileName == nullptr || phf == nullptr) return ERROR_INVALID_PARAMETER;
  std::string name;
  if (!ResolveName(pszFileName, name)) return ERROR_FILENAME_EXCED_RANGE;
  if (name.empty()) return ERROR_FILE_NOT_FOUND;

  // The low four bits say what to do with an existing file, the next four with a missing one: 0x12
  // means replace if it exists, create if it does not.
  ULONG ifExists = fsOpenFlags & 0x0F;
  ULONG ifNew = (fsOpenFlags >> 4) & 0x0F;
  int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  switch (fsOpenMode & 0x07) {
    case OPEN_ACCESS_READONLY:
      flags |= O_RDONLY;
      break;
    case OPEN_ACCESS_WRITEONLY:
      flags |= O_WRONLY;
      break;
    case OPEN_ACCESS_READWRITE:
      flags |= O_RDWR;
      break;
    default:
      return ERROR_INVALID_ACCESS;
  }

  struct stat st;
  // This check chooses the action and the specific error codes; the open below may still find a
  // different state.
  bool exists = stat(name.c_str(), &st) == 0;
  ULONG action = 0;
  bool readOnly = (flags & O_ACCMODE) == O_RDONLY;
  if (exists) {
    if (S_ISDIR(st.st_mode)) return ERROR_ACCESS_DENIED;
    // Data is read from regular files only, as a directory is refused.
    if (readOnly && !S_ISREG(st.st_mode)) return ERROR_ACCESS_DENIED;
    if (ifExists == OPEN_ACTION_FAIL_IF_EXISTS) return ERROR_OPEN_FAILED;
    if (ifExists == OPEN_ACTION_REPLACE_IF_EXISTS) {
      // Replacing truncates the file, which needs write access.
      if (readOnly) return ERROR_INVALID_ACCESS;
      flags |= O_TRUNC;
      action = FILE_TRUNCATED;
    } else {
      action = FILE_EXISTED;
    }
  } else {
    if (ifNew != 1) {
      // A missing directory keeps its own error code; a file that is merely absent, with creation
      // not requested, is an open failure.
      APIRET missing = ErrorFromErrno(ENOENT, name.c_str());
      return missing == ERROR_PATH_NOT_FOUND ? missing : ERROR_OPEN_FAILED;
    }
    // O_EXCL makes the open fail if the name has appeared since the check, so FILE_CREATED is
    // reported only for a file this call made. That matters below, where a created file is
    // unlinked on failure.
    flags |= O_CREAT | O_EXCL;
    action = FILE_CREATED;
  }
  mode_t mode = (ulAttribute & FILE_READONLY) ? 0444 : 0666;
  int fd = open(name.c_str(), flags, mode);
  if (fd < 0) return ErrorFromErrno(errno, name.c_str());
  // What was opened may have been replaced after the check above.
  if (readOnly && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    close(fd);
    return ERROR_ACCESS_DENIED;
  }
  // Opened without blocking, so that a named pipe with no writer does not
  // hang the caller; ordinary blocking reads and writes from here on.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);

  // Share modes between opens: readers that deny nothing (or only writing)
  // share; a handle that denies reading excludes every other handle.
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    // The share mode sits above the access bits: 0x42 is read-write access with deny-none, which
    // takes a shared lock.
    ULONG share = fsOpenMode & 0x70;
    int lock =
        (share == OPEN_SHARE_DENYREAD || share == OPEN_SHARE_DENYREADWRITE) ? LOCK_EX : LOCK_SH;
    // LOCK_NB turns a conflict into an immediate sharing violation instead of a wait.
    if (flock(fd, lock | LOCK_NB) != 0) {
      close(fd);
      // Only a file made by this call is removed; one that already existed must survive the
      // refusal.
      if (action == FILE_CREATED) unlink(name.c_str());
      return ERROR_SHARING_VIOLATION;
    }
    // The initial size applies to new files only, and cbFile is ignored when an existing file is
    // opened or replaced.
    if (action == FILE_CREATED && cbFile > 0 && ftruncate(fd, cbFile) != 0) {
      close(fd);
      unlink(name.c_str());
      return ERROR_DISK_FULL;
    }
  }
  *phf = static_cast<HFILE>(fd);
  if (pulAction) *pulAction = action;
  return NO_ERROR;
}

// Closing the descriptor also gives up the share lock taken by DosOpen.
APIRET DosClose(HFILE hFile) {
  if (close(static_cast<int>(hFile)) != 0) return ERROR_INVALID_HANDLE;
  return NO_ERROR;
}

// A read interrupted by a signal is retried. End of file is NO_ERROR with a count of 0, and the
// count may be smaller than requested. On failure *pcbActual is left untouched.
APIRET DosRead(HFILE hFile, PVOID pBuffer, ULONG cbRead, PULONG pcbActual) {
  ssize_t n;
  do {
    n = read(static_cast<int>(hFile), pBuffer, cbRead);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return errno == EBADF ? ERROR_INVALID_HANDLE : ERROR_READ_FAULT;
  if (pcbActual) *pcbActual = static_cast<ULONG>(n);
  return NO_ERROR;
}

APIRET DosWrite(HFILE hFile, const void* pBuffer, ULONG cbWrite, PULONG pcbActual) {
  const char* data = static_cast<const char*>(pBuffer);
  ULONG done = 0;
  // write may accept only part of the data, so the loop continues from the first unwritten byte.
  // If 100 bytes are asked for and 60 are taken, the next call offers 40.
  while (done < cbWrite) {
    ssize_t n = write(static_cast<int>(hFile), data + done, cbWrite - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Reports how much was written before the error.
      if (pcbActual) *pcbActual = done;
      if (errno == EBADF) return ERROR_INVALID_HANDLE;
      return errno == ENOSPC ? ERROR_DISK_FULL : ERROR_WRITE_FAULT;
    }
    done += static_cast<ULONG>(n);
  }
  if (pcbActual) *pcbActual = done;
  return NO_ERROR;
}

APIRET DosQueryHType(HFILE hFile, PULONG pType, PULONG pAttr) {
  struct stat st;
  if (fstat(static_cast<int>(hFile), &st) != 0) return ERROR_INVALID_HANDLE;
  ULONG type = HANDTYPE_FILE;
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
    type = HANDTYPE_DEVICE;
  else if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))
    type = HANDTYPE_PIPE;
  if (pType) *pType = type;
  if (pAttr) *pAttr = 0;
  return NO_ERROR;
}

APIRET DosDelete(PCSZ pszFile) {
  std::string name;
  if (!ResolveName(pszFile, name)) return ERROR_FILENAME_EXCED_RANGE;
  struct stat st;
  // lstat examines the entry itself, so a symbolic link is judged and deleted as a link, even when
  // it points to a directory.
  if (lstat(name.c_str(), &st) != 0) return ErrorFromErrno(errno, name.c_str());
  if (S_ISDIR(st.st_mode)) return ERROR_ACCESS_DENIED;
  // A read-only file is refused, as OS/2 refuses it, whoever asks.
  if (!S_ISLNK(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
    return ERROR_ACCESS_DENIED;
  if (unlink(name.c_str()) != 0) return ErrorFromErrno(errno, name.c_str());
  return NO_ERROR;
}

APIRET DosCreateDir(PCSZ pszDirName, PEAOP2 peaop2) {
  std::string name;
  if (!ResolveName(pszDirName, name)) return ERROR_FILENAME_EXCED_RANGE;
  if (name.empty()) return ERROR_PATH_NOT_FOUND;
  if (mkdir(name.c_str(), 0777) != 0) {
    if (errno == ENOENT) return ERROR_PATH_NOT_FOUND;
    return ErrorFromErrno(errno, name.c_str());
  }
  return NO_ERROR;
}

APIRET DosDeleteDir(PCSZ pszDir) {
  std::string name;
  if (!ResolveName(pszDir, name)) return ERROR_FILENAME_EXCED_RANGE;
  struct stat st, cwd;
  if (stat(name.c_str(), &st) != 0) return ERROR_PATH_NOT_FOUND;
  if (!S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
  // Device and inode identify the directory however its name is spelled. The test is needed
  // because Linux lets a process remove its own current directory through another path.
  if (stat(".", &cwd) == 0 && cwd.st_dev == st.st_dev && cwd.st_ino == st.st_ino)
    return ERROR_CURRENT_DIRECTORY;
  if (rmdir(name.c_str()) != 0) return ErrorFromErrno(errno, name.c_str());
  return NO_ERROR;
}

// The absolute form of name: relative names are taken from the current
// directory, "." and ".." components are folded.
static std::string AbsoluteName(const std::string& name) {
  std::string full;
  if (name.empty() || name[0] != '/') {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) return std::string();
    full = cwd;
    full += '/';
  }
  full += name;
  std::string out;
  size_t start = 0;
  // The bound includes full.size() so that the last component is handled. "/a/b/../c" grows to
  // "/a/b", shrinks to "/a" and ends as "/a/c".
  while (start <= full.size()) {
    size_t end = full.find('/', start);
    if (end == std::string::npos) end = full.size();
    std::string part = full.substr(start, end - start);
    if (part == "..") {
      size_t slash = out.find_last_of('/');
      // With nothing left to remove, ".." stays at the root.
      out.resize(slash == std::string::npos ? 0 : slash);
    } else if (!part.empty() && part != ".") {
      out += '/';
      out += part;
    }
    start = end + 1;
  }
  return out.empty() ? "/" : out;
}

APIRET DosQueryPathInfo(PCSZ pszPathName, ULONG ulInfoLevel, PVOID pInfoBuf, ULONG cbInfoBuf) {
  if (pszPathName == nullptr || pInfoBuf == nullptr) return ERROR_INVALID_PARAMETER;
  std::string name;
  if (!ResolveName(pszPathName, name)) return ERROR_FILENAME_EXCED_RANGE;
  if (ulInfoLevel == FIL_STANDARD) {
    // The size is checked before the file is looked up, so a short buffer is reported even for a
    // missing name.
    if (cbInfoBuf < sizeof(FILESTATUS3)) return ERROR_BUFFER_OVERFLOW;
    struct stat st;
    if (name.empty()) return ERROR_FILE_NOT_FOUND;
    if (stat(name.c_str(), &st) != 0) return ErrorFromErrno(errno, name.c_str());
    FillStatus(name.c_str(), st, static_cast<FILESTATUS3*>(pInfoBuf));
    return NO_ERROR;
  }
  if (ulInfoLevel == FIL_QUERYFULLNAME) {
    std::string full = AbsoluteName(name);
    std::string resolved;
    // Resolved again in absolute form, since a relative name that fits the length limit may exceed
    // it once the current directory is put in front.
    if (!ResolveName(full.c_str(), resolved)) return ERROR_FILENAME_EXCED_RANGE;
    // The terminator counts too, and nothing is written when the name does not fit.
    if (resolved.size() + 1 > cbInfoBuf) return ERROR_BUFFER_OVERFLOW;
    std::memcpy(pInfoBuf, resolved.c_str(), resolved.size() + 1);
    return NO_ERROR;
  }
  return ERROR_INVALID_PARAMETER;
}
