// The durable steps of vxsetup's power-loss build: with
// VXSETUP_POWERLOSS_AT=N the process loses power at its Nth durable step.
// Until then the file calls vxsetup makes are watched (the build links them
// wrapped, -Wl,--wrap): what a file holds past its last fsync, and each
// file or directory created since its directory's last fsync, is what a
// power loss may drop, and is dropped before the process kills itself, as
// a file system that keeps only what was synced would leave it.  Renames
// and removals are taken as done.  Only the test build links this.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "outside/vxsetup/durablestep.h"

extern "C" {
int __real_open(const char* path, int flags, ...);
int __real_openat(int dir, const char* path, int flags, ...);
int __real_fsync(int fd);
int __real_mkdirat(int dir, const char* path, mode_t mode);
int __real_renameat(int olddir, const char* oldpath, int newdir, const char* newpath);
int __real_unlinkat(int dir, const char* path, int flags);
}

namespace {

struct Written {
  off_t synced = 0;    // what the last fsync made durable
  bool entry = false;  // its name is durable (its directory was synced)
  bool directory = false;
};

long lossAt = 0;
long stepsDone = 0;
std::map<std::string, Written>* watched = nullptr;  // by absolute path

std::string PathOf(int fd) {
  char link[64], path[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, path, sizeof path - 1);
  return n > 0 ? std::string(path, n) : std::string();
}

std::string PathAt(int dir, const char* path) {
  if (path[0] == '/' || dir == AT_FDCWD) return path;
  return PathOf(dir) + "/" + path;
}

std::string ParentOf(const std::string& path) { return path.substr(0, path.find_last_of('/')); }

// Records a file opened for writing; existed: whether it was there before.
void Watch(int fd, int flags, bool existed) {
  if (fd < 0 || watched == nullptr || (flags & (O_WRONLY | O_RDWR)) == 0) return;
  std::string path = PathOf(fd);
  if (path.empty() || watched->count(path)) return;
  Written written;
  struct stat st;
  written.entry = existed;
  // Truncated on open, the old bytes are gone whatever is synced later.
  written.synced = existed && !(flags & O_TRUNC) && fstat(fd, &st) == 0 ? st.st_size : 0;
  (*watched)[path] = written;
}

void LosePower() {
  for (const auto& [path, written] : *watched) {
    if (written.entry) {
      // Only a file with bytes past its last sync changes (a truncate
      // would also change the time of one without).
      struct stat st;
      if (!written.directory && stat(path.c_str(), &st) == 0 && st.st_size != written.synced)
        truncate(path.c_str(), written.synced);
    } else {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  }
  raise(SIGKILL);
}

}  // namespace

extern "C" {

int __wrap_open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  mode_t mode = (flags & O_CREAT) ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
  va_end(arguments);
  bool existed = access(path, F_OK) == 0;
  int fd = __real_open(path, flags, mode);
  Watch(fd, flags, existed);
  return fd;
}

int __wrap_openat(int dir, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  mode_t mode = (flags & O_CREAT) ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
  va_end(arguments);
  struct stat st;
  bool existed = fstatat(dir, path, &st, AT_SYMLINK_NOFOLLOW) == 0;
  int fd = __real_openat(dir, path, flags, mode);
  Watch(fd, flags, existed);
  return fd;
}

int __wrap_fsync(int fd) {
  int result = __real_fsync(fd);
  if (result != 0 || watched == nullptr) return result;
  std::string path = PathOf(fd);
  struct stat st;
  if (fstat(fd, &st) != 0) return result;
  if (S_ISDIR(st.st_mode)) {
    for (auto& [name, written] : *watched)
      if (ParentOf(name) == path) written.entry = true;
  } else if (watched->count(path)) {
    (*watched)[path].synced = st.st_size;
  }
  return result;
}

int __wrap_mkdirat(int dir, const char* path, mode_t mode) {
  int result = __real_mkdirat(dir, path, mode);
  if (result == 0 && watched != nullptr) {
    Written written;
    written.directory = true;
    (*watched)[PathAt(dir, path)] = written;
  }
  return result;
}

int __wrap_renameat(int olddir, const char* oldpath, int newdir, const char* newpath) {
  std::string from = PathAt(olddir, oldpath), to = PathAt(newdir, newpath);
  int result = __real_renameat(olddir, oldpath, newdir, newpath);
  if (result == 0 && watched != nullptr) {
    auto found = watched->find(from);
    if (found != watched->end()) {
      Written written = found->second;
      watched->erase(found);
      (*watched)[to] = written;
    }
  }
  return result;
}

int __wrap_unlinkat(int dir, const char* path, int flags) {
  std::string name = PathAt(dir, path);
  int result = __real_unlinkat(dir, path, flags);
  if (result == 0 && watched != nullptr) watched->erase(name);
  return result;
}

}  // extern "C"

void DurableStepsBegin() {
  const char* value = std::getenv("VXSETUP_POWERLOSS_AT");
  lossAt = value ? std::atol(value) : 0;
  stepsDone = 0;
  if (watched == nullptr) watched = new std::map<std::string, Written>;
  watched->clear();
}

void DurableStep() {
  if (++stepsDone == lossAt) LosePower();
}
