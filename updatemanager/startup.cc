#include "updatemanager/startup.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "common/pathtext.h"
#include "platform/dos/environment.h"
#include "platform/kit/causeline.h"
#include "platform/kit/display.h"
#include "platform/kit/kitlock.h"
#include "updatemanager/dialogpath.h"
#include "updatemanager/responsefile.h"
#include "updatemanager/syntaxdialog.h"
#include "updatemanager/terminal.h"
#include "updatemanager/updatelog.h"
#include "updatemanager/updaterun.h"
#include "updatemanager/workingdirectory.h"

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
    // The kit's own option, never passed on to the setup program.
    std::string waitError;
    if (ParseWaitOption(argc, argv, &i, waitError)) {
      if (!waitError.empty()) request.Result = VXFIX_RC_BADCOMMAND;
      continue;
    }
    if (argument[0] != '/' && argument[0] != '-') {
      PassThrough(request, argument);
      continue;
    }
    // vxfix's own option: every switch of one letter, /V among them, keeps
    // its meaning for the setup program.
    if (std::strcmp(argument, "--verbose") == 0) {
      request.Flags |= REQ_VERBOSE;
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

LONG VxfixMain(int argc, char** argv) {
  SetWorkingDirectory();

  int status = 0;
  if (TerminalRequest(argc, argv, &status)) return status;
  // The children's cause file is named now, while this is the only thread.
  PrepareCauseFiles();

  UpdateRequest request;
  ParseCommandLine(argc, argv, request);

  request.LogPath = LocateUpdateLog();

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

  EndCauseFiles();
  return request.Result;
}
