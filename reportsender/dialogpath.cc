// The dialog path of vxpdsend, in its window half (vxpdsend-window): the
// window system starts with the message queue and ends with it.
#include "reportsender/dialogpath.h"

#include <cstdio>
#include <cstdlib>

#include "common/pathtext.h"
#include "platform/pm/pm.h"
#include "reportsender/resources.h"
#include "reportsender/senddialog.h"
#include "reportsender/sendthread.h"

int RunSendDialog(int argc, char** argv) {
  HelpFileName = HelpFileFor(argc > 0 ? argv[0] : "vxpdsend");

  // IsDiskFile also refuses a path too long for the transfer record.
  const char* chosen = nullptr;
  if (argc > 1 && IsDiskFile(argv[1])) chosen = argv[1];

  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, SendDlgProc, 0, IDD_SENDPD, const_cast<char*>(chosen));
  BOOL transferRunning = SendInProgress();
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
  delete[] HelpFileName;
  HelpFileName = nullptr;

  // A transfer still running is neither stopped nor awaited: the program
  // ends at once, without running the destructors of the libraries that
  // the transfer thread is still using.
  if (transferRunning) {
    std::fflush(nullptr);
    std::quick_exit(0);
  }
  return 0;
}
