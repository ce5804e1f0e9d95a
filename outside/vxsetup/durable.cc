#include "outside/vxsetup/durable.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "outside/vxsetup/durablestep.h"
#include "outside/vxsetup/relpath.h"
#include "platform/kit/atomicfile.h"

void SyncDirectory(const std::string& path) {
  int fd = open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

namespace {

// Opens from for reading when it is a regular file; -1 with error set.
int OpenSource(const std::string& from, struct stat& st, int& error) {
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) {
    error = errno;
    return -1;
  }
  bool stated = fstat(in, &st) == 0;
  if (!stated || !S_ISREG(st.st_mode)) {
    error = stated ? EINVAL : errno;
    close(in);
    return -1;
  }
  return in;
}

// Copies the contents of in to out, then in's permission bits and, with
// keepTime, its modification time.  Syncing is the caller's.
bool CopyOpenFile(int in, const struct stat& st, int out, bool keepTime, int& error) {
  bool ok = true;
  char buffer[65536];
  while (ok) {
    ssize_t n = read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0) ok = false;
      break;
    }
    for (ssize_t done = 0; ok && done < n;) {
      ssize_t written = write(out, buffer + done, n - done);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0)
        ok = false;
      else
        done += written;
    }
  }
  if (ok) ok = fchmod(out, st.st_mode & 07777) == 0;
  if (ok && keepTime) {
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    ok = futimens(out, times) == 0;
  }
  if (!ok) error = errno ? errno : EIO;
  return ok;
}

}  // namespace

bool CopyFile(const std::string& from, const std::string& to, bool keepTime, int& error) {
  struct stat st;
  int in = OpenSource(from, st, error);
  if (in < 0) return false;
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (out < 0) {
    error = errno;
    close(in);
    return false;
  }
  bool ok = CopyOpenFile(in, st, out, keepTime, error);
  if (ok && fsync(out) != 0) {
    ok = false;
    error = errno;
  }
  if (close(out) != 0 && ok) {
    ok = false;
    error = errno;
  }
  close(in);
  if (!ok) unlink(to.c_str());
  return ok;
}

bool MakeParents(const std::string& base, const std::string& relative, int& error) {
  std::string parent = ParentOf(relative);
  size_t at = 0;
  while (!parent.empty()) {
    size_t slash = parent.find('/', at);
    std::string part = parent.substr(0, slash);
    if (mkdir(Join(base, part).c_str(), 0755) != 0 && errno != EEXIST) {
      error = errno;
      return false;
    }
    if (slash == std::string::npos) break;
    at = slash + 1;
  }
  return true;
}

bool InstallFile(const std::string& from, const std::string& product, const std::string& relative,
                 int& error) {
  struct stat st;
  int in = OpenSource(from, st, error);
  if (in < 0) return false;
  AtomicFile file;
  error = AtomicFileBegin(file, Join(product, relative), 0600);
  bool ok = error == 0 && CopyOpenFile(in, st, file.fd, true, error);
  close(in);
  if (!ok) return false;
  DurableStep();
  error = AtomicFileCommit(file);
  if (error != 0) return false;
  DurableStep();
  return true;
}

void RemoveTemporaries(const std::string& directory) {
  DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> leftovers;
  while (dirent* entry = readdir(dir))
    if (IsAtomicFileTemporary(entry->d_name)) leftovers.push_back(entry->d_name);
  closedir(dir);
  for (const std::string& name : leftovers) unlink(Join(directory, name).c_str());
}
