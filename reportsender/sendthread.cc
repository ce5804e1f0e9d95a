// The transfer thread.  Everything it learns goes to the dialog as posted
// messages; it never touches a window.  Each run binds FTPAPI through a
// module handle variable of its own and releases it at its end, so that the
// dialog's own binding for FTPLOGOFF never unloads the module under it.
#include "reportsender/sendthread.h"

#include <cstring>
#include <string>

#include "common/ftpbinding.h"
#include "common/pathtext.h"
#include "platform/dos/module.h"
#include "platform/dos/process.h"
#include "platform/kit/settings.h"
#include "reportsender/resources.h"

#define FTP_PING_LENGTH 128

static char* CopyText(const char* text) {
  size_t length = std::strlen(text);
  char* copy = new char[length + 1];
  std::memcpy(copy, text, length + 1);
  return copy;
}

// Posts a status with a text that changes owner with the message; a post
// that is dropped (the dialog is gone, or this thread has been stopped)
// leaves the text with us, so it is released here.
static void PostStatusText(HWND dialog, ULONG stringId, char* text) {
  if (!WinPostMsg(dialog, UM_SENDSTATUS, MPFROMLONG(stringId), MPFROMP(text))) delete[] text;
}

static void PostStatus(HWND dialog, ULONG stringId, const char* text) {
  PostStatusText(dialog, stringId, text ? CopyText(text) : nullptr);
}

// The last message of every run, then the end of the thread.
[[noreturn]] static void FinishSend(SendRequest* request, HMODULE module) {
  WinPostMsg(request->Dialog, UM_SENDDONE, MPVOID, MPVOID);
  if (module != 0) DosFreeModule(module);
  delete request;
  DosExit(EXIT_THREAD, 0);
}

std::string ProblemReportHost() { return KitSetting("ProblemReportHost", "localhost"); }

BOOL BuildServerFileName(const char* directory, const char* fileName, char* result) {
  size_t directoryLength = std::strlen(directory);
  bool slash = directoryLength > 0 && directory[directoryLength - 1] != '/';
  size_t length = directoryLength + (slash ? 1 : 0) + std::strlen(fileName);
  if (length + 1 > SERVER_NAME_SIZE) {
    result[0] = '\0';
    return FALSE;
  }
  std::strcpy(result, directory);
  if (slash) std::strcat(result, "/");
  std::strcat(result, fileName);
  return TRUE;
}

int SendReportFile(const char* path, HMODULE* module, int* ftpCode,
                   void (*sending)(void* context, const char* fileName), void* context) {
  *ftpCode = 0;
  std::string host = ProblemReportHost();
  PFNFTPPING ping = EntryAs<PFNFTPPING>(LoadEntry("FTPAPI", "FTPPING", module));
  if (*module == 0) return SEND_NOSERVICE;
  if (ping != nullptr) {
    unsigned long address = 0;
    if (ping(host.c_str(), FTP_PING_LENGTH, &address) < 0) return SEND_NOSERVICE;
  }
  PFNFTPPUT put = EntryAs<PFNFTPPUT>(LoadEntry("FTPAPI", "FTPPUT", module));
  if (put == nullptr) return SEND_NOSERVICE;

  const char* fileName = FileNamePart(path);
  sending(context, fileName);

  // A name that does not fit its buffer is refused rather than cut into the
  // name of another file on the server.
  char serverName[SERVER_NAME_SIZE];
  if (!BuildServerFileName(REPORT_DIRECTORY, fileName, serverName)) return SEND_NAMETOOLONG;

  char* password = MakeAnonymousPassword(PasswordLocalPart().c_str());
  int result = put(host.c_str(), "anonymous", password, nullptr, path, serverName, T_BINARY);
  delete[] password;
  if (result == 0) return SEND_DONE;
  int* ftpErrno = EntryAs<int*>(LoadEntry("FTPAPI", "FTPERRNO", module));
  if (ftpErrno == nullptr) return SEND_FAILED;
  *ftpCode = *ftpErrno;
  return SEND_FTPERROR;
}

static void PostSending(void* context, const char* fileName) {
  PostStatus(static_cast<SendRequest*>(context)->Dialog, IDS_SENDING, fileName);
}

void SendThread(ULONG_PTR param) {
  SendRequest* request = reinterpret_cast<SendRequest*>(param);
  HWND dialog = request->Dialog;
  HMODULE module = 0;
  int ftpCode = 0;
  switch (SendReportFile(request->FilePath, &module, &ftpCode, PostSending, request)) {
    case SEND_DONE:
      PostStatus(dialog, IDS_COMPLETE, FileNamePart(request->FilePath));
      break;
    case SEND_NOSERVICE:
      PostStatus(dialog, IDS_NOSERVICE, nullptr);
      break;
    case SEND_NAMETOOLONG:
    case SEND_FAILED:
      PostStatus(dialog, IDS_FTPERROR, nullptr);
      break;
    case SEND_FTPERROR:
      PostStatusText(dialog, IDS_FTPERRORTEXT, FtpErrorMessage(ftpCode, VXPDSEND_FTP_STRINGS));
      break;
  }
  FinishSend(request, module);
}
