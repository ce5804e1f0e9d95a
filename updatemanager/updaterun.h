// The update run: one UpdateRequest carried out through a child session
// (vxsetup with the response file VXFIX.RSP, or codepush for a Code
// Server), its end awaited on the termination queue, a record appended to
// the update log, and the outcome returned (windowless) or posted to the
// request's Window (UM_STARTFAILED, UM_RUNDONE).
#pragma once

#include "platform/pm/pmdef.h"
#include "updatemanager/request.h"

#define TERMINATION_QUEUE_NAME "\\QUEUES\\PDAPPS\\PDFIX\\INSTTERM.Q"
#define SETUP_PROGRAM "vxsetup.exe"
#define CODEPUSH_PROGRAM "codepush.exe"

// Posted to Window: mp1 the result (UM_RUNDONE) or the error of the start
// (UM_STARTFAILED), mp2 Flags & REQ_CODESERVER.
#define UM_RUNDONE 4198      // WM_USER + 102
#define UM_STARTFAILED 4199  // WM_USER + 103

// Carries out the request.  Windowless (Window none) it returns Result.
// With Window set it runs as the body of the dialog's update thread: it
// posts its outcome and ends the thread.
LONG RunUpdate(UpdateRequest& request);
// Thread entry for the dialog: param is the UpdateRequest*.
void RunUpdateThread(ULONG_PTR param);
