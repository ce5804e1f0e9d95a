// The transfer thread of vxpdsend and the record it is started with.  The
// thread sends one file by anonymous FTP, as an image transfer, into the
// report directory on the problem report host, and reports only by posting
// UM_SENDSTATUS and, last, UM_SENDDONE to the dialog named in its record.
#pragma once

#include <string>

#include "platform/pm/window.h"

// Posted to the dialog.  UM_SENDSTATUS: mp1 the string id of the status text,
// mp2 a heap text (new char[]) for its "%s" or 0; the dialog releases it.
#define UM_SENDSTATUS (WM_USER + 100)
// Posted by the dialog to itself for the Find button.
#define UM_PICKFILE (WM_USER + 101)
// The transfer thread's last message.
#define UM_SENDDONE (WM_USER + 102)

#define SEND_PATH_SIZE 260
#define SERVER_NAME_SIZE 264

#define REPORT_DIRECTORY "/ps/toquarn/vx2"

// Allocated zero-filled by the dialog (new SendRequest()); the thread owns
// it from its start and deletes it when it ends.
struct SendRequest {
  HWND Dialog;
  CHAR FilePath[SEND_PATH_SIZE];  // the entry text, at most 259 characters
};

// The problem report host: the setting ProblemReportHost (host or
// host:port), default localhost.
std::string ProblemReportHost();

// directory + "/" (unless directory is empty or ends in one) + fileName into
// result (SERVER_NAME_SIZE bytes).  FALSE, with result emptied, when the
// name with its terminator would not fit.
BOOL BuildServerFileName(const char* directory, const char* fileName, char* result);

// The thread procedure; param is a SendRequest*.
void SendThread(ULONG_PTR param);
