#include "updatemanager/updaterun.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/dos/error.h"
#include "platform/dos/file.h"
#include "platform/dos/memory.h"
#include "platform/dos/process.h"
#include "platform/dos/queue.h"
#include "platform/dos/session.h"
#include "platform/kit/stdiofile.h"
#include "platform/pm/strtable.h"
#include "platform/pm/window.h"
#include "updatemanager/resources.h"
#include "updatemanager/startup.h"

// Loaded strings and formatted texts.
static const int kTextSize = 1024;
// The package's file name.
static const size_t kPackageNameSize = 272;
// At most this many characters of the header line are read.
static const int kHeaderLineSize = 80;

bool WriteResponseFile(const UpdateRequest& request, APIRET* error) {
  errno = 0;
  FILE* file = OpenStdioFile(RESPONSE_FILE_NAME, "w");
  if (file == nullptr) {
    if (error != nullptr) *error = ErrorFromErrno(errno, RESPONSE_FILE_NAME, ERROR_OPEN_FAILED);
    return false;
  }
  int updateType = 0;
  switch (RequestAction(request)) {
    case REQ_APPLY:
      updateType = 20;
      break;
    case REQ_RESTORE:
      updateType = 21;
      break;
    case REQ_DELETE:
      updateType = 22;
      break;
    default:
      updateType = 0;
      break;
  }
  // Without a source the setup program is told nothing after the "=".
  std::fprintf(file, "* Response file created by VXFIX\n");
  std::fprintf(file, "VXUPDATETYPE = %d\n", updateType);
  std::fprintf(file, "BACKUP = %d\n", (request.Flags & REQ_BACKUP) ? 1 : 0);
  std::fprintf(file, "VXSOURCE = %s\n", request.Source ? request.Source->c_str() : "");
  std::fclose(file);
  return true;
}

bool IsSuccessResult(LONG result) {
  return result == 0 || result == 4 || result == 0xFE00 || result == 0xFE04;
}

PackageHeader ReadPackageHeader(const std::optional<std::string>& source) {
  PackageHeader header;
  if (!source) return header;
  char name[kPackageNameSize];
  // A name that does not fit is no package file at all, never a cut one.
  int length = std::snprintf(name, sizeof name, "%s/BUNDLE.LST", source->c_str());
  if (length < 0 || static_cast<size_t>(length) >= sizeof name) return header;
  FILE* file = OpenStdioFile(name, "r");
  if (file == nullptr) return header;
  char line[kHeaderLineSize];
  bool read = std::fgets(line, sizeof line, file) != nullptr;
  std::fclose(file);
  // Tokens begin at the third character, which a line of one character
  // does not have.
  if (!read || line[0] != '*' || line[1] == '\0') return header;
  // Blanks and line ends separate tokens; a text-mode reader never sees
  // the carriage return of a line end, so it is no part of a token here.
  static const char separators[] = " \r\n";
  std::string* fields[] = {nullptr, &header.Version, &header.Language, &header.FixId};
  char* cursor = line + 2;
  for (std::string* field : fields) {
    cursor += std::strspn(cursor, separators);
    if (*cursor == '\0') break;
    size_t span = std::strcspn(cursor, separators);
    if (field != nullptr) field->assign(cursor, span);
    cursor += span;
  }
  return header;
}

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
  WinLoadString(AnchorBlock, 0, id, kTextSize, buffer);
}

void WriteUpdateLog(const UpdateRequest& request) {
  ULONG action = RequestAction(request);
  bool success = IsSuccessResult(request.Result);
  unsigned int result = static_cast<unsigned int>(request.Result);
  char format[kTextSize];
  char detail[kTextSize] = "";
  char heading[kTextSize] = "";

  switch (action) {
    case REQ_APPLY: {
      PackageHeader header = ReadPackageHeader(request.Source);
      const char* source = request.Source ? request.Source->c_str() : "";
      bool internet = (request.Flags & REQ_INTERNET) != 0;
      if (success) {
        LoadText(internet ? IDS_LOG_INTERNETDETAIL : IDS_LOG_LOCALDETAIL, format);
        std::snprintf(detail, sizeof detail, format, source, header.Version.c_str(),
                      header.FixId.c_str(), header.Language.c_str());
      } else {
        LoadText(internet ? IDS_LOG_INTERNETFAILDETAIL : IDS_LOG_LOCALFAILDETAIL, format);
        std::snprintf(detail, sizeof detail, format, source, header.Version.c_str(),
                      header.FixId.c_str(), header.Language.c_str(), result);
      }
      LoadText(success ? IDS_LOG_APPLIED : IDS_LOG_APPLYFAILED, heading);
      break;
    }
    case REQ_RESTORE:
      LoadText(success ? IDS_LOG_RESTORED : IDS_LOG_RESTOREFAILED, heading);
      break;
    case REQ_DELETE:
      LoadText(success ? IDS_LOG_DELETED : IDS_LOG_DELETEFAILED, heading);
      break;
    default:
      // No action or several: the record names the action value that ran
      // and the result, in the layout of the others.
      LoadText(success ? IDS_LOG_OTHERACTION : IDS_LOG_OTHERACTIONFAILED, format);
      std::snprintf(heading, sizeof heading, format, static_cast<unsigned int>(action));
      LoadText(IDS_LOG_OTHERDETAIL, format);
      std::snprintf(detail, sizeof detail, format, result);
      break;
  }

  FILE* log = OpenStdioFile(UpdateLogPath, "a");
  if (log == nullptr) return;
  std::time_t now = std::time(nullptr);
  if (!(request.Flags & REQ_CODESERVER)) {
    char timeLine[64] = "\n";
    if (const std::tm* local = std::localtime(&now))
      FormatTimeLine(*local, timeLine, sizeof timeLine);
    std::fprintf(log, "%s\n%s", heading, timeLine);
  }
  std::fprintf(log, "%s\n\n", detail);
  std::fclose(log);
}

