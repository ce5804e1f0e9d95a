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
#include "platform/kit/visibletext.h"

namespace {

// Every key the kit reads, with the default that a program takes when the
// key is set nowhere and, for numbers and choices, the values it accepts:
// each value is checked when the file is read, whichever program reads it.
// A line with any other key is warned about.
struct KeyRule {
  const char* name;
  const char* defaultValue;
  long minimum = 0;  // minimum == maximum == 0: not a number
  long maximum = 0;
  const char* choices = nullptr;  // "a|b|c", matched without regard to case
};

const KeyRule kKnownKeys[] = {
    {"UpdateRepositoryHost", "localhost"},
    {"ProblemReportHost", "localhost"},
    {"PasswordLocalPart", "pcguest"},
    {"ProductDirectory", ""},
    {"FtpConnectTimeout", "30", 1, 86400},
    {"FtpStallTimeout", "60", 1, 86400},
    {"UpdatePublicKey", ""},
    {"AllowUnsignedUpdates", "no"},
    {"UpdateLog", ""},
    {"FtpCaFile", ""},
    {"FtpPinnedPublicKey", ""},
    {"FtpLowSpeedLimit", "1024", 0, 1L << 30},
    {"FtpConnections", "8", 1, 16},
    {"UpdateTrustRoot", ""},
    {"UpdateTrustState", ""},
    {"FtpMaxFileSize", "4294967296", 1, 1L << 56},
    {"FtpMaxListing", "8388608", 1, 1L << 30},
    {"FtpTransferDeadline", "3600", 1, 7 * 86400},
    {"NotifyOn", "never", 0, 0, "never|failure|always"},
    {"NotifyCommand", ""},
    {"NotifyMail", ""},
    {"AutoUpdate", "off", 0, 0, "off|download|apply"},
    {"AutoUpdateWindow", ""},
    {"AutoUpdateVersion", ""},
    {"AutoUpdateDirectory", ""},
    {"UpdateMaxMetadataSize", "524288", 1024, 1L << 30},
    {"UpdateMaxTargetsMetadataSize", "16777216", 1024, 1L << 30},
    {"LockWait", "0", 0, 86400},
};

// Warnings shown in full; the rest are counted, and the count is said once
// the file has been read.
const int kWarningsShown = 20;

// Set for the children of a program that has read its settings: the path
// of the file whose warnings the parent has given.  A child that reads the
// same file says nothing of it again.
const char kWarnedMarker[] = "VXKIT_SETTINGS_WARNED";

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
  bool fault = false;          // a line, a value or the file itself was refused
};

// What has been warned: each text once, and each refused value once
// whichever reader refuses it.
struct Warnings {
  std::set<std::string> texts;
  std::set<std::string> refused;     // origin + " " + key
  std::vector<std::string> inOrder;  // every text, shown or not
  int given = 0;
  int withheld = 0;  // past kWarningsShown
  bool quiet = false;
};

std::mutex settingsLock;

Loaded& Cache() {
  // Never destroyed: a thread that still runs while the process exits (a
  // transfer the FTP module is cut off in) may still ask for a setting.
  static Loaded* loaded = new Loaded;
  return *loaded;
}

Warnings& Given() {
  static Warnings* warnings = new Warnings;
  return *warnings;
}

// The program's name as its warnings begin: "vxfix", never its window half.
std::string ProgramName() {
  std::string name = program_invocation_short_name;
  const std::string half = "-window";
  if (name.size() > half.size() && name.compare(name.size() - half.size(), half.size(), half) == 0)
    name.erase(name.size() - half.size());
  return name;
}

// Each warning is written once per process, however often the setting is
// asked for, printable whatever the file holds and after the program's
// name.  Called with settingsLock held.
void Warn(const std::string& text) {
  Warnings& warnings = Given();
  if (!warnings.texts.insert(text).second) return;
  warnings.inOrder.push_back(text);
  if (warnings.quiet) return;
  if (warnings.given >= kWarningsShown) {
    ++warnings.withheld;
    return;
  }
  ++warnings.given;
  std::fprintf(stderr, "%s: %s\n", ProgramName().c_str(), VisibleText(text).c_str());
  std::fflush(stderr);
}

