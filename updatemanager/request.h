// The one request of a vxfix run: what to do (Flags), what the setup
// program is given, where the update comes from, and the result that becomes
// the exit status.  Built by the command line, edited by the Software Update
// dialog, carried out by the update run.
#pragma once

#include <optional>
#include <string>

#include "platform/kit/exitstatus.h"
#include "platform/pm/pmdef.h"

#define REQ_APPLY 0x01
#define REQ_BACKUP 0x02
#define REQ_RESTORE 0x04
#define REQ_DELETE 0x08
#define REQ_QUIET 0x10
#define REQ_SYNTAX 0x20
#define REQ_INTERNET 0x40
#define REQ_CODESERVER 0x80
// --verbose: a windowless run says each of its steps on standard error.
#define REQ_VERBOSE 0x100

// The action bits; a well-formed request has exactly one of them.
#define REQ_ACTION (REQ_APPLY | REQ_RESTORE | REQ_DELETE)

// Result codes of vxfix's own refusals of a command line.
#define VXFIX_RC_BADCOMMAND 5632   // 0x1600
#define VXFIX_RC_REMOTESTATE 3080  // 0x0C08: REMOTE_INSTALL_STATE is "8"
// Result codes of vxfix's own refusals of a run.  Each gives an exit status
// of its own (its second byte), which no setup program result, no codepush
// result and no signal status shares.
#define VXFIX_RC_QUEUEBUSY 0x4200     // 66: another run holds the termination queue
#define VXFIX_RC_NODISPLAY 0x4300     // 67: no window can be opened
#define VXFIX_RC_RESPONSEFILE 0x4400  // 68: VXFIX.RSP could not be created
#define VXFIX_RC_INTERNAL 0x4500      // 69: the kit itself failed before anything ran
// 70: the kit's locks cannot be used by this user, or a lock's place is
// no lock the kit made.
#define VXFIX_RC_LOCKUNUSABLE 0x4600
// The package directory holds what an unfinished download left: refused
// with the setup program's own result for a package it cannot use.
#define VXFIX_RC_UNFINISHEDPACKAGE 8
// The exit status of REMOTE_INSTALL_STATE 8: 3080's low byte would say
// "the setup program could not carry out the request".
#define VXFIX_STATUS_REMOTESTATE 65

struct UpdateRequest {
  ULONG Flags = 0;
  // "/R VXFIX.RSP" and every passed-through argument, each after one blank.
  std::string SetupParameters;
  // The directory that holds the update package.
  std::optional<std::string> Source;
  // The Code Server directory (set only by the dialog).
  std::optional<std::string> CodeServer;
  // The Software Update dialog while it runs the request; none windowless.
  HWND Window = NULLHANDLE;
  // 0 means success; becomes the program's exit status.
  LONG Result = 0;
  // Why a run failed, in words: the child's cause line, else what the
  // result says; empty for a success.
  std::string Cause;
  // The run's record could not be appended to the update log.
  bool LogFailed = false;
  // The full name of the update log, found at start-up (updatelog.h): the
  // run's record goes there and to its JSON twin beside it.
  std::string LogPath;
};

inline ULONG RequestAction(const UpdateRequest& request) { return request.Flags & REQ_ACTION; }

// 0, 4, 0xFE00 and 0xFE04 count as success in the update log.
inline bool IsSuccessResult(LONG result) {
  return result == 0 || result == 4 || result == 0xFE00 || result == 0xFE04;
}

// The exit status of a request's result: ExitStatusFor's, except that
// REMOTE_INSTALL_STATE 8 has a status of its own.
inline int VxfixExitStatus(LONG result) {
  if (result == VXFIX_RC_REMOTESTATE) return VXFIX_STATUS_REMOTESTATE;
  return ExitStatusFor(result);
}
