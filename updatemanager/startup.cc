#include "updatemanager/startup.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "common/pathtext.h"
#include "platform/dos/directory.h"
#include "platform/dos/environment.h"
#include "platform/dos/path.h"
#include "platform/kit/causeline.h"
#include "platform/kit/display.h"
#include "platform/kit/exitstatus.h"
#include "platform/kit/kitpath.h"
#include "platform/kit/settings.h"
#include "platform/pm/strtable.h"
#include "platform/pm/window.h"
#include "updatemanager/dialogpath.h"
#include "updatemanager/syntaxdialog.h"
#include "updatemanager/terminal.h"
#include "updatemanager/updaterun.h"

std::string ProgramPath;
char UpdateLogPath[CCHMAXPATH];
char WorkingDirectory[CCHMAXPATH];
bool RemoveAfterInstall = true;
std::string HelpFileName;
HAB AnchorBlock = NULLHANDLE;

// The local separator of paths.
static const char kSeparator = '/';

// Search the current directory first, then the list in the named
// environment variable; network errors do not stop the search.
static const ULONG kSearchFlags = SEARCH_IGNORENETERRS | SEARCH_CUR_DIRECTORY | SEARCH_ENVIRONMENT;

// "/" + the current directory + "/update", blanks removed.  A directory too
// long for the buffer leaves WorkingDirectory empty rather than naming
// another directory.
static void SetWorkingDirectory() {
  WorkingDirectory[0] = '\0';
  char current[CCHMAXPATH];
  ULONG length = CCHMAXPATH - 1;
  current[0] = kSeparator;
  if (DosQueryCurrentDir(0, reinterpret_cast<PBYTE>(current + 1), &length) != NO_ERROR) return;
  char* joined = JoinPath(current, "update", kSeparator, nullptr);
  if (joined == nullptr) return;
  if (std::strlen(joined) < sizeof WorkingDirectory) std::strcpy(WorkingDirectory, joined);
  delete[] joined;
}

// The log's default: the setting UpdateLog, else vx2karv.log in the kit's
// log directory.  A name that does not fit leaves the log in the current
// directory rather than cutting the name.
static void DefaultUpdateLog() {
  std::string name = KitSetting("UpdateLog", "");
  if (name.empty()) name = KitPath(KIT_LOGDIR) + "/" UPDATE_LOG_NAME;
  if (name.size() < sizeof UpdateLogPath) std::strcpy(UpdateLogPath, name.c_str());
}

void LocateUpdateLog() {
  UpdateLogPath[0] = '\0';
  char found[CCHMAXPATH];
  APIRET rc = DosSearchPath(kSearchFlags, "DPATH", UPDATE_LOG_NAME, reinterpret_cast<PBYTE>(found),
                            sizeof found);
  if (rc == NO_ERROR) {
    std::strcpy(UpdateLogPath, found);
  } else if (rc == ERROR_FILE_NOT_FOUND) {
    DefaultUpdateLog();
  }
  if (UpdateLogPath[0] == '\0') std::strcpy(UpdateLogPath, UPDATE_LOG_NAME);
}

// Appends a blank and the argument to the setup program's parameters.
static void PassThrough(UpdateRequest& request, const char* argument) {
  request.SetupParameters += ' ';
  request.SetupParameters += argument;
}

