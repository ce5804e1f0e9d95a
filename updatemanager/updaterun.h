// The update run: one UpdateRequest carried out through a child session
// (vxsetup with the response file VXFIX.RSP, or codepush for a Code
// Server), its end awaited on the termination queue, a record appended to
// the update log, and the outcome returned (windowless) or posted to the
// request's Window (UM_STARTFAILED, UM_RUNDONE).
#pragma once

#include <optional>
#include <string>

#include "platform/pm/pmdef.h"
#include "updatemanager/request.h"

#define RESPONSE_FILE_NAME "VXFIX.RSP"
#define TERMINATION_QUEUE_NAME "\\QUEUES\\PDAPPS\\PDFIX\\INSTTERM.Q"
#define SETUP_PROGRAM "vxsetup.exe"
#define CODEPUSH_PROGRAM "codepush.exe"

// Posted to Window: mp1 the result (UM_RUNDONE) or the error of the start
// (UM_STARTFAILED), mp2 Flags & REQ_CODESERVER.
#define UM_RUNDONE 4198      // WM_USER + 102
#define UM_STARTFAILED 4199  // WM_USER + 103

// What the update log records of an update package: the version, language
// and fix id of its header line, "???" for each that is missing.
struct PackageHeader {
  std::string Version = "???";
  std::string Language = "???";
  std::string FixId = "???";
};

// Carries out the request.  Windowless (Window none) it returns Result.
// With Window set it runs as the body of the dialog's update thread: it
// posts its outcome and ends the thread.
LONG RunUpdate(UpdateRequest& request);
// Thread entry for the dialog: param is the UpdateRequest*.
void RunUpdateThread(ULONG_PTR param);

// Writes VXFIX.RSP new into the current directory; false when it cannot be
// created, with the OS/2 error in *error (ERROR_FILE_EXISTS when a file of
// that name, in any case, or a link is already there: it is left alone).
bool WriteResponseFile(const UpdateRequest& request, APIRET* error = nullptr);

// Appends the record of the finished run to UpdateLogPath, every line
// ended by a line feed, a failed run's cause on a line of its own; false
// with errno set when the record could not be written.
bool WriteUpdateLog(const UpdateRequest& request);

// Reads the header line of source's BUNDLE.LST (no source: all "???").
PackageHeader ReadPackageHeader(const std::optional<std::string>& source);

// 0, 4, 0xFE00 and 0xFE04 count as success in the update log.
bool IsSuccessResult(LONG result);
