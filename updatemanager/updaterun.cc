#include "updatemanager/updaterun.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/dos/error.h"
#include "platform/dos/file.h"
#include "platform/dos/memory.h"
#include "platform/dos/process.h"
#include "platform/dos/queue.h"
#include "platform/dos/session.h"
#include "platform/kit/causeline.h"
#include "platform/kit/childsignals.h"
#include "platform/kit/identity.h"
#include "platform/kit/kitlock.h"
#include "platform/kit/settings.h"
#include "platform/kit/stdiofile.h"
#include "platform/kit/unfinishedfetch.h"
#include "platform/pm/window.h"
#include "updatemanager/packageheader.h"
#include "updatemanager/responsefile.h"
#include "updatemanager/runnotice.h"
#include "updatemanager/runrecord.h"
#include "updatemanager/runreport.h"
#include "updatemanager/updatelog.h"

// codepush's command line: one that does not fit is refused, never cut
// into other paths.
static const size_t kCommandLineSize = 1024;

// The outcome that a run started from the dialog posts when it is done.
struct Outcome {
  ULONG message = 0;  // 0: nothing to post
  LONG value = 0;
};

// What the run gives its child: the program, its command line, the
// directory it works on with that directory's level before the run.
struct ChildRun {
  const char* program = nullptr;  // "vxsetup" or "codepush", for the lines
  STARTDATA start = {};
  std::string inputs;
  bool responseWritten = false;
  std::string productDirectory;
  ProductLevel before;
};

