#include "platform/kit/stdiofile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/kit/nameresolve.h"

FILE* OpenStdioFile(const char* name, const char* mode) {
  std::string resolved;
  if (name == nullptr || mode == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  // A name too long for the platform's buffers is never cut into another.
  if (!ResolveName(name, resolved) || resolved.empty()) {
    errno = ENAMETOOLONG;
    return nullptr;
  }
  // The C library's meaning of the mode, with "t" (text, the default here)
  // left out; "x" creates the file new.
  std::string cleaned;
  bool update = false, exclusive = false;
  for (const char* m = mode; *m; ++m) {
    if (*m == '+') update = true;
    if (*m == 'x') exclusive = true;
    if (*m != 't' && *m != 'x' && *m != 'e') cleaned += *m;
  }
  int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;  // no child inherits the file
  switch (mode[0]) {
    case 'r':
      flags |= update ? O_RDWR : O_RDONLY;
      break;
    case 'w':
      flags |= (update ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
      break;
    case 'a':
      flags |= (update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
      break;
    default:
      errno = EINVAL;
      return nullptr;
  }
  if (exclusive) flags |= O_EXCL;
  // Opened without blocking, so that a FIFO never holds the program up.
  int fd = open(resolved.c_str(), flags, 0666);
  if (fd < 0) return nullptr;
  struct stat info;
  if (mode[0] == 'r' && !update && (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
    // Data is read from regular files only: a FIFO, device or directory is
    // refused at once.
    close(fd);
    errno = EINVAL;
    return nullptr;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  FILE* file = fdopen(fd, cleaned.c_str());
  if (file == nullptr) {
    int saved = errno;
    close(fd);
    errno = saved;
  }
  return file;
}

FILE* CreateNewStdioFile(const char* name) {
  std::string resolved;
  if (name == nullptr || !ResolveName(name, resolved) || resolved.empty()) {
    errno = ENAMETOOLONG;
    return nullptr;
  }
  // A name that resolved to another spelling exists in another case;
  // O_EXCL refuses the exact name, a dangling link included.
  struct stat info;
  if (lstat(resolved.c_str(), &info) == 0) {
    errno = EEXIST;
    return nullptr;
  }
  int fd = open(resolved.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  FILE* file = fdopen(fd, "w");
  if (file == nullptr) {
    int saved = errno;
    close(fd);
    unlink(resolved.c_str());
    errno = saved;
  }
  return file;
}

int CloseStdioFile(FILE* file) {
  // A write that failed inside fprintf has left its errno and the error
  // flag; the flush and close are asked next, each errno taken at once.
  int error = 0;
  errno = 0;
  if (std::fflush(file) != 0 || std::ferror(file)) error = errno != 0 ? errno : EIO;
  errno = 0;
  if (std::fclose(file) != 0 && error == 0) error = errno != 0 ? errno : EIO;
  return error;
}

int RemoveRegularFile(const char* name) {
  std::string resolved;
  if (name == nullptr || !ResolveName(name, resolved) || resolved.empty()) return ENAMETOOLONG;
  struct stat info;
  if (lstat(resolved.c_str(), &info) != 0) return errno;
  if (!S_ISREG(info.st_mode)) return EINVAL;
  return unlink(resolved.c_str()) == 0 ? 0 : errno;
}