// The outcome that a run started from the dialog posts when it is done.
struct Outcome {
  ULONG message = 0;  // 0: nothing to post
  LONG value = 0;
};

LONG RunUpdate(UpdateRequest& request) {
  HQUEUE queue = NULLHANDLE;
  bool haveQueue =
      DosCreateQueue(&queue, QUE_FIFO | QUE_NOCONVERT_ADDRESS, TERMINATION_QUEUE_NAME) == NO_ERROR;

  STARTDATA start = {};
  start.Length = 60;
  start.Related = SSF_RELATED_CHILD;
  start.FgBg = SSF_FGBG_FORE;
  start.TraceOpt = SSF_TRACEOPT_NONE;
  start.PgmTitle = nullptr;
  start.TermQ = haveQueue ? TERMINATION_QUEUE_NAME : nullptr;
  start.Environment = nullptr;
  start.InheritOpt = SSF_INHERTOPT_PARENT;
  start.SessionType = SSF_TYPE_PM;

  Outcome outcome;
  bool codeServer = (request.Flags & REQ_CODESERVER) != 0;
  bool responseWritten = false;
  bool ready = true;
  char codepushInputs[kTextSize];
  if (codeServer) {
    int length = std::snprintf(codepushInputs, sizeof codepushInputs, "%s %s %s", UpdateLogPath,
                               request.Source ? request.Source->c_str() : "",
                               request.CodeServer ? request.CodeServer->c_str() : "");
    request.CodeServer.reset();
    start.PgmName = CODEPUSH_PROGRAM;
    start.PgmInputs = codepushInputs;
    // A command line that does not fit is refused, never cut into other
    // paths.
    if (length < 0 || static_cast<size_t>(length) >= sizeof codepushInputs) {
      ready = false;
      if (request.Window != NULLHANDLE) {
        outcome = {UM_STARTFAILED, ERROR_FILENAME_EXCED_RANGE};
      } else {
        request.Result = ERROR_FILENAME_EXCED_RANGE;
      }
    }
  } else {
    APIRET error = NO_ERROR;
    responseWritten = WriteResponseFile(request, &error);
    start.PgmName = SETUP_PROGRAM;
    start.PgmInputs = request.SetupParameters.c_str();
    // Without its response file the setup program is not started, and the
    // failure is reported like a failed start: never as a success.
    if (!responseWritten) {
      ready = false;
      if (request.Window != NULLHANDLE) {
        outcome = {UM_STARTFAILED, static_cast<LONG>(error)};
      } else {
        request.Result = static_cast<LONG>(error);
      }
    }
  }

  if (ready) {
    ULONG session = 0;
    PID pid = 0;
    APIRET rc = DosStartSession(&start, &session, &pid);
    if (rc != NO_ERROR && rc != ERROR_SMG_START_IN_BACKGROUND) {
      if (request.Window != NULLHANDLE) {
        outcome = {UM_STARTFAILED, static_cast<LONG>(rc)};
      } else {
        request.Result = static_cast<LONG>(rc);
      }
    } else {
      if (haveQueue) {
        REQUESTDATA requestData = {};
        ULONG size = 0;
        PVOID data = nullptr;
        BYTE priority = 0;
        if (DosReadQueue(queue, &requestData, &size, &data, 0, DCWW_WAIT, &priority, 0) ==
            NO_ERROR) {
          if (data != nullptr && size >= 2 * sizeof(USHORT))
            request.Result = static_cast<LONG>(static_cast<const USHORT*>(data)[1]);
          if (data != nullptr) DosFreeMem(data);
        }
      }
      WriteUpdateLog(request);
      outcome = {UM_RUNDONE, request.Result};
    }
  }

  if (responseWritten) DosDelete(RESPONSE_FILE_NAME);
  if (haveQueue) DosCloseQueue(queue);

  if (request.Window == NULLHANDLE) return request.Result;
  // Posted only now, so that a run started at once from the re-enabled
  // dialog finds neither the response file nor the queue still in use.
  if (outcome.message != 0)
    WinPostMsg(request.Window, outcome.message, MPFROMLONG(outcome.value),
               MPFROMLONG(request.Flags & REQ_CODESERVER));
  DosExit(EXIT_THREAD, 0);
}

void RunUpdateThread(ULONG_PTR param) { RunUpdate(*reinterpret_cast<UpdateRequest*>(param)); }
