// Paths of vxsetup: a base directory joined with a relative path below it,
// '/' between components; an empty relative path is the base itself.
#pragma once

#include <string>

inline std::string Join(const std::string& base, const std::string& relative) {
  if (relative.empty()) return base;
  if (base.empty()) return relative;
  return base + "/" + relative;
}

// "a/b/c" -> "a/b"; "c" -> "".
inline std::string ParentOf(const std::string& relative) {
  size_t slash = relative.find_last_of('/');
  return slash == std::string::npos ? std::string() : relative.substr(0, slash);
}

// "a/b/c" -> "c".
inline std::string NameOf(const std::string& relative) {
  size_t slash = relative.find_last_of('/');
  return slash == std::string::npos ? relative : relative.substr(slash + 1);
}
