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
#include "platform/kit/bundleheader.h"
#include "platform/kit/causeline.h"
#include "platform/kit/childsignals.h"
#include "platform/kit/identity.h"
#include "platform/kit/settings.h"
#include "platform/kit/stdiofile.h"
#include "platform/pm/strtable.h"
#include "platform/pm/window.h"
#include "updatemanager/resources.h"
#include "updatemanager/runnotice.h"
#include "updatemanager/runrecord.h"
#include "updatemanager/runreport.h"
#include "updatemanager/startup.h"

// Loaded strings and formatted texts.
static const int kTextSize = 1024;

bool WriteResponseFile(const UpdateRequest& request, APIRET* error) {
  errno = 0;
  // Created new: a file of that name that this run did not make (a link
  // planted in the current directory, another run's file) is never
  // overwritten.
  FILE* file = CreateNewStdioFile(RESPONSE_FILE_NAME);
  if (file == nullptr) {
    if (error != nullptr)
      *error = errno == EEXIST ? ERROR_FILE_EXISTS
                               : ErrorFromErrno(errno, RESPONSE_FILE_NAME, ERROR_OPEN_FAILED);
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
  BundleHeader tokens;
  if (!source || ReadBundleHeader(*source, &tokens) != BUNDLE_HEADER_OK) return header;
  if (!tokens.version.empty()) header.Version = tokens.version;
  if (!tokens.language.empty()) header.Language = tokens.language;
  if (!tokens.fixId.empty()) header.FixId = tokens.fixId;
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

// The cause line of a failed run, on a line of its own after the detail
// text ("Return code:" where there is one).
static void AppendCause(const UpdateRequest& request, char* detail, size_t size) {
  std::string cause = request.Cause.empty() ? CauseOfResult(request) : request.Cause;
  if (cause.empty()) return;
  char format[kTextSize];
  LoadText(IDS_LOG_CAUSE, format);
  char line[kTextSize];
  std::snprintf(line, sizeof line, format, cause.c_str());
  size_t used = std::strlen(detail);
  if (used > 0 && used + 1 < size) {
    detail[used++] = '\n';
    detail[used] = '\0';
  }
  std::snprintf(detail + used, size - used, "%s", line);
}

static void DropCarriageReturns(char* text) {
  char* out = text;
  for (const char* in = text; *in; ++in)
    if (*in != '\r') *out++ = *in;
  *out = '\0';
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

bool WriteUpdateLog(const UpdateRequest& request) {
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
        AppendCause(request, detail, sizeof detail);
      }
      LoadText(success ? IDS_LOG_APPLIED : IDS_LOG_APPLYFAILED, heading);
      break;
    }
    case REQ_RESTORE:
      LoadText(success ? IDS_LOG_RESTORED : IDS_LOG_RESTOREFAILED, heading);
      if (!success) AppendCause(request, detail, sizeof detail);
      break;
    case REQ_DELETE:
      LoadText(success ? IDS_LOG_DELETED : IDS_LOG_DELETEFAILED, heading);
      if (!success) AppendCause(request, detail, sizeof detail);
      break;
    default:
      // No action or several: the record names the action value that ran
      // and the result, in the layout of the others.
      LoadText(success ? IDS_LOG_OTHERACTION : IDS_LOG_OTHERACTIONFAILED, format);
      std::snprintf(heading, sizeof heading, format, static_cast<unsigned int>(action));
      LoadText(IDS_LOG_OTHERDETAIL, format);
      std::snprintf(detail, sizeof detail, format, result);
      if (!success) AppendCause(request, detail, sizeof detail);
      break;
  }
  // Every line of the log ends with a line feed alone, whatever the texts
  // of the string table hold, so that line tools read it as they read any
  // log.
  DropCarriageReturns(heading);
  DropCarriageReturns(detail);

  FILE* log = OpenLogForAppending(UpdateLogPath);
  if (log == nullptr) return false;
  std::time_t now = std::time(nullptr);
  if (!(request.Flags & REQ_CODESERVER)) {
    char timeLine[64] = "\n";
    if (const std::tm* local = std::localtime(&now))
      FormatTimeLine(*local, timeLine, sizeof timeLine);
    std::fprintf(log, "%s\n%s", heading, timeLine);
  }
  std::fprintf(log, "%s\n\n", detail);
  bool written = std::ferror(log) == 0;
  int saved = errno;
  if (std::fclose(log) != 0) written = false;
  if (!written) errno = saved != 0 ? saved : EIO;
  return written;
}

