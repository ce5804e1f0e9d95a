/*
 * Works on names as plain bytes: a stored entry name is cut at either slash and rebuilt with "/"
 * alone, the one separator LastComponent looks for.
 */
#include "outside/pkzip/zipnames.h"

static bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool SafeEntryPath(const std::string& name, std::string& path) {
  path.clear();
  if (name.empty() || IsSeparator(name[0])) return false;
  std::string component;
  std::string result;
  // Runs one step past the end so that the last component is closed like the others: "a/b" adds
  // "b" at i == 3.
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size() && !IsSeparator(name[i])) {
      component += name[i];
      continue;
    }
    if (component == "..") return false;
    if (!component.empty() && component != ".") {
      if (!result.empty()) result += '/';
      result += component;
    }
    component.clear();
  }
  path = result;
  return true;
}

std::string LastComponent(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FoldName(const std::string& name) {
  std::string folded = name;
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return folded;
}
