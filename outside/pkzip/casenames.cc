/*
 * Resolves paths one component at a time against directory listings keyed by folded name.
 * ResolveCase and RememberName share the listings cached in CaseNames, so a name created after its
 * directory was read must be recorded to be found. AllSpellings reads the disk afresh instead.
 */
#include "outside/pkzip/casenames.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "outside/pkzip/zipnames.h"

static std::vector<std::string> ReadNames(const std::string& dir) {
  std::vector<std::string> names;
  // A directory that cannot be opened gives no names, like an empty one.
  if (DIR* handle = opendir(dir.empty() ? "." : dir.c_str())) {
    while (dirent* entry = readdir(handle))
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
        names.push_back(entry->d_name);
    closedir(handle);
  }
  std::sort(names.begin(), names.end());
  return names;
}

static std::map<std::string, std::vector<std::string>>& Listing(CaseNames& names,
                                                                const std::string& dir) {
  auto found = names.dirs.find(dir);
  if (found != names.dirs.end()) return found->second;
  auto& listing = names.dirs[dir];
  for (const std::string& name : ReadNames(dir.empty() ? names.base : names.base + "/" + dir))
    listing[FoldName(name)].push_back(name);
  return listing;
}

std::string ResolveCase(CaseNames& names, const std::string& relative, bool* found) {
  std::string resolved;
  size_t start = 0;
  bool exists = true;
  while (start < relative.size()) {
    size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    std::string part = relative.substr(start, end - start);
    if (exists) {
      // resolved holds the spellings chosen so far: for "vxlib/b.txt" with only VXLIB on disk, the
      // second lookup lists VXLIB.
      auto& listing = Listing(names, resolved);
      auto found = listing.find(FoldName(part));
      if (found == listing.end()) {
        exists = false;
      } else if (std::find(found->second.begin(), found->second.end(), part) ==
                 found->second.end()) {
        part = found->second.front();
      }
    }
    resolved += (resolved.empty() ? "" : "/") + part;
    start = end + 1;
  }
  // An empty path skips the loop with exists still true.
  if (found != nullptr) *found = exists && !relative.empty();
  return resolved;
}

void RememberName(CaseNames& names, const std::string& dir, const std::string& name) {
  auto& spellings = Listing(names, dir)[FoldName(name)];
  // A listing read after name was created already holds it, so it is not added twice; the sorted
  // position keeps front() first in byte order.
  auto at = std::lower_bound(spellings.begin(), spellings.end(), name);
  if (at == spellings.end() || *at != name) spellings.insert(at, name);
}

std::vector<std::string> AllSpellings(const std::string& relative) {
  std::vector<std::string> paths = {""};
  size_t start = 0;
  while (start < relative.size() && !paths.empty()) {
    size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    std::string folded = FoldName(relative.substr(start, end - start));
    std::vector<std::string> next;
    // Every matching spelling is carried on; one that is a file lists no names and drops out if
    // components remain.
    for (const std::string& path : paths)
      for (const std::string& name : ReadNames(path))
        if (FoldName(name) == folded) next.push_back(path.empty() ? name : path + "/" + name);
    paths = std::move(next);
    start = end + 1;
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}