// The outcome that a run started from the dialog posts when it is done.
struct Outcome {
  ULONG message = 0;  // 0: nothing to post
  LONG value = 0;
};

// Words for the errors a response file can meet.
static std::string ResponseFileCause(APIRET error) {
  switch (error) {
    case ERROR_FILE_EXISTS:
      return "the response file " RESPONSE_FILE_NAME
             " already exists in the current directory and was not made by this run (remove it "
             "when no other run is using it)";
    case ERROR_ACCESS_DENIED:
      return "the response file " RESPONSE_FILE_NAME
             " could not be created in the current directory: access denied";
  }
  return "the response file " RESPONSE_FILE_NAME
         " could not be created in the current directory (error " +
         std::to_string(error) + ")";
}

static std::string StartCause(const char* program, APIRET error) {
  if (error == ERROR_FILE_NOT_FOUND)
    return std::string(program) +
           " was not found (looked for in the kit's lib/vxkit/bin, "
           "beside vxfix and along PATH)";
  return std::string(program) + " could not be started (error " + std::to_string(error) + ")";
}

// The record of a finished run in the update log and its JSON twin; a
// record that cannot be written is said on standard error and kept in the
// request for the dialog.  The run's result stays the run's.
static void RecordRun(UpdateRequest& request, const std::string& productDirectory,
                      const ProductLevel& before) {
  RunRecord record;
  record.Time = IsoLocalTime();
  record.ProductDirectory = productDirectory;
  if (RequestAction(request) == REQ_APPLY) record.Package = ReadPackageHeader(request.Source);
  record.Before = before;
  if (!(request.Flags & REQ_CODESERVER)) record.After = ReadProductLevel(productDirectory);
  // A run that leaves the product half-applied says so, whatever its child
  // could still tell (a child killed midway tells nothing).
  if (record.After.HalfApplied && request.Cause.find("half-applied") == std::string::npos) {
    if (request.Cause.empty()) request.Cause = CauseOfResult(request);
    request.Cause += (request.Cause.empty() ? "" : "; ") + std::string("the product ") +
                     productDirectory +
                     " is left half-applied: the next vxfix run on it finishes the cut-off change "
                     "or refuses, and no level is read from it until then";
  }
  record.Status = VxfixExitStatus(request.Result);
  request.LogFailed = false;
  if (!WriteUpdateLog(request)) {
    request.LogFailed = true;
    ReportLogFailure(UpdateLogPath, errno);
  }
  std::string json = JsonRecordPath(UpdateLogPath);
  std::string line = FormatRunRecord(request, record);
  if (!AppendRunRecord(json, line)) {
    request.LogFailed = true;
    ReportLogFailure(json.c_str(), errno);
  }
  AnnounceRun(request, record, line);
}