bool ParseCommandLine(int argc, char** argv, UpdateRequest& request) {
  request = UpdateRequest();

  PCSZ remoteState = nullptr;
  if (DosScanEnv("REMOTE_INSTALL_STATE", &remoteState) == NO_ERROR) {
    if (std::strcmp(remoteState, "8") == 0) {
      request.Result = VXFIX_RC_REMOTESTATE;
      return false;
    }
    request.Flags |= REQ_QUIET;
  }

  // Room for "/R VXFIX.RSP" and every argument after a blank, reserved at
  // once so that a shortage shows here and nowhere later.
  size_t room = static_cast<size_t>(argc) + 14;
  for (int i = 1; i < argc; ++i) room += std::strlen(argv[i]);
  try {
    request.SetupParameters.reserve(room);
  } catch (const std::bad_alloc&) {
    request.Result = VXFIX_RC_BADCOMMAND;
    return false;
  }
  request.SetupParameters = "/R " RESPONSE_FILE_NAME;

  if (argc < 2) return true;

  for (int i = 1; i < argc && request.Result == 0; ++i) {
    char* argument = argv[i];
    if (argument[0] != '/' && argument[0] != '-') {
      PassThrough(request, argument);
      continue;
    }
    argument[0] = '/';
    switch (argument[1]) {
      case '?':
      case 'H':
      case 'h':
        request.Flags |= REQ_SYNTAX;
        break;
      case 'A':
      case 'a':
        request.Flags |= REQ_APPLY;
        if (i + 1 < argc) {
          request.Source = argv[++i];
        } else {
          request.Result = VXFIX_RC_BADCOMMAND;
        }
        break;
      case 'B':
      case 'b':
        request.Flags |= REQ_BACKUP;
        break;
      case 'D':
      case 'd':
        request.Flags |= REQ_DELETE;
        break;
      case 'Q':
      case 'q':
        request.Flags |= REQ_QUIET;
        PassThrough(request, argument);
        break;
      case 'U':
      case 'u':
        request.Flags |= REQ_RESTORE;
        break;
      case 'V':
      case 'v':
        if (argument[2] == '\0') {
          request.Flags |= REQ_VERBOSE;
        } else {
          PassThrough(request, argument);
        }
        break;
      default:
        PassThrough(request, argument);
        break;
    }
  }

  if (request.Result == 0) {
    if (RequestAction(request) == 0) {
      if (!(request.Flags & REQ_SYNTAX)) request.Result = VXFIX_RC_BADCOMMAND;
      if (!(request.Flags & REQ_QUIET)) request.Flags |= REQ_SYNTAX;
    }
    if ((request.Flags & REQ_BACKUP) && RequestAction(request) != REQ_APPLY)
      request.Result = VXFIX_RC_BADCOMMAND;
    // Every argument reaches the response file or the setup program's
    // command line: a control character there could add a line to the
    // response file (a newline turns an apply into a restore).
    for (int i = 1; i < argc; ++i)
      if (HasControlCharacter(argv[i])) request.Result = VXFIX_RC_BADCOMMAND;
  }
  return request.Result == 0;
}

// The dialog paths (dialogpath.h) when a window can be opened.  Without a
// display the Command Syntax goes to standard output, and the
// Software Update dialog is refused with a line that says why.
static void ShowDialogs(const char* programPath, UpdateRequest& request) {
  std::string why;
  if (!DisplayAvailable(&why)) {
    if (request.Flags & REQ_SYNTAX) {
      PrintSyntax(stdout);
    } else {
      ReportNoDisplay(why.c_str());
      request.Result = VXFIX_RC_NODISPLAY;
    }
    return;
  }
  RunDialogs(programPath, request);
}

int VxfixExitStatus(LONG result) {
  if (result == VXFIX_RC_REMOTESTATE) return VXFIX_STATUS_REMOTESTATE;
  return ExitStatusFor(result);
}

LONG VxfixMain(int argc, char** argv) {
  RemoveAfterInstall = true;
  SetWorkingDirectory();

  int status = 0;
  if (TerminalRequest(argc, argv, &status)) return status;
  // The children's cause file is named now, while this is the only thread.
  PrepareCauseFiles();

  UpdateRequest request;
  ParseCommandLine(argc, argv, request);

  ProgramPath = argc > 0 ? argv[0] : "";
  LocateUpdateLog();

  if (request.Result != 0 && !(request.Flags & REQ_SYNTAX)) {
    // A refused command line: nothing is shown or started; standard error
    // says why.
    if (request.Result == VXFIX_RC_REMOTESTATE) {
      std::fprintf(stderr, "vxfix: REMOTE_INSTALL_STATE is 8: nothing was done\n");
    } else {
      std::fprintf(stderr,
                   "vxfix: the command line was refused (one action of /A DIR, /U or /D; /B only "
                   "with /A; no control characters); see vxfix --help\n");
    }
  } else if ((request.Flags & REQ_QUIET) && !(request.Flags & REQ_SYNTAX)) {
    RunUpdate(request);
  } else {
    ShowDialogs(argc > 0 ? argv[0] : "", request);
  }

  ProgramPath.clear();
  EndCauseFiles();
  return request.Result;
}
