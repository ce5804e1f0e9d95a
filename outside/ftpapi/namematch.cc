#include "outside/ftpapi/namematch.h"

#include <cctype>

static bool Match(const char* name, const char* pattern) {
  // Iterative matching with one backtrack point: linear in practice and
  // never recursive, whatever the pattern.
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name) {
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == '?' ||
               std::tolower((unsigned char)*pattern) == std::tolower((unsigned char)*name)) {
      ++pattern;
      ++name;
    } else if (star) {
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

bool NameMatches(const std::string& name, const std::string& pattern) {
  if (pattern.empty()) return true;
  if (Match(name.c_str(), pattern.c_str())) return true;
  // "NAME.*" also means NAME without any extension.
  if (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, ".*") == 0 &&
      name.find('.') == std::string::npos)
    return Match(name.c_str(), pattern.substr(0, pattern.size() - 2).c_str());
  return false;
}
