#include "platform/kit/stdiofile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/kit/nameresolve.h"

FILE* OpenStdioFile(const char* name, const char* mode) {
  std::string resolved;
  if (name == nullptr || mode == nullptr || !ResolveName(name, resolved)) return nullptr;
  if (resolved.empty()) return nullptr;
  // "t" (text mode) is the default here; only "b" and the access letters
  // mean anything to the C library.
  std::string cleaned;
  for (const char* m = mode; *m; ++m)
    if (*m != 't') cleaned += *m;
  cleaned += 'e';  // close on exec: no child inherits the kit's open files
  return std::fopen(resolved.c_str(), cleaned.c_str());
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
