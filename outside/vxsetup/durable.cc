#include "outside/vxsetup/durable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "outside/vxsetup/durablestep.h"
#include "outside/vxsetup/relpath.h"

namespace {
const char kTempSuffix[] = ".vxsetup-new";
}  // namespace

std::string TempFor(const std::string& product, const std::string& relative) {
  return Join(Join(product, ParentOf(relative)), "." + NameOf(relative) + kTempSuffix);
}

void SyncDirectory(const std::string& path) {
  int fd = open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

bool CopyFile(const std::string& from, const std::string& to, bool keepTime, int& error) {
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) {
    error = errno;
    return false;
  }
  struct stat st;
  bool stated = fstat(in, &st) == 0;
  if (!stated || !S_ISREG(st.st_mode)) {
    error = stated ? EINVAL : errno;
    close(in);
    return false;
  }
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (out < 0) {
    error = errno;
    close(in);
    return false;
  }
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
  if (ok) ok = fsync(out) == 0;
  if (!ok) error = errno ? errno : EIO;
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
  std::string temp = TempFor(product, relative);
  if (!CopyFile(from, temp, true, error)) return false;
  DurableStep();
  if (rename(temp.c_str(), Join(product, relative).c_str()) != 0) {
    error = errno;
    unlink(temp.c_str());
    return false;
  }
  SyncDirectory(Join(product, ParentOf(relative)));
  DurableStep();
  return true;
}
