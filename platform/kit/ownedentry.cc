/*
 * Makes directories whose names carry the process id, and later decides from such a name, by
 * sending signal 0 to that id, whether the maker is gone.
 */
#include "platform/kit/ownedentry.h"

#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <vector>

// mkdtemp's part of the name.
static const size_t kUniqueLength = 6;

std::string CreateOwnedDirectory(const std::string& where, const char* prefix) {
  std::string pattern = where;
  if (!pattern.empty() && pattern.back() != '/') pattern += '/';
  pattern += prefix;
  pattern += std::to_string(static_cast<long>(getpid()));
  pattern += '-';
  pattern.append(kUniqueLength, 'X');
  // mkdtemp replaces the X's in place, so it needs a writable, terminated copy.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) return std::string();
  return buffer.data();
}

bool IsLeftOverOwnedEntry(const char* name, const char* prefix) {
  if (name == nullptr || prefix == nullptr) return false;
  size_t prefixLength = std::strlen(prefix);
  if (std::strncmp(name, prefix, prefixLength) != 0) return false;
  const char* digits = name + prefixLength;
  const char* dash = digits;
  while (*dash >= '0' && *dash <= '9') ++dash;
  // At least one and at most nine digits: the limit keeps the number within pid_t, so the cast for
  // kill cannot turn it into another process's id.
  if (dash == digits || dash - digits > 9 || *dash != '-') return false;
  if (std::strlen(dash + 1) != kUniqueLength) return false;
  long pid = std::strtol(digits, nullptr, 10);
  if (pid <= 0 || pid == static_cast<long>(getpid())) return false;
  // EPERM: the process exists but belongs to another user.
  return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}
