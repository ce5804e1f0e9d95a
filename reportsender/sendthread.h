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

// Outcomes of SendReportFile.
#define SEND_DONE 0
#define SEND_NOSERVICE (-1)    // no FTP service, or the host does not answer
#define SEND_NAMETOOLONG (-2)  // the server's file name does not fit
#define SEND_FAILED (-3)       // the transfer failed and FTPERRNO is not there
#define SEND_FTPERROR (-4)     // the transfer failed with FTPERRNO's code

// The one send of a file, shared by the transfer thread and the windowless
// send: FTPPING the host, then FTPPUT the file as an image transfer into
// the report directory.  sending(context, fileName) is called just before
// the transfer starts.  *module keeps the FTP service bound until the
// caller frees it.  Returns a SEND_ value; *ftpCode holds FTPERRNO's code
// for SEND_FTPERROR.
int SendReportFile(const char* path, HMODULE* module, int* ftpCode,
                   void (*sending)(void* context, const char* fileName), void* context);

// The thread procedure; param is a SendRequest*.
void SendThread(ULONG_PTR param);