LONG RunUpdate(UpdateRequest& request) {
  bool windowless = request.Window == NULLHANDLE;
  bool codeServer = (request.Flags & REQ_CODESERVER) != 0;
  const char* program = codeServer ? "codepush" : "vxsetup";
  request.Cause.clear();
  Outcome outcome;

  // Without the termination queue the run could not learn how its child
  // ended: it starts nothing rather than report a result it never saw.
  HQUEUE queue = NULLHANDLE;
  APIRET queueError =
      DosCreateQueue(&queue, QUE_FIFO | QUE_NOCONVERT_ADDRESS, TERMINATION_QUEUE_NAME);
  if (queueError != NO_ERROR) {
    request.CodeServer.reset();
    if (windowless) {
      request.Result = VXFIX_RC_QUEUEBUSY;
      request.Cause = "another vxfix run holds the termination queue; nothing was started";
      ReportFailure(request);
      return request.Result;
    }
    WinPostMsg(request.Window, UM_STARTFAILED, MPFROMLONG(static_cast<LONG>(queueError)),
               MPFROMLONG(request.Flags & REQ_CODESERVER));
    DosExit(EXIT_THREAD, 0);
  }
  ReportStep(request, "created the termination queue");

  STARTDATA start = {};
  start.Length = 60;
  start.Related = SSF_RELATED_CHILD;
  start.FgBg = SSF_FGBG_FORE;
  start.TraceOpt = SSF_TRACEOPT_NONE;
  start.PgmTitle = nullptr;
  start.TermQ = TERMINATION_QUEUE_NAME;
  start.Environment = nullptr;
  start.InheritOpt = SSF_INHERTOPT_PARENT;
  start.SessionType = SSF_TYPE_PM;

  std::string productDirectory;
  if (codeServer) {
    productDirectory = request.CodeServer.value_or("");
  } else {
    productDirectory = KitSetting("ProductDirectory", "");
  }
  ProductLevel before;
  if (!codeServer) before = ReadProductLevel(productDirectory);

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
      if (!windowless) {
        outcome = {UM_STARTFAILED, ERROR_FILENAME_EXCED_RANGE};
      } else {
        request.Result = ERROR_FILENAME_EXCED_RANGE;
        request.Cause = "the paths do not fit codepush's command line";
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
      if (!windowless) {
        outcome = {UM_STARTFAILED, static_cast<LONG>(error)};
      } else {
        request.Result = VXFIX_RC_RESPONSEFILE;
        request.Cause = ResponseFileCause(error);
      }
    } else {
      ReportStep(request, "wrote " RESPONSE_FILE_NAME " for " + RunName(request));
    }
  }

  std::string causeFile;
  bool haveCauseFile = ready && CreateCauseFile(&causeFile);
  if (ready && windowless) BeginChildSignals();

  if (ready) {
    ULONG session = 0;
    PID pid = 0;
    APIRET rc = DosStartSession(&start, &session, &pid);
    if (rc != NO_ERROR && rc != ERROR_SMG_START_IN_BACKGROUND) {
      if (!windowless) {
        outcome = {UM_STARTFAILED, static_cast<LONG>(rc)};
      } else {
        request.Result = static_cast<LONG>(rc);
        request.Cause = StartCause(program, rc);
      }
    } else {
      if (windowless) SetChildSignalTarget(static_cast<int>(pid));
      ReportStep(request, std::string("started ") + program + " " + start.PgmInputs);
      REQUESTDATA requestData = {};
      ULONG size = 0;
      PVOID data = nullptr;
      BYTE priority = 0;
      if (DosReadQueue(queue, &requestData, &size, &data, 0, DCWW_WAIT, &priority, 0) == NO_ERROR) {
        if (data != nullptr && size >= 2 * sizeof(USHORT))
          request.Result = static_cast<LONG>(static_cast<const USHORT*>(data)[1]);
        if (data != nullptr) DosFreeMem(data);
      }
      if (haveCauseFile) request.Cause = ReadCauseFile(causeFile);
      if (request.Cause.empty()) request.Cause = CauseOfResult(request);
      if (IsSuccessResult(request.Result) && request.Result != 4) request.Cause.clear();
      char ended[64];
      std::snprintf(ended, sizeof ended, "%s ended with result 0x%lx", program,
                    static_cast<unsigned long>(request.Result));
      ReportStep(request, ended);
      RecordRun(request, productDirectory, before);
      ReportStep(request, std::string("added the record to ") + UpdateLogPath);
      outcome = {UM_RUNDONE, request.Result};
    }
  }

  if (responseWritten) DosDelete(RESPONSE_FILE_NAME);
  if (haveCauseFile) RemoveCauseFile(causeFile);
  DosCloseQueue(queue);
  if (windowless) {
    EndChildSignals();
    if (!IsSuccessResult(request.Result)) ReportFailure(request);
    return request.Result;
  }
  // Posted only now, so that a run started at once from the re-enabled
  // dialog finds neither the response file nor the queue still in use.
  if (outcome.message != 0)
    WinPostMsg(request.Window, outcome.message, MPFROMLONG(outcome.value),
               MPFROMLONG(request.Flags & REQ_CODESERVER));
  DosExit(EXIT_THREAD, 0);
}

void RunUpdateThread(ULONG_PTR param) { RunUpdate(*reinterpret_cast<UpdateRequest*>(param)); }
