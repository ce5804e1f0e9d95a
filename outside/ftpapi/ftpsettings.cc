#include "outside/ftpapi/ftpsettings.h"

#include <dlfcn.h>
#include <strings.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

static std::string Trim(const std::string& text) {
  std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return std::string();
  std::size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

bool FindSetting(const std::string& text, const std::string& key, std::string& value) {
  std::istringstream lines(text);
  std::string line;
  bool found = false;
  while (std::getline(lines, line)) {
    std::string entry = Trim(line);
    if (entry.empty() || entry.front() == '#') continue;
    std::size_t equals = entry.find('=');
    if (equals == std::string::npos) continue;
    if (strcasecmp(Trim(entry.substr(0, equals)).c_str(), key.c_str()) != 0) continue;
    value = Trim(entry.substr(equals + 1));
    found = true;  // the last line of a key counts
  }
  return found;
}

// <prefix>/etc/vxkit.conf, the prefix being three levels above this
// library (<prefix>/lib/vxkit/libftpapi.so).
static std::string DefaultSettingsPath() {
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&DefaultSettingsPath), &info) == 0 ||
      info.dli_fname == nullptr)
    return std::string();
  std::string path = info.dli_fname;
  for (int level = 0; level < 3; ++level) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return std::string();
    path.erase(slash);
  }
  return path + "/etc/vxkit.conf";
}

static std::string SettingsText() {
  const char* named = std::getenv("VXKIT_CONF");
  std::string path = named && *named ? named : DefaultSettingsPath();
  if (path.empty()) return std::string();
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A whole number of seconds from 1 to one day.
static bool ParseSeconds(const std::string& value, long& seconds) {
  char* end = nullptr;
  long parsed = std::strtol(value.c_str(), &end, 10);
  if (end == value.c_str() || !Trim(end).empty() || parsed < 1 || parsed > 86400) return false;
  seconds = parsed;
  return true;
}

// The environment's value, else the file's; one that is not a valid number
// of seconds is passed over.
static void ApplySeconds(const std::string& text, const char* key, long& seconds) {
  const char* override = std::getenv(key);
  if (override && *override && ParseSeconds(override, seconds)) return;
  std::string value;
  if (FindSetting(text, key, value)) ParseSeconds(value, seconds);
}

// A whole number of bytes per second, 0 (no limit) up to 1 GB.
static bool ParseRate(const std::string& value, long& rate) {
  char* end = nullptr;
  long parsed = std::strtol(value.c_str(), &end, 10);
  if (end == value.c_str() || !Trim(end).empty() || parsed < 0 || parsed > (1L << 30)) return false;
  rate = parsed;
  return true;
}

FtpSettings ReadFtpSettings() {
  FtpSettings settings;
  std::string text = SettingsText();
  ApplySeconds(text, "FtpConnectTimeout", settings.connectSeconds);
  ApplySeconds(text, "FtpStallTimeout", settings.stallSeconds);
  const char* rate = std::getenv("FtpLowSpeedLimit");
  std::string value;
  if (!(rate && *rate && ParseRate(rate, settings.lowSpeedLimit)) &&
      FindSetting(text, "FtpLowSpeedLimit", value))
    ParseRate(value, settings.lowSpeedLimit);
  return settings;
}
