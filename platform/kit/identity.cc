/*
 * Asks the system for host, user and time, with a fallback wherever a lookup can fail.
 */
#include "platform/kit/identity.h"

#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <ctime>

std::string HostName() {
  char name[HOST_NAME_MAX + 1] = "";
  if (gethostname(name, sizeof name) != 0 || name[0] == '\0') return "unknown";
  // A truncated host name may come back without its terminator.
  name[HOST_NAME_MAX] = '\0';
  return name;
}

std::string UserName() {
  uid_t uid = getuid();
  struct passwd entry;
  struct passwd* found = nullptr;
  char buffer[4096];
  // An entry too large for the buffer also fails here and yields the numeric id.
  if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr)
    return found->pw_name;
  return std::to_string(static_cast<unsigned long>(uid));
}

std::string IsoLocalTime() { return IsoLocalTimeOf(std::time(nullptr)); }

std::string IsoLocalTimeOf(std::time_t when) {
  std::tm local = {};
  if (localtime_r(&when, &local) == nullptr) return std::string();
  char text[40];
  size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
  // strftime gives the zone as +0100; ISO 8601's extended form is +01:00.
  if (n < 5) return std::string();
  // Splits before the last two digits: "+0100" becomes "+01" and "00".
  return std::string(text, n - 2) + ":" + std::string(text + n - 2, 2);
}
