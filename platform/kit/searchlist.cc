/*
 * Joins directory and name, resolves the case and accepts the result only when stat finds
 * something other than a directory; the list search repeats this for each entry until one gives a
 * path.
 */
#include "platform/kit/searchlist.h"

#include <sys/stat.h>

#include "platform/kit/nameresolve.h"

std::string FindFileIn(const std::string& directory, const char* name) {
  std::string candidate = directory.empty()         ? std::string(name)
                          : directory.back() == '/' ? directory + name
                                                    : directory + "/" + name;
  std::string resolved;
  if (!ResolveName(candidate.c_str(), resolved)) return std::string();
  struct stat st;
  if (stat(resolved.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return std::string();
  return resolved;
}

std::string FindFileAlong(const std::string& list, const char* name) {
  std::string found;
  size_t start = 0;
  // For "a:" start reaches 2, the size: the empty last entry is skipped and start = 3 ends the
  // loop.
  while (found.empty() && start <= list.size()) {
    size_t end = list.find_first_of(";:", start);
    if (end == std::string::npos) end = list.size();
    std::string directory = list.substr(start, end - start);
    if (!directory.empty()) found = FindFileIn(directory, name);
    start = end + 1;
  }
  return found;
}
