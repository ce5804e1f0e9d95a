#include "outside/pkzip/zipnames.h"

static bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool SafeEntryPath(const std::string& name, std::string& path) {
  path.clear();
  if (name.empty() || IsSeparator(name[0])) return false;
  std::string component;
  std::string result;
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

// Classic wildcard match with one backtracking point for the last "*".
static bool MatchFolded(const std::string& pattern, const std::string& name) {
  size_t p = 0, n = 0, starP = std::string::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (starP != std::string::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool MatchWildcard(const std::string& pattern, const std::string& name) {
  std::string folded = FoldName(pattern);
  // OS/2 rule: a trailing ".*" also matches names without any dot, so "*.*"
  // is every name and "A.*" matches "A" as well as "A.DLL".
  if (folded.size() >= 2 && folded.compare(folded.size() - 2, 2, ".*") == 0 &&
      MatchFolded(folded.substr(0, folded.size() - 2), FoldName(name)))
    return true;
  return MatchFolded(folded, FoldName(name));
}