// The warning of a refused value, once for its origin and key.
void WarnRefused(const std::string& origin, const char* key, const std::string& text) {
  if (!Given().refused.insert(origin + " " + key).second) return;
  Warn(origin + ": " + text);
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

const KeyRule* RuleOf(const char* key) {
  for (const KeyRule& rule : kKnownKeys)
    if (strcasecmp(rule.name, key) == 0) return &rule;
  return nullptr;
}

const char* KnownSpelling(const char* key) {
  const KeyRule* rule = RuleOf(key);
  return rule ? rule->name : nullptr;
}

// Why a value is refused, or empty when it may stand.  A control
// character (a NUL cuts a C string, a line end adds a line to a file
// written from it) is refused in every value; a tab is a blank.
std::string ValueFault(const std::string& value) {
  for (char c : value) {
    unsigned char u = static_cast<unsigned char>(c);
    if ((u < 0x20 && u != '\t') || u == 0x7F) return "holds a control character";
  }
  return std::string();
}

// The number in value when it is a whole number from minimum to maximum.
bool WholeNumber(const std::string& value, long minimum, long maximum, long* number) {
  const char* text = value.c_str();
  char* end = nullptr;
  errno = 0;
  long parsed = std::strtol(text, &end, 10);
  bool whole =
      !value.empty() &&
      (std::isdigit(static_cast<unsigned char>(text[0])) ||
       ((text[0] == '-' || text[0] == '+') && std::isdigit(static_cast<unsigned char>(text[1]))));
  if (!whole || errno != 0 || *end != '\0' || parsed < minimum || parsed > maximum) return false;
  *number = parsed;
  return true;
}

std::string Shown(const std::string& value) { return value.empty() ? "(empty)" : value; }

std::string NumberFault(const std::string& value, const char* key, long defaultValue, long minimum,
                        long maximum) {
  return "invalid number " + Shown(value) + " for " + key + " (a whole number from " +
         std::to_string(minimum) + " to " + std::to_string(maximum) + "); " +
         std::to_string(defaultValue) + " is used";
}

std::string ChoiceFault(const std::string& value, const char* key, const std::string& listed,
                        const char* defaultValue) {
  return "invalid value " + Shown(value) + " for " + key + " (one of " + listed + "); " +
         defaultValue + " is used";
}

// Checks a value of a known key as the table gives its rule; true when it
// stands.  A refused value is warned about once.
bool CheckValue(const KeyRule& rule, const std::string& value, const std::string& origin) {
  std::string fault = ValueFault(value);
  if (!fault.empty()) {
    WarnRefused(origin, rule.name,
                std::string(rule.name) + " " + fault + "; " +
                    (*rule.defaultValue ? rule.defaultValue : "the default") + " is used");
    return false;
  }
  if (rule.minimum != 0 || rule.maximum != 0) {
    long number = 0;
    if (WholeNumber(value, rule.minimum, rule.maximum, &number)) return true;
    WarnRefused(origin, rule.name,
                NumberFault(value, rule.name, std::strtol(rule.defaultValue, nullptr, 10),
                            rule.minimum, rule.maximum));
    return false;
  }
  if (rule.choices != nullptr) {
    std::string listed;
    bool found = false;
    for (const char* at = rule.choices; *at;) {
      const char* bar = std::strchr(at, '|');
      std::string choice = bar ? std::string(at, bar) : std::string(at);
      if (strcasecmp(choice.c_str(), value.c_str()) == 0) found = true;
      listed += (listed.empty() ? "" : ", ") + choice;
      at = bar ? bar + 1 : at + choice.size();
    }
    if (found) return true;
    WarnRefused(origin, rule.name, ChoiceFault(value, rule.name, listed, rule.defaultValue));
    return false;
  }
  return true;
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

void Parse(const std::string& path, const std::string& text, std::vector<Entry>& entries,
           bool& fault) {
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
      fault = true;
      continue;
    }
    std::string key = Trim(line.substr(0, equals));
    const KeyRule* rule = RuleOf(key.c_str());
    if (rule == nullptr) {
      Warn(where + ": unknown key " + key);
      fault = true;
      continue;
    }
    std::string value = Unquote(Trim(line.substr(equals + 1)));
    // A refused value is no value: the key's earlier line or the default
    // is in effect.
    if (!CheckValue(*rule, value, where)) {
      fault = true;
      continue;
    }
    entries.push_back(Entry{rule->name, value, where});
  }
}

// The settings file's path; empty when there is none to read.
std::string SettingsPath() {
  const char* named = std::getenv("VXKIT_CONF");
  if (named && *named) return named;
  return KitPath(KIT_ETCDIR) + "/vxkit.conf";
}

