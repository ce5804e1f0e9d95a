#include "reportsender/quietsend.h"

#include <cstdio>

#include "common/ftpbinding.h"
#include "common/pathtext.h"
#include "platform/dos/module.h"
#include "platform/pm/pm.h"
#include "reportsender/resources.h"
#include "reportsender/sendthread.h"

static void NothingToSay(void*, const char*) {}

// A text of the string table (loaded without a window system, as the
// dialog's status line would show it).
static void Say(const char* path, const char* text) {
  std::fprintf(stderr, "vxpdsend: %s was not sent: %s\n", path, text);
}

int SendQuietly(const char* path) {
  if (!IsDiskFile(path)) {
    Say(path, "it is not a file that can be sent (missing, a directory, or its name too long)");
    return SEND_STATUS_NOTSENDABLE;
  }
  char text[1024];
  HMODULE module = 0;
  int ftpCode = 0;
  int result = SendReportFile(path, &module, &ftpCode, NothingToSay, nullptr);
  int status = 0;
  switch (result) {
    case SEND_DONE:
      break;
    case SEND_NOSERVICE:
      WinLoadString(NULLHANDLE, 0, IDS_NOSERVICE, sizeof text, text);
      Say(path, (std::string(text) + " (host " + ProblemReportHost() + ")").c_str());
      status = SEND_STATUS_NOSERVICE;
      break;
    case SEND_NAMETOOLONG:
      Say(path, "its name does not fit a server file name");
      status = SEND_STATUS_NOTSENDABLE;
      break;
    case SEND_FTPERROR: {
      // As the dialog's status line shows it: the status text around the
      // FTP service's own text for the code.
      char* message = FtpErrorMessage(ftpCode, VXPDSEND_FTP_STRINGS);
      char format[1024];
      WinLoadString(NULLHANDLE, 0, IDS_FTPERRORTEXT, sizeof format, format);
      FormatWithText(format, message, text, sizeof text);
      Say(path, text);
      delete[] message;
      status = ftpCode >= 1 && ftpCode <= 63 ? ftpCode : SEND_STATUS_FTPFAILED;
      break;
    }
    default:
      WinLoadString(NULLHANDLE, 0, IDS_FTPERROR, sizeof text, text);
      Say(path, text);
      status = SEND_STATUS_FTPFAILED;
      break;
  }
  if (module != 0) DosFreeModule(module);
  return status;
}
