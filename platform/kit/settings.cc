#include "platform/kit/settings.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "platform/kit/kitpath.h"

namespace {

// Every key the kit reads; a line with any other key is warned about.
const char* const kKnownKeys[] = {
    "UpdateRepositoryHost",
    "ProblemReportHost",
    "PasswordLocalPart",
    "ProductDirectory",
    "FtpConnectTimeout",
    "FtpStallTimeout",
    "UpdatePublicKey",
    "AllowUnsignedUpdates",
    "UpdateLog",
    "FtpCaFile",
    "FtpPinnedPublicKey",
    "FtpLowSpeedLimit",
    "FtpConnections",
    "FtpMaxFileSize",
    "FtpMaxListing",
    "FtpTransferDeadline",
    "UpdateTrustRoot",
    "UpdateTrustState",
    "NotifyOn",
    "NotifyCommand",
    "NotifyMail",
    "AutoUpdate",
    "AutoUpdateWindow",
    "AutoUpdateVersion",
    "AutoUpdateDirectory",
    "UpdateMaxMetadataSize",
    "UpdateMaxTargetsMetadataSize",
};

struct Entry {
  std::string key;  // as spelled in kKnownKeys
  std::string value;
  std::string origin;  // "file:line", for warnings about the value
};

// The parsed file of one settings path.
struct Loaded {
  bool done = false;
  std::string path;
  std::vector<Entry> entries;  // in file order; the last of a key wins
};

std::mutex settingsLock;

Loaded& Cache() {
  // Never destroyed: a thread that still runs while the process exits (a
  // transfer the FTP module is cut off in) may still ask for a setting.
  static Loaded* loaded = new Loaded;
  return *loaded;
}

// Each warning is written once per process, however often the setting is
// asked for.
void Warn(const std::string& text) {
  static std::set<std::string>* given = new std::set<std::string>;
  if (!given->insert(text).second) return;
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
}

std::string Trim(const std::string& text) {
  size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return std::string();
  size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

std::string Unquote(const std::string& value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

const char* KnownSpelling(const char* key) {
  for (const char* known : kKnownKeys)
    if (strcasecmp(known, key) == 0) return known;
  return nullptr;
}

// Why a settings file could not be read: an errno, or kNotRegular.
const int kNotRegular = -1;

std::string Reason(int error) {
  return error == kNotRegular ? "not a regular file" : std::strerror(error);
}

// The whole content of a settings file: opened without blocking (a FIFO
// never holds the program up) and read only when it is a regular file.
// 0, or why it cannot be read.
int ReadSettingsFile(const std::string& path, std::string& text) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return errno;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return kNotRegular;
  }
  char buffer[4096];
  int error = 0;
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return error;
}

void Parse(const std::string& path, const std::string& text, std::vector<Entry>& entries) {
  size_t start = 0;
  for (int number = 1; start < text.size(); ++number) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = Trim(text.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line[0] == '#') continue;
    std::string where = path + ":" + std::to_string(number);
    size_t equals = line.find('=');
    if (equals == std::string::npos) {
      Warn(where + ": line without =: " + line);
      continue;
    }
    std::string key = Trim(line.substr(0, equals));
    const char* known = KnownSpelling(key.c_str());
    if (known == nullptr) {
      Warn(where + ": unknown key " + key);
      continue;
    }
    entries.push_back(Entry{known, Unquote(Trim(line.substr(equals + 1))), where});
  }
}

// The settings file's path; empty when there is none to read.
std::string SettingsPath() {
  const char* named = std::getenv("VXKIT_CONF");
  if (named && *named) return named;
  return KitPath(KIT_ETCDIR) + "/vxkit.conf";
}

// The parsed settings, read once for the path that is in force.
const Loaded& Load() {
  Loaded& loaded = Cache();
  std::string path = SettingsPath();
  if (loaded.done && loaded.path == path) return loaded;
  loaded = Loaded();
  loaded.done = true;
  loaded.path = path;
  std::string text;
  if (int error = ReadSettingsFile(path, text)) {
    // The kit's own file may be absent (defaults then); a file that
    // VXKIT_CONF names must be there.
    const char* named = std::getenv("VXKIT_CONF");
    bool explicitPath = named && *named;
    if (explicitPath || error != ENOENT)
      Warn((explicitPath ? "VXKIT_CONF names " : "") + path + ": " + Reason(error) +
           "; the defaults are used");
    return loaded;
  }
  Parse(path, text, loaded.entries);
  return loaded;
}

