#include "platform/kit/nameresolve.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cstring>

// Names fit the 260-byte buffers of the file calls, terminator included.
static const size_t kMaxName = 260;

static bool EntryExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The first entry of directory (in byte order) whose name equals component
// without regard to case; empty when there is none.
static std::string MatchInDirectory(const std::string& directory, const std::string& component) {
  DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) return std::string();
  std::string best;
  while (dirent* entry = readdir(dir)) {
    if (strcasecmp(entry->d_name, component.c_str()) != 0) continue;
    if (best.empty() || std::strcmp(entry->d_name, best.c_str()) < 0) best = entry->d_name;
  }
  closedir(dir);
  return best;
}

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
          directoryExists = false;
        } else {
          out += match;
        }
      }
    }
    if (end < length && (out.empty() || out.back() != '/')) out += '/';
    start = end + 1;
  }
  if (out.size() >= kMaxName) return false;
  resolved = out;
  return true;
}
