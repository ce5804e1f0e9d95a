#include "platform/kit/settings.h"

#include <cstdlib>
#include <fstream>

#include "platform/kit/kitpath.h"

static std::string Trim(const std::string& text) {
  size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return std::string();
  size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

static std::string SettingsFile() {
  const char* explicitPath = std::getenv("VXKIT_CONF");
  if (explicitPath && *explicitPath) return explicitPath;
  return KitPath(KIT_ETCDIR) + "/vxkit.conf";
}

std::string KitSetting(const char* key, const char* defaultValue) {
  if (const char* fromEnvironment = std::getenv(key)) return fromEnvironment;
  std::ifstream in(SettingsFile());
  std::string line;
  while (std::getline(in, line)) {
    std::string text = Trim(line);
    if (text.empty() || text[0] == '#') continue;
    size_t equals = text.find('=');
    if (equals == std::string::npos) continue;
    if (Trim(text.substr(0, equals)) == key) return Trim(text.substr(equals + 1));
  }
  return defaultValue ? defaultValue : "";
}

long KitSettingNumber(const char* key, long defaultValue) {
  std::string text = KitSetting(key, "");
  if (text.empty()) return defaultValue;
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 10);
  return (end && *end == '\0') ? value : defaultValue;
}