// The parsed settings, read once for the path that is in force.  Every
// value of a known key, in the file and in the environment, is checked
// now; the children of this program then stay silent about the file.
const Loaded& Load() {
  Loaded& loaded = Cache();
  std::string path = SettingsPath();
  if (loaded.done && loaded.path == path) return loaded;
  loaded = Loaded();
  loaded.done = true;
  loaded.path = path;
  Warnings& warnings = Given();
  const char* warned = std::getenv(kWarnedMarker);
  warnings.quiet = warned != nullptr && path == warned;
  // The cap counts the warnings of one file, which a program reads once.
  warnings.given = 0;
  warnings.withheld = 0;
  std::string text;
  if (int error = ReadSettingsFile(path, text)) {
    // The kit's own file may be absent (defaults then); a file that
    // VXKIT_CONF names must be there.
    const char* named = std::getenv("VXKIT_CONF");
    bool explicitPath = named && *named;
    if (explicitPath || error != ENOENT) {
      Warn((explicitPath ? "VXKIT_CONF names " : "") + path + ": " + Reason(error) +
           "; the defaults are used");
      loaded.fault = true;
    }
  } else {
    Parse(path, text, loaded.entries, loaded.fault);
  }
  for (const KeyRule& rule : kKnownKeys)
    if (const char* value = std::getenv(rule.name))
      if (!CheckValue(rule, value, std::string("environment variable ") + rule.name))
        loaded.fault = true;
  if (warnings.withheld > 0 && !warnings.quiet) {
    std::fprintf(stderr, "%s: %s: %d more warnings about the settings are not shown\n",
                 ProgramName().c_str(), VisibleText(path).c_str(), warnings.withheld);
    std::fflush(stderr);
  }
  setenv(kWarnedMarker, path.c_str(), 1);
  return loaded;
}

// The value of key and where it comes from; false when it is set nowhere.
bool Find(const char* key, std::string& value, std::string& origin) {
  const KeyRule* rule = RuleOf(key);
  const char* name = rule ? rule->name : key;
  std::lock_guard<std::mutex> guard(settingsLock);
  const Loaded& loaded = Load();
  if (const char* fromEnvironment = std::getenv(name)) {
    value = fromEnvironment;
    origin = std::string("environment variable ") + name;
    // A value the table refuses was warned about when the file was read.
    if (rule != nullptr && Given().refused.count(origin + " " + name) != 0) return false;
    if (rule == nullptr && !ValueFault(value).empty()) return false;
    return true;
  }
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
  long number = 0;
  if (WholeNumber(value, minimum, maximum, &number)) return number;
  const char* name = KnownSpelling(key) ? KnownSpelling(key) : key;
  std::lock_guard<std::mutex> guard(settingsLock);
  WarnRefused(origin, name, NumberFault(value, name, defaultValue, minimum, maximum));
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
  const char* name = KnownSpelling(key) ? KnownSpelling(key) : key;
  std::lock_guard<std::mutex> guard(settingsLock);
  WarnRefused(origin, name, ChoiceFault(value, name, listed, defaultValue));
  return defaultValue;
}

std::vector<KitSettingInEffect> KitSettingsInEffect() {
  std::vector<KitSettingInEffect> settings;
  for (const KeyRule& rule : kKnownKeys) {
    KitSettingInEffect setting;
    setting.key = rule.name;
    std::string value, origin;
    if (Find(rule.name, value, origin)) {
      setting.value = value;
      setting.origin = origin.rfind("environment variable ", 0) == 0 ? "environment" : origin;
    } else {
      setting.value = rule.defaultValue;
      setting.origin = "default";
    }
    settings.push_back(setting);
  }
  return settings;
}

bool KitSettingsHaveFault() {
  std::lock_guard<std::mutex> guard(settingsLock);
  return Load().fault;
}

std::vector<std::string> KitSettingsWarnings() {
  std::lock_guard<std::mutex> guard(settingsLock);
  Load();
  return Given().inOrder;
}

int PrintKitSettings(FILE* out) {
  for (const KitSettingInEffect& setting : KitSettingsInEffect())
    std::fprintf(out, "%s = %s  (%s)\n", setting.key.c_str(), VisibleText(setting.value).c_str(),
                 VisibleText(setting.origin).c_str());
  return KitSettingsHaveFault() ? 1 : 0;
}
