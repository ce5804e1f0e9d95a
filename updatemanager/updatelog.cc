#include "updatemanager/updatelog.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/dos/file.h"
#include "platform/kit/stdiofile.h"
#include "platform/kit/visibletext.h"
#include "platform/pm/strtable.h"
#include "updatemanager/packageheader.h"
#include "updatemanager/resources.h"

// The string table's texts, loaded into buffers of this size.
static const int kTextSize = 1024;

// The time line in the layout of asctime ("Wed Jun 30 21:49:08 1993\n"),
// with the English names whatever the locale.
static void FormatTimeLine(const std::tm& time, char* buffer, size_t size) {
  static const char days[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char months[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::snprintf(buffer, size, "%.3s %.3s%3d %.2d:%.2d:%.2d %d\n", days[time.tm_wday % 7],
                months[time.tm_mon % 12], time.tm_mday, time.tm_hour, time.tm_min, time.tm_sec,
                1900 + time.tm_year);
}

static void LoadText(ULONG id, char* buffer) {
  WinLoadString(NULLHANDLE, 0, id, kTextSize, buffer);
}

// The string table's format with its values, however long they are: a
// record is never cut.
static std::string Format(const char* format, ...) {
  va_list values;
  va_start(values, format);
  va_list again;
  va_copy(again, values);
  int length = std::vsnprintf(nullptr, 0, format, values);
  va_end(values);
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}

static void DropCarriageReturns(std::string& text) {
  std::string out;
  for (char c : text)
    if (c != '\r') out += c;
  text = out;
}

// Opens the log for appending; the missing directories of its name are
// made first (the kit's log directory may not exist yet).
static FILE* OpenLogForAppending(const char* path) {
  errno = 0;
  FILE* log = OpenStdioFile(path, "a");
  if (log != nullptr || errno != ENOENT) return log;
  std::string name = path;
  for (size_t slash = name.find('/', 1); slash != std::string::npos;
       slash = name.find('/', slash + 1))
    DosCreateDir(name.substr(0, slash).c_str(), nullptr);
  errno = 0;
  return OpenStdioFile(path, "a");
}

bool WriteUpdateLog(const UpdateRequest& request, const PackageHeader& header) {
  ULONG action = RequestAction(request);
  bool success = IsSuccessResult(request.Result);
  unsigned int result = static_cast<unsigned int>(request.Result);
  char format[kTextSize];
  std::string detail;
  std::string heading;

  // What comes from outside (the package's path and header) is shown with
  // its control characters as visible escapes: a terminal that shows the
  // log never acts on them.  The cause of a failure is not part of the
  // record: it goes to the JSON twin and to standard error.
  switch (action) {
    case REQ_APPLY: {
      std::string source = VisibleText(request.Source ? *request.Source : std::string());
      std::string version = VisibleText(header.Version);
      std::string fixId = VisibleText(header.FixId);
      std::string language = VisibleText(header.Language);
      bool internet = (request.Flags & REQ_INTERNET) != 0;
      if (success) {
        LoadText(internet ? IDS_LOG_INTERNETDETAIL : IDS_LOG_LOCALDETAIL, format);
        detail = Format(format, source.c_str(), version.c_str(), fixId.c_str(), language.c_str());
      } else {
        LoadText(internet ? IDS_LOG_INTERNETFAILDETAIL : IDS_LOG_LOCALFAILDETAIL, format);
        detail = Format(format, source.c_str(), version.c_str(), fixId.c_str(), language.c_str(),
                        result);
      }
      LoadText(success ? IDS_LOG_APPLIED : IDS_LOG_APPLYFAILED, format);
      heading = format;
      break;
    }
    case REQ_RESTORE:
      LoadText(success ? IDS_LOG_RESTORED : IDS_LOG_RESTOREFAILED, format);
      heading = format;
      break;
    case REQ_DELETE:
      LoadText(success ? IDS_LOG_DELETED : IDS_LOG_DELETEFAILED, format);
      heading = format;
      break;
    default:
      // No action or several: the record names the action value that ran
      // and the result, in the layout of the others.
      LoadText(success ? IDS_LOG_OTHERACTION : IDS_LOG_OTHERACTIONFAILED, format);
      heading = Format(format, static_cast<unsigned int>(action));
      LoadText(IDS_LOG_OTHERDETAIL, format);
      detail = Format(format, result);
      break;
  }
  // Every line of the log ends with a line feed alone, whatever the texts
  // of the string table hold, so that line tools read it as they read any
  // log.
  DropCarriageReturns(heading);
  DropCarriageReturns(detail);

  FILE* log = OpenLogForAppending(request.LogPath.c_str());
  if (log == nullptr) return false;
  std::time_t now = std::time(nullptr);
  if (!(request.Flags & REQ_CODESERVER)) {
    char timeLine[64] = "\n";
    if (const std::tm* local = std::localtime(&now))
      FormatTimeLine(*local, timeLine, sizeof timeLine);
    std::fprintf(log, "%s\n%s", heading.c_str(), timeLine);
  }
  std::fprintf(log, "%s\n\n", detail.c_str());
  int error = CloseStdioFile(log);
  errno = error;
  return error == 0;
}
