/*
 * Finds the local file a download name means, matching the last component case-blind against one
 * cached directory. ResolveDownloadName loads that cache when the directory's path, identity or
 * modification time differs from what was kept; NoteDownloadChange brings it up to date after the
 * service's own changes, so they cause no new read. Both reach the cache only under gLock.
 */
#include "outside/ftpapi/localnames.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/kit/nameresolve.h"

namespace {

// The names of one directory, by their lower-case form.
struct DirectoryNames {
  std::string path;  // as resolved; "" for none kept
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{};
  std::unordered_map<std::string, std::string> byKey;
};

std::mutex gLock;
DirectoryNames gNames;

// Folds only A to Z, so "B01.ZIP" gives "b01.zip" and bytes outside ASCII stay as they are.
std::string Key(const char* name) {
  std::string key = name;
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return key;
}

// Nanoseconds count too: two changes within one second can still differ.
bool Same(const DirectoryNames& names, const struct stat& info) {
  return names.device == info.st_dev && names.inode == info.st_ino &&
         names.modified.tv_sec == info.st_mtim.tv_sec &&
         names.modified.tv_nsec == info.st_mtim.tv_nsec;
}

void Remember(DirectoryNames& names, const struct stat& info) {
  names.device = info.st_dev;
  names.inode = info.st_ino;
  names.modified = info.st_mtim;
}

// Adds name, keeping the first in byte order of names that differ in case.
void Add(DirectoryNames& names, const char* name) {
  auto [at, added] = names.byKey.emplace(Key(name), name);
  // Makes the result independent of readdir's order: "README" wins over "Readme", as 'E' sorts
  // before 'e'.
  if (!added && std::strcmp(name, at->second.c_str()) < 0) at->second = name;
}

// Reads the directory afresh; its state is taken first, so that a change
// made while it is read shows at the next look.
bool Load(DirectoryNames& names, const std::string& path) {
  // Cleared first, so a failed load leaves no names and an empty path, which matches no directory
  // later.
  names.path.clear();
  names.byKey.clear();
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return false;
  while (dirent* entry = readdir(dir)) Add(names, entry->d_name);
  closedir(dir);
  names.path = path;
  Remember(names, info);
  return true;
}

// path split into its directory ("." for none) and last component.
void Split(const std::string& path, std::string& directory, std::string& base) {
  std::size_t slash = path.rfind('/');
  // "/a" gives "/" and "a", "d/a" gives "d" and "a"; a trailing "/" leaves base empty.
  directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  base = slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool ResolveDownloadName(const char* name, std::string& resolved) {
  if (name == nullptr || std::strlen(name) >= 260) return false;
  struct stat info;
  // lstat does not follow links, so a link whose target is gone still counts as existing.
  if (*name == '\0' || lstat(name, &info) == 0) {
    resolved = name;
    return true;
  }
  std::string text = name, directory, base;
  Split(text, directory, base);
  if (base.empty() || base == "." || base == "..") return ResolveName(name, resolved);
  std::string resolvedDirectory;
  if (!ResolveName(directory.c_str(), resolvedDirectory)) return false;
  if (stat(resolvedDirectory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    return ResolveName(name, resolved);
  // Stands when no name matches or the directory cannot be read: a new file keeps its given
  // spelling.
  std::string match = base;
  {
    std::lock_guard<std::mutex> hold(gLock);
    if (gNames.path != resolvedDirectory || !Same(gNames, info)) Load(gNames, resolvedDirectory);
    auto found = gNames.byKey.find(Key(base.c_str()));
    if (found != gNames.byKey.end()) match = found->second;
  }
  // A bare name stays bare, without "./" before it.
  if (text.find('/') == std::string::npos) {
    resolved = match;
  } else {
    resolved = resolvedDirectory;
    if (resolved.back() != '/') resolved += '/';
    resolved += match;
  }
  return resolved.size() < 260;
}

void NoteDownloadChange(const std::string& path, bool created) {
  std::string directory, base;
  Split(path, directory, base);
  std::lock_guard<std::mutex> hold(gLock);
  if (gNames.path.empty() || gNames.path != directory) return;
  struct stat info;
  if (stat(directory.c_str(), &info) != 0 || info.st_dev != gNames.device ||
      info.st_ino != gNames.inode) {
    gNames.path.clear();
    return;
  }
  if (created) Add(gNames, base.c_str());
  // Takes over the new modification time, or the next lookup would read the whole directory again.
  Remember(gNames, info);
}
