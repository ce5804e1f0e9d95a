/*
 * Walks relative paths from an open directory, opening each component with O_NOFOLLOW relative to
 * the one before, so a link swapped in midway is refused rather than followed. OpenFileBeneath and
 * StatBeneath open the parent this way and then deal with the last name themselves. Descriptors
 * returned are the caller's to close, and error is meaningful only after a failure.
 */
#include "outside/vxsetup/beneath.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "outside/vxsetup/relpath.h"

int OpenDirectoryBeneath(int base, const std::string& relative, bool create, int& error) {
  // The walk closes each level as it leaves it, so it starts from a duplicate and base stays open.
  // For "" the duplicate itself is returned.
  int fd = fcntl(base, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  size_t at = 0;
  while (at < relative.size()) {
    size_t slash = relative.find('/', at);
    if (slash == std::string::npos) slash = relative.size();
    std::string part = relative.substr(at, slash - at);
    at = slash + 1;
    // Skipping empty parts makes "a//b" the same as "a/b", and a leading '/' still starts at base.
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      close(fd);
      error = EINVAL;
      return -1;
    }
    int next = openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && errno == ENOENT && create) {
      // EEXIST means that the name appeared after the open failed; the second open decides whether
      // it is a directory.
      if (mkdirat(fd, part.c_str(), 0755) != 0 && errno != EEXIST) {
        error = errno;
        close(fd);
        return -1;
      }
      fsync(fd);
      next = openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (next < 0) {
      error = errno;
      // O_DIRECTORY answers a link to a file with ENOTDIR; it is a link all the same.
      struct stat st;
      if (error == ENOTDIR && fstatat(fd, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISLNK(st.st_mode))
        error = ELOOP;
      close(fd);
      return -1;
    }
    close(fd);
    fd = next;
  }
  return fd;
}

int OpenFileBeneath(int base, const std::string& relative, struct stat& st, int& error) {
  int dir = OpenDirectoryBeneath(base, ParentOf(relative), false, error);
  if (dir < 0) return -1;
  // Without O_NONBLOCK, opening a FIFO that has no writer would hang. The flag is cleared once
  // fstat has shown a regular file.
  int fd = openat(dir, NameOf(relative).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) error = errno;
  close(dir);
  if (fd < 0) return -1;
  bool stated = fstat(fd, &st) == 0;
  if (!stated || !S_ISREG(st.st_mode)) {
    error = stated ? EINVAL : errno;
    close(fd);
    return -1;
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

bool StatBeneath(int base, const std::string& relative, struct stat& st, int& error) {
  int dir = OpenDirectoryBeneath(base, ParentOf(relative), false, error);
  if (dir < 0) return false;
  std::string name = NameOf(relative);
  bool ok = fstatat(dir, name.empty() ? "." : name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (!ok) error = errno;
  close(dir);
  return ok;
}

bool RemoveTreeAt(int dir, const std::string& name, int& error) {
  // Files and links go at this first try. A directory answers EISDIR on Linux and EPERM by POSIX,
  // and only then is it entered.
  if (unlinkat(dir, name.c_str(), 0) == 0 || errno == ENOENT) return true;
  if (errno != EISDIR && errno != EPERM) {
    error = errno;
    return false;
  }
  int inner = openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (inner < 0) {
    error = errno;
    return false;
  }
  std::vector<std::string> names;
  if (DIR* listing = fdopendir(fcntl(inner, F_DUPFD_CLOEXEC, 0))) {
    rewinddir(listing);
    while (dirent* entry = readdir(listing)) {
      std::string entryName = entry->d_name;
      if (entryName != "." && entryName != "..") names.push_back(entryName);
    }
    closedir(listing);
  }
  bool ok = true;
  // The call stands before "&& ok" so that the other entries are still removed after one has
  // failed.
  for (const std::string& entryName : names) ok = RemoveTreeAt(inner, entryName, error) && ok;
  close(inner);
  if (ok && unlinkat(dir, name.c_str(), AT_REMOVEDIR) != 0) {
    error = errno;
    ok = false;
  }
  return ok;
}