// A run that starts no child: windowless it fails with result and cause;
// from the dialog it posts startError with UM_STARTFAILED.
static void Refuse(UpdateRequest& request, Outcome& outcome, LONG startError, LONG result,
                   std::string cause) {
  if (request.Window != NULLHANDLE) {
    outcome = {UM_STARTFAILED, startError};
  } else {
    request.Result = result;
    request.Cause = std::move(cause);
  }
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
static void RecordRun(UpdateRequest& request, const ChildRun& child) {
  RunRecord record;
  record.Time = IsoLocalTime();
  record.ProductDirectory = child.productDirectory;
  if (RequestAction(request) == REQ_APPLY) record.Package = ReadPackageHeader(request.Source);
  record.Before = child.before;
  if (!(request.Flags & REQ_CODESERVER)) record.After = ReadProductLevel(child.productDirectory);
  // A run that leaves the product half-applied says so, whatever its child
  // could still tell (a child killed midway tells nothing).
  if (record.After.HalfApplied && request.Cause.find("half-applied") == std::string::npos) {
    if (request.Cause.empty()) request.Cause = CauseOfResult(request);
    request.Cause += (request.Cause.empty() ? "" : "; ") + std::string("the product ") +
                     child.productDirectory +
                     " is left half-applied: the next vxfix run on it finishes the cut-off change "
                     "or refuses, and no level is read from it until then";
  }
  record.Status = VxfixExitStatus(request.Result);
  request.LogFailed = false;
  if (!WriteUpdateLog(request, record.Package)) {
    request.LogFailed = true;
    ReportLogFailure(request.LogPath.c_str(), errno);
  }
  std::string json = JsonRecordPath(request.LogPath.c_str());
  std::string line = FormatRunRecord(request, record);
  if (!AppendRunRecord(json, line)) {
    request.LogFailed = true;
    ReportLogFailure(json.c_str(), errno);
  }
  AnnounceRun(request, record, line);
}

// codepush is given the log, the source and the Code Server directory.
static bool PrepareCodepush(UpdateRequest& request, ChildRun& child, Outcome& outcome) {
  child.program = "codepush";
  child.productDirectory = request.CodeServer.value_or("");
  child.inputs =
      request.LogPath + " " + request.Source.value_or("") + " " + request.CodeServer.value_or("");
  request.CodeServer.reset();
  child.start.PgmName = CODEPUSH_PROGRAM;
  child.start.PgmInputs = child.inputs.c_str();
  if (child.inputs.size() < kCommandLineSize) return true;
  Refuse(request, outcome, ERROR_FILENAME_EXCED_RANGE, ERROR_FILENAME_EXCED_RANGE,
         "the paths do not fit codepush's command line");
  return false;
}

// The setup program is given its response file; without it the setup
// program is not started, and the failure is reported like a failed start:
// never as a success.
static bool PrepareSetup(UpdateRequest& request, ChildRun& child, Outcome& outcome) {
  child.program = "vxsetup";
  child.productDirectory = KitSetting("ProductDirectory", "");
  child.before = ReadProductLevel(child.productDirectory);
  APIRET error = NO_ERROR;
  child.responseWritten = WriteResponseFile(request, &error);
  // The termination queue is held: no other run is using a response file
  // here, so a regular one is what a killed run left.  Anything else (a
  // link, a FIFO, a directory) is never touched.
  if (!child.responseWritten && error == ERROR_FILE_EXISTS &&
      RemoveRegularFile(RESPONSE_FILE_NAME) == 0) {
    ReportStep(request, "replaced the " RESPONSE_FILE_NAME " that an ended run left");
    child.responseWritten = WriteResponseFile(request, &error);
  }
  child.start.PgmName = SETUP_PROGRAM;
  child.start.PgmInputs = request.SetupParameters.c_str();
  if (child.responseWritten) {
    ReportStep(request, "wrote " RESPONSE_FILE_NAME " for " + RunName(request));
    return true;
  }
  Refuse(request, outcome, static_cast<LONG>(error), VXFIX_RC_RESPONSEFILE,
         ResponseFileCause(error));
  return false;
}

// Starts the child, waits for its end on the queue and records the run.
static void RunChild(UpdateRequest& request, HQUEUE queue, ChildRun& child, Outcome& outcome) {
  bool windowless = request.Window == NULLHANDLE;
  bool haveCauseFile = OfferCauseFile();
  if (windowless) BeginChildSignals();
  ULONG session = 0;
  PID pid = 0;
  APIRET rc = DosStartSession(&child.start, &session, &pid);
  WithdrawCauseFile();
  if (rc != NO_ERROR && rc != ERROR_SMG_START_IN_BACKGROUND) {
    Refuse(request, outcome, static_cast<LONG>(rc), static_cast<LONG>(rc),
           StartCause(child.program, rc));
  } else {
    if (windowless) SetChildSignalTarget(static_cast<int>(pid));
    ReportStep(request, std::string("started ") + child.program + " " + child.start.PgmInputs);
    REQUESTDATA requestData = {};
    ULONG size = 0;
    PVOID data = nullptr;
    BYTE priority = 0;
    if (DosReadQueue(queue, &requestData, &size, &data, 0, DCWW_WAIT, &priority, 0) == NO_ERROR) {
      if (data != nullptr && size >= 2 * sizeof(USHORT))
        request.Result = static_cast<LONG>(static_cast<const USHORT*>(data)[1]);
      if (data != nullptr) DosFreeMem(data);
    }
    if (haveCauseFile) request.Cause = ReadCauseFile();
    if (request.Cause.empty()) request.Cause = CauseOfResult(request);
    if (IsSuccessResult(request.Result) && request.Result != 4) request.Cause.clear();
    char ended[64];
    std::snprintf(ended, sizeof ended, "%s ended with result 0x%lx", child.program,
                  static_cast<unsigned long>(request.Result));
    ReportStep(request, ended);
    RecordRun(request, child);
    ReportStep(request, "added the record to " + request.LogPath);
    outcome = {UM_RUNDONE, request.Result};
  }
}

LONG RunUpdate(UpdateRequest& request) {
  request.Cause.clear();
  Outcome outcome;
  std::string unfinished;
  if (request.Window == NULLHANDLE && RequestAction(request) == REQ_APPLY && request.Source &&
      FindUnfinishedFetch(*request.Source, &unfinished)) {
    request.Result = VXFIX_RC_UNFINISHEDPACKAGE;
    request.Cause = *request.Source + " holds " + unfinished +
                    ", left by a download that did not finish: nothing was applied; fetch the "
                    "update again";
    ReportFailure(request);
    return request.Result;
  }

  // Without the termination queue the run could not learn how its child
  // ended: it starts nothing rather than report a result it never saw.
  HQUEUE queue = NULLHANDLE;
  APIRET queueError =
      DosCreateQueue(&queue, QUE_FIFO | QUE_NOCONVERT_ADDRESS, TERMINATION_QUEUE_NAME);
  if (queueError != NO_ERROR) {
    request.CodeServer.reset();
    std::string why;
    KitLockResult refusal = LastKitLockRefusal(why);
    bool held = queueError == ERROR_QUE_DUPLICATE || refusal == KITLOCK_HELD;
    std::string cause = held ? "another vxfix run holds the termination queue"
                             : "the termination queue's lock cannot be used";
    if (!why.empty()) cause += " (" + why + ")";
    Refuse(request, outcome, static_cast<LONG>(queueError),
           held ? VXFIX_RC_QUEUEBUSY : VXFIX_RC_LOCKUNUSABLE, cause + "; nothing was started");
  } else {
    ReportStep(request, "created the termination queue");
    ChildRun child;
    child.start.Length = 60;
    child.start.Related = SSF_RELATED_CHILD;
    child.start.FgBg = SSF_FGBG_FORE;
    child.start.TraceOpt = SSF_TRACEOPT_NONE;
    child.start.PgmTitle = nullptr;
    child.start.TermQ = TERMINATION_QUEUE_NAME;
    child.start.Environment = nullptr;
    child.start.InheritOpt = SSF_INHERTOPT_PARENT;
    child.start.SessionType = SSF_TYPE_PM;
    bool ready = (request.Flags & REQ_CODESERVER) ? PrepareCodepush(request, child, outcome)
                                                  : PrepareSetup(request, child, outcome);
    if (ready) RunChild(request, queue, child, outcome);
    if (child.responseWritten) DosDelete(RESPONSE_FILE_NAME);
    DosCloseQueue(queue);
    // Only now, with nothing of the run left behind, may a signal end the
    // program again.
    if (request.Window == NULLHANDLE) EndChildSignals();
  }

  if (request.Window == NULLHANDLE) {
    if (!IsSuccessResult(request.Result)) ReportFailure(request);
    if (request.Result == 4 && !(request.Flags & REQ_CODESERVER)) ReportWarnings(request);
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
