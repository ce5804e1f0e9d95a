// Start-up of vxfix: the program-wide values, the command line turned into
// the UpdateRequest, the update log located, and one of three paths taken:
// the Command Syntax dialog, the Software Update dialog, or the windowless
// update run.  VxfixMain returns the request's result.
#pragma once

#include <string>

#include "platform/pm/pmdef.h"
#include "updatemanager/request.h"

// The name of the update log file.
#define UPDATE_LOG_NAME "vx2karv.log"

// The program's own path (argument 0), for LocateUpdateLog.
extern std::string ProgramPath;
// Full name of the update log; set at start-up, unchanged afterwards.
extern char UpdateLogPath[CCHMAXPATH];
// Local directory for Internet downloads: "/" + current directory +
// "/update", blanks removed.  Empty when that does not fit the buffer.
extern char WorkingDirectory[CCHMAXPATH];
// Remove WorkingDirectory when the Software Update dialog ends.
extern bool RemoveAfterInstall;
// The help file of the dialog paths (no directory).
extern std::string HelpFileName;
// The anchor block of the dialog paths; none in the windowless run.
extern HAB AnchorBlock;

// The entry function: returns the request's result, the exit status.
LONG VxfixMain(int argc, char** argv);
// The exit status of a result of VxfixMain: ExitStatusFor's, except that
// REMOTE_INSTALL_STATE 8 has a status of its own.
int VxfixExitStatus(LONG result);

// Fills the request from the command line and REMOTE_INSTALL_STATE; true
// exactly when request.Result is 0.  Rewrites a leading "-" of each switch
// to "/" in argv itself.
bool ParseCommandLine(int argc, char** argv, UpdateRequest& request);

// Sets UpdateLogPath: vx2karv.log from the current directory or DPATH, else
// the setting UpdateLog, else vx2karv.log in the kit's log directory.
void LocateUpdateLog();
