#include "updatemanager/facts.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/dos/file.h"
#include "platform/kit/bundleheader.h"
#include "platform/kit/identity.h"
#include "platform/kit/jsonwriter.h"
#include "platform/kit/nameresolve.h"
#include "platform/kit/productbackups.h"
#include "platform/kit/productjournal.h"
#include "platform/kit/settings.h"
#include "platform/kit/stdiofile.h"
#include "platform/kit/systemlevel.h"
#include "platform/kit/visibletext.h"
#include "updatemanager/runrecord.h"
#include "updatemanager/updatelog.h"

namespace {

// The faults met while the facts are read, each said on standard error
// when it is met and listed in the document.
struct Faults {
  std::vector<std::string> texts;
  void Add(const std::string& text) {
    texts.push_back(text);
    std::fprintf(stderr, "vxfix: %s\n", VisibleText(text).c_str());
  }
};

// A member whose value is a text.
void Text(JsonWriter& json, const char* key, const std::string& value) {
  json.Key(key);
  json.String(value);
}

// A path's kind by the platform's file calls: 0 absent, 1 a directory,
// 2 something else.
int KindOf(const std::string& path) {
  FILESTATUS3 status;
  if (DosQueryPathInfo(path.c_str(), FIL_STANDARD, &status, sizeof status) != NO_ERROR) return 0;
  return (status.attrFile & FILE_DIRECTORY) ? 1 : 2;
}

// Where each name is found in directory as the kit finds a file (the name
// as given, else the first in byte order that matches it without regard to
// case), as the member key: {name: path or null}.
void WriteFiles(JsonWriter& json, const char* key, const std::string& directory,
                const std::vector<std::string>& names) {
  json.Key(key);
  json.BeginObject();
  for (const std::string& name : names) {
    json.Key(name.c_str());
    std::string resolved;
    if (!directory.empty() && ResolveName((directory + "/" + name).c_str(), resolved) &&
        KindOf(resolved) != 0)
      json.String(resolved);
    else
      json.Null();
  }
  json.EndObject();
}

void WriteSettings(JsonWriter& json) {
  json.Key("settings");
  json.BeginArray();
  for (const KitSettingInEffect& setting : KitSettingsInEffect()) {
    json.BeginObject();
    Text(json, "key", setting.key);
    Text(json, "value", setting.value);
    Text(json, "origin", setting.origin);
    json.EndObject();
  }
  json.EndArray();
  json.Key("settings_fault");
  json.Bool(KitSettingsHaveFault());
  json.Key("settings_warnings");
  json.BeginArray();
  for (const std::string& warning : KitSettingsWarnings()) json.String(warning);
  json.EndArray();
}

void WriteLevel(JsonWriter& json, const BundleHeader& header) {
  json.BeginObject();
  Text(json, "header", header.line);
  Text(json, "component", header.componentId);
  Text(json, "version", header.version);
  Text(json, "language", header.language);
  Text(json, "karv", header.fixId);
  json.EndObject();
}

// The product's facts: whether it is there, its level (never for a
// half-applied product, whose marker may name a level its files do not
// hold) and the backups a restore can take.
void WriteProduct(JsonWriter& json, const std::vector<std::string>& fileNames, Faults& faults) {
  std::string product = KitSetting("ProductDirectory", "");
  json.Key("product_directory");
  if (product.empty())
    json.Null();
  else
    json.String(product);
  int kind = product.empty() ? 0 : KindOf(product);
  if (kind == 2) faults.Add("the product directory " + product + " is not a directory");
  bool present = kind == 1;
  json.Key("product_present");
  json.Bool(present);
  bool halfApplied = present && ProductIsHalfApplied(product);
  json.Key("half_applied");
  json.Bool(halfApplied);
  json.Key("level");
  BundleHeader header;
  errno = ENOENT;
  int read = present && !halfApplied ? ReadBundleHeader(product, &header) : BUNDLE_HEADER_MISSING;
  if (read == BUNDLE_HEADER_MISSING && errno != ENOENT)
    faults.Add(product + "/BUNDLE.LST cannot be read: " +
               (errno == EINVAL ? std::string("not a regular file") : std::strerror(errno)));
  if (read == BUNDLE_HEADER_BAD)
    faults.Add(product + "/BUNDLE.LST does not begin with a package header");
  if (read == BUNDLE_HEADER_OK)
    WriteLevel(json, header);
  else
    json.Null();

  json.Key("backups");
  json.BeginArray();
  std::vector<ProductBackup> backups;
  int error = present ? ListProductBackups(product, backups) : 0;
  if (error != 0)
    faults.Add("the backups of " + product + " cannot be read: " + std::strerror(error));
  for (const ProductBackup& backup : backups) {
    json.BeginObject();
    json.Key("number");
    json.Number(backup.number);
    Text(json, "path", backup.path);
    Text(json, "time", IsoLocalTimeOf(backup.made));
    json.EndObject();
  }
  json.EndArray();
  WriteFiles(json, "product_files", present ? product : std::string(), fileNames);
}

// The last line of file that is a JSON object, read from the end in
// growing pieces (the record file only grows); false when it holds none.
bool LastRecordIn(FILE* file, long size, std::string& record) {
  for (long piece = 65536;; piece *= 4) {
    long start = piece >= size ? 0 : size - piece;
    std::string text(static_cast<size_t>(size - start), '\0');
    if (std::fseek(file, start, SEEK_SET) != 0 ||
        std::fread(text.data(), 1, text.size(), file) != text.size())
      return false;
    size_t end = text.size();
    while (end > 0) {
      size_t newline = text.rfind('\n', end - 1);
      // The first line of a piece that does not begin the file may be cut.
      if (newline == std::string::npos && start > 0) break;
      size_t begin = newline == std::string::npos ? 0 : newline + 1;
      std::string line = text.substr(begin, end - begin);
      while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
      if (!line.empty() && JsonIsObject(line)) {
        record = line;
        return true;
      }
      if (newline == std::string::npos) break;
      end = newline;
    }
    if (start == 0) return false;
  }
}

// Where the update log and its JSON record are, the record file's size
// (a caller compares it before and after a run) and its last record.
void WriteRecord(JsonWriter& json, Faults& faults) {
  std::string log = LocateUpdateLog();
  std::string path = JsonRecordPath(log.c_str());
  Text(json, "update_log", log);
  Text(json, "record_file", path);
  errno = 0;
  FILE* file = OpenStdioFile(path.c_str(), "rb");
  if (file == nullptr && errno != ENOENT)
    faults.Add("the record file " + path + " cannot be read: " + std::strerror(errno));
  long size = -1;
  if (file != nullptr && std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
  std::string record;
  bool found = false;
  if (file != nullptr && size < 0) {
    faults.Add("the record file " + path + " cannot be read: " + std::strerror(errno));
  } else if (file != nullptr) {
    errno = 0;
    found = LastRecordIn(file, size, record);
    if (std::ferror(file))
      faults.Add("the record file " + path + " cannot be read: " + std::strerror(errno));
  }
  if (file != nullptr) std::fclose(file);
  json.Key("record_size");
  if (size >= 0)
    json.Number(size);
  else
    json.Null();
  json.Key("last_record");
  if (found)
    json.Raw(record);
  else
    json.Null();
}

// The record's name with its NUL bytes and runs of blanks as one blank.
std::string StoredName(const SystemLevelRecord& record) {
  std::string name;
  for (char c : std::string(record.name, sizeof record.name)) {
    bool blank = c == '\0' || c == ' ';
    if (blank && (name.empty() || name.back() == ' ')) continue;
    name += blank ? ' ' : c;
  }
  if (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

// One Code Server's level from its system level file, as codepush reads it.
void WriteCodeServer(JsonWriter& json, const std::string& path,
                     const std::vector<std::string>& fileNames, Faults& faults) {
  json.BeginObject();
  Text(json, "path", path);
  SystemLevelRecord record{};
  int kind = KindOf(path);
  int read = kind == 1 ? ReadCodeServerLevel(path, &record) : SYSTEM_LEVEL_MISSING;
  std::string error;
  if (kind == 0) error = "no such directory";
  if (kind == 2) error = "not a directory";
  if (kind == 1 && read == SYSTEM_LEVEL_MISSING) error = "no " SYSTEM_LEVEL_NAME;
  if (read == SYSTEM_LEVEL_UNREADABLE) {
    error = SYSTEM_LEVEL_NAME " cannot be read (it must be a regular file)";
    faults.Add(path + "/" + error);
  }
  if (read == SYSTEM_LEVEL_SHORT) {
    error = SYSTEM_LEVEL_NAME " is too short for its level record";
    faults.Add(path + "/" + error);
  }
  bool known = read == SYSTEM_LEVEL_OK;
  const char* texts[] = {"component", "version", "language", "service_level", "name"};
  std::string values[] = {StoredComponentId(record), StoredVersion(record), StoredLanguage(record),
                          StoredServiceLevel(record), StoredName(record)};
  for (size_t i = 0; i < sizeof texts / sizeof texts[0]; ++i) {
    json.Key(texts[i]);
    if (known)
      json.String(values[i]);
    else
      json.Null();
  }
  const char* numbers[] = {"version_byte", "modification", "refresh"};
  int numberValues[] = {record.versionByte, record.modificationLevel, record.refreshLevel};
  for (size_t i = 0; i < 3; ++i) {
    json.Key(numbers[i]);
    if (known)
      json.Number(numberValues[i]);
    else
      json.Null();
  }
  json.Key("error");
  if (error.empty())
    json.Null();
  else
    json.String(error);
  WriteFiles(json, "files", kind == 1 ? path : std::string(), fileNames);
  json.EndObject();
}

}  // namespace

int PrintKitFacts(const std::vector<std::string>& codeServers,
                  const std::vector<std::string>& fileNames) {
  Faults faults;
  JsonWriter json;
  json.BeginObject();
  Text(json, "version", VXKIT_VERSION);
  WriteSettings(json);
  WriteProduct(json, fileNames, faults);
  WriteRecord(json, faults);
  json.Key("code_servers");
  json.BeginArray();
  for (const std::string& path : codeServers) WriteCodeServer(json, path, fileNames, faults);
  json.EndArray();
  json.Key("faults");
  json.BeginArray();
  for (const std::string& text : faults.texts) json.String(text);
  json.EndArray();
  json.EndObject();
  std::printf("%s\n", json.text.c_str());
  std::fflush(stdout);
  return faults.texts.empty() && !KitSettingsHaveFault() ? FACTS_STATUS_OK : FACTS_STATUS_FAULT;
}