// The value of key and where it comes from; false when it is set nowhere.
bool Find(const char* key, std::string& value, std::string& origin) {
  const char* known = KnownSpelling(key);
  const char* name = known ? known : key;
  if (const char* fromEnvironment = std::getenv(name)) {
    value = fromEnvironment;
    origin = std::string("environment variable ") + name;
    return true;
  }
  std::lock_guard<std::mutex> guard(settingsLock);
  const Loaded& loaded = Load();
  for (auto it = loaded.entries.rbegin(); it != loaded.entries.rend(); ++it) {
    if (strcasecmp(it->key.c_str(), name) != 0) continue;
    value = it->value;
    origin = it->origin;
    return true;
  }
  return false;
}

std::string OwnSetting(const char* key, const char* defaultValue) {
  std::string value, origin;
  if (key != nullptr && Find(key, value, origin)) return value;
  return defaultValue ? defaultValue : "";
}

long OwnSettingNumber(const char* key, long defaultValue, long minimum, long maximum) {
  std::string value, origin;
  if (key == nullptr || !Find(key, value, origin)) return defaultValue;
  const char* text = value.c_str();
  char* end = nullptr;
  errno = 0;
  long parsed = std::strtol(text, &end, 10);
  bool whole =
      !value.empty() &&
      (std::isdigit(static_cast<unsigned char>(text[0])) ||
       ((text[0] == '-' || text[0] == '+') && std::isdigit(static_cast<unsigned char>(text[1]))));
  if (whole && errno == 0 && *end == '\0' && parsed >= minimum && parsed <= maximum) return parsed;
  std::lock_guard<std::mutex> guard(settingsLock);
  Warn(origin + ": invalid number " + (value.empty() ? "(empty)" : value) + " for " +
       (KnownSpelling(key) ? KnownSpelling(key) : key) + " (a whole number from " +
       std::to_string(minimum) + " to " + std::to_string(maximum) + "); " +
       std::to_string(defaultValue) + " is used");
  return defaultValue;
}

struct SettingsService {
  std::string (*text)(const char*, const char*);
  long (*number)(const char*, long, long, long);
};
const SettingsService ownService = {OwnSetting, OwnSettingNumber};

}  // namespace

// The programs export their symbols (the FTP module finds VxThreadStopped in
// them).  A module that carries a copy of this reader of its own asks the
// program's, so that a process reads its settings once and warns once.
extern "C" __attribute__((visibility("default"))) const void* VxKitSettings() {
  return &ownService;
}

static const SettingsService& Service() {
  static const SettingsService* service = [] {
    auto find = reinterpret_cast<const void* (*)()>(dlsym(RTLD_DEFAULT, "VxKitSettings"));
    const void* found = find ? find() : nullptr;
    return found ? static_cast<const SettingsService*>(found) : &ownService;
  }();
  return *service;
}

std::string KitSetting(const char* key, const char* defaultValue) {
  return Service().text(key, defaultValue);
}

long KitSettingNumber(const char* key, long defaultValue, long minimum, long maximum) {
  return Service().number(key, defaultValue, minimum, maximum);
}

std::string KitSettingChoice(const char* key, const char* defaultValue,
                             std::initializer_list<const char*> choices) {
  std::string value, origin;
  if (key == nullptr || !Find(key, value, origin)) return defaultValue;
  std::string listed;
  for (const char* choice : choices) {
    if (strcasecmp(choice, value.c_str()) == 0) return choice;
    listed += listed.empty() ? choice : std::string(", ") + choice;
  }
  std::lock_guard<std::mutex> guard(settingsLock);
  Warn(origin + ": invalid value " + (value.empty() ? "(empty)" : value) + " for " +
       (KnownSpelling(key) ? KnownSpelling(key) : key) + " (one of " + listed + "); " +
       defaultValue + " is used");
  return defaultValue;
}
