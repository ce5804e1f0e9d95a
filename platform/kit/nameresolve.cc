/*
 * Finds the spelling on disk of a name given in any case. ResolveName tries the whole name first,
 * then walks it from left to right, so each directory is searched under the spelling already found
 * for it. ResolveNameAt does one component against a directory the caller holds open, and both
 * share one scan.
 */
#include "platform/kit/nameresolve.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

// Names fit the 260-byte buffers of the file calls, terminator included.
static const size_t kMaxName = 260;

static bool EntryExists(const std::string& path) {
  struct stat st;
  // lstat, so a symbolic link counts as an entry even when its target is gone.
  return lstat(path.c_str(), &st) == 0;
}

// The first entry of dir (in byte order) whose name equals component
// without regard to case; empty when there is none.  Closes dir.
static std::string MatchInOpenDirectory(DIR* dir, const std::string& component) {
  if (dir == nullptr) return std::string();
  std::string best;
  while (dirent* entry = readdir(dir)) {
    if (strcasecmp(entry->d_name, component.c_str()) != 0) continue;
    // readdir has no fixed order, so the smallest name is kept: README wins over Readme whichever
    // comes first.
    if (best.empty() || std::strcmp(entry->d_name, best.c_str()) < 0) best = entry->d_name;
  }
  closedir(dir);
  return best;
}

static std::string MatchInDirectory(const std::string& directory, const std::string& component) {
  return MatchInOpenDirectory(opendir(directory.empty() ? "." : directory.c_str()), component);
}

std::string ResolveNameAt(int directoryFd, const std::string& component) {
  struct stat st;
  if (fstatat(directoryFd, component.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return component;
  // A fresh open has its own read position, and closing it after the scan leaves the caller's
  // descriptor open.
  int copy = openat(directoryFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (copy < 0) return std::string();
  DIR* dir = fdopendir(copy);
  if (dir == nullptr) {
    // fdopendir takes over the descriptor only when it succeeds.
    close(copy);
    return std::string();
  }
  return MatchInOpenDirectory(dir, component);
}

// resolved is written only just before returning true, so a refused name leaves it untouched.
bool ResolveName(const char* name, std::string& resolved) {
  if (name == nullptr) return false;
  size_t length = std::strlen(name);
  if (length >= kMaxName) return false;
  if (length == 0 || EntryExists(name)) {
    resolved = name;
    return true;
  }
  std::string out;
  size_t start = 0;
  if (name[0] == '/') {
    out = "/";
    start = 1;
  }
  bool directoryExists = true;
  while (start <= length) {
    const char* slash = std::strchr(name + start, '/');
    size_t end = slash ? static_cast<size_t>(slash - name) : length;
    std::string component(name + start, end - start);
    if (!component.empty()) {
      std::string candidate = out + component;
      if (!directoryExists || component == "." || component == ".." || EntryExists(candidate)) {
        out = candidate;
      } else {
        std::string match = MatchInDirectory(out, component);
        if (match.empty()) {
          out = candidate;
          // Nothing can exist below a missing directory, so the remaining components are kept
          // without a lookup.
          directoryExists = false;
        } else {
          out += match;
        }
      }
    }
    // Runs of slashes shrink to one and a trailing one stays: A//b/ becomes A/b/ before any change
    // of case.
    if (end < length && (out.empty() || out.back() != '/')) out += '/';
    start = end + 1;
  }
  if (out.size() >= kMaxName) return false;
  resolved = out;
  return true;
}
