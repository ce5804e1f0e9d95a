#include "platform/kit/runrecordfile.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/kit/jsontext.h"
#include "platform/kit/kitpath.h"
#include "platform/kit/searchlist.h"
#include "platform/kit/settings.h"
#include "platform/kit/stdiofile.h"

// The path buffers of the programs that are given the log's name.
static const size_t kPathSize = 260;

// The log's default: the setting UpdateLog, else vx2karv.log in the kit's
// log directory.  A name that does not fit a path buffer leaves the log in
// the current directory rather than cutting the name.
static std::string DefaultUpdateLog() {
  std::string name = KitSetting("UpdateLog", "");
  if (name.empty()) name = KitPath(KIT_LOGDIR) + "/" UPDATE_LOG_NAME;
  if (name.size() >= kPathSize) return std::string();
  return name;
}

std::string LocateUpdateLog() {
  std::string found;
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) != nullptr) found = FindFileIn(cwd, UPDATE_LOG_NAME);
  if (found.empty()) {
    const char* list = std::getenv("DPATH");
    found = FindFileAlong(list != nullptr ? list : "", UPDATE_LOG_NAME);
  }
  // Beside the program: the kit's bin directory, where vxfix is, also for
  // a program that the kit keeps elsewhere.
  if (found.empty()) found = FindFileIn(KitPath(KIT_BINDIR), UPDATE_LOG_NAME);
  std::string path;
  if (found.empty()) {
    path = DefaultUpdateLog();
  } else if (found.size() < kPathSize) {
    path = found;
  }
  if (path.empty()) path = UPDATE_LOG_NAME;
  return path;
}

std::string JsonRecordPath(const std::string& logPath) {
  size_t slash = logPath.rfind('/');
  std::string directory = slash == std::string::npos ? std::string() : logPath.substr(0, slash + 1);
  return directory + "vx2karv.jsonl";
}

bool AppendRunRecord(const std::string& path, const std::string& line) {
  FILE* file = OpenStdioFile(path.c_str(), "a");
  if (file == nullptr) return false;
  // One buffer as large as the line: the line reaches the file in one
  // write, which O_APPEND keeps whole among writers at once.
  std::setvbuf(file, nullptr, _IOFBF, line.size() + 1);
  errno = 0;
  bool written = std::fwrite(line.data(), 1, line.size(), file) == line.size();
  int error = written ? 0 : (errno != 0 ? errno : EIO);
  int closed = CloseStdioFile(file);
  errno = error != 0 ? error : closed;
  return errno == 0;
}

bool AddRunRecord(const char* program, const std::string& line, std::string* path) {
  std::string records = JsonRecordPath(LocateUpdateLog());
  if (path != nullptr) *path = records;
  if (AppendRunRecord(records, line)) return true;
  int error = errno;
  std::fprintf(stderr, "%s: the record could not be added to %s: %s\n", program, records.c_str(),
               std::strerror(error));
  errno = error;
  return false;
}

std::string RunRecordFields::Quoted(const std::string& field, const std::string& text) {
  if (!JsonTextIsUtf8(text)) latin1 += (latin1.empty() ? "" : ",") + JsonString(field);
  return JsonString(text);
}

std::string RunRecordFields::Level(const std::string& name, bool known, const std::string& version,
                                   const std::string& karv, const std::string& language) {
  if (!known) return "null";
  return "{\"version\":" + Quoted(name + ".version", version) +
         ",\"karv\":" + Quoted(name + ".karv", karv) +
         ",\"language\":" + Quoted(name + ".language", language) + "}";
}
