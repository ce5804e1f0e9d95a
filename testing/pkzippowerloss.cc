// pkzip2's power-loss build: with PKZIP2_POWERLOSS_AT=N the process loses
// power at its Nth durable step (an fsync, a rename or a removal, before it
// is made).  Until then the file calls are watched (the build links them
// wrapped, -Wl,--wrap), and at the loss what a file system that keeps only
// what was synced may drop is dropped: the bytes of a file past its last
// fsync, a file whose name was never synced into its directory, and a
// rename whose directory was not synced since, which is undone (the old
// file under the name comes back).  Removals are taken as done, the worst
// case for what pkzip2 deletes once it has added it.  Then the process
// kills itself.  Only the test build links this.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

extern "C" {
int __real_openat(int dir, const char* path, int flags, ...);
int __real_fsync(int fd);
int __real_renameat(int olddir, const char* oldpath, int newdir, const char* newpath);
int __real_unlink(const char* path);
}

namespace {

struct Written {
  off_t synced = 0;    // what the last fsync made durable
  bool entry = false;  // its name is durable (its directory was synced)
};

// A rename not yet made durable by a sync of its directory.
struct Rename {
  std::string from, to, kept;  // kept: a link to what stood under to, or ""
};

std::map<std::string, Written>& Watched() {
  static auto* watched = new std::map<std::string, Written>;
  return *watched;
}
std::vector<Rename>& Pending() {
  static auto* pending = new std::vector<Rename>;
  return *pending;
}

std::string PathOf(int fd) {
  char link[64], path[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

std::string PathAt(int dir, const char* path) {
  if (path[0] == '/') return path;
  if (dir != AT_FDCWD) return PathOf(dir) + "/" + path;
  char current[4096];
  return std::string(getcwd(current, sizeof current) ? current : ".") + "/" + path;
}

std::string ParentOf(const std::string& path) { return path.substr(0, path.find_last_of('/')); }

void LosePower() {
  for (auto rename = Pending().rbegin(); rename != Pending().rend(); ++rename) {
    ::rename(rename->to.c_str(), rename->from.c_str());
    if (!rename->kept.empty()) ::rename(rename->kept.c_str(), rename->to.c_str());
    auto found = Watched().find(rename->to);
    if (found != Watched().end()) {
      Written written = found->second;
      Watched().erase(found);
      Watched()[rename->from] = written;
    }
  }
  for (const auto& [path, written] : Watched()) {
    if (!written.entry)
      ::unlink(path.c_str());
    else
      ::truncate(path.c_str(), written.synced);
  }
  raise(SIGKILL);
}

void Step() {
  static long lossAt = [] {
    const char* value = std::getenv("PKZIP2_POWERLOSS_AT");
    return value ? std::atol(value) : 0L;
  }();
  static long stepsDone = 0;
  if (++stepsDone == lossAt) LosePower();
}

}  // namespace

extern "C" {

int __wrap_openat(int dir, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  mode_t mode = (flags & O_CREAT) ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
  va_end(arguments);
  struct stat st;
  bool existed = fstatat(dir, path, &st, AT_SYMLINK_NOFOLLOW) == 0;
  int fd = __real_openat(dir, path, flags, mode);
  if (fd >= 0 && !existed && (flags & O_CREAT)) Watched()[PathOf(fd)] = Written();
  return fd;
}

int __wrap_fsync(int fd) {
  Step();
  int result = __real_fsync(fd);
  std::string path = PathOf(fd);
  struct stat st;
  if (result != 0 || fstat(fd, &st) != 0) return result;
  if (S_ISDIR(st.st_mode)) {
    for (auto& [name, written] : Watched())
      if (ParentOf(name) == path) written.entry = true;
    std::vector<Rename> still;
    for (const Rename& rename : Pending()) {
      if (ParentOf(rename.to) != path) {
        still.push_back(rename);
      } else if (!rename.kept.empty()) {
        __real_unlink(rename.kept.c_str());
      }
    }
    Pending() = still;
  } else if (Watched().count(path)) {
    Watched()[path].synced = st.st_size;
  }
  return result;
}

int __wrap_renameat(int olddir, const char* oldpath, int newdir, const char* newpath) {
  Step();
  Rename rename{PathAt(olddir, oldpath), PathAt(newdir, newpath), ""};
  if (access(rename.to.c_str(), F_OK) == 0) {
    rename.kept = rename.to + ".powerloss-kept";
    if (link(rename.to.c_str(), rename.kept.c_str()) != 0) rename.kept.clear();
  }
  int result = __real_renameat(olddir, oldpath, newdir, newpath);
  if (result != 0) {
    if (!rename.kept.empty()) __real_unlink(rename.kept.c_str());
    return result;
  }
  auto found = Watched().find(rename.from);
  if (found != Watched().end()) {
    Written written = found->second;
    Watched().erase(found);
    Watched()[rename.to] = written;
  }
  Pending().push_back(rename);
  return result;
}

int __wrap_unlink(const char* path) {
  Step();
  return __real_unlink(path);
}

}  // extern "C"
