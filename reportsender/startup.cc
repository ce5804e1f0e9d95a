// Start-up and end of vxpdsend.
#include "reportsender/startup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/pathtext.h"
#include "platform/pm/pm.h"
#include "reportsender/resources.h"
#include "reportsender/senddialog.h"
#include "reportsender/sendthread.h"

int SendProgramMain(int argc, char** argv) {
  HelpFileName = HelpFileFor(argc > 0 ? argv[0] : "vxpdsend");

  // The argument must also fit the transfer record, so that what the dialog
  // offers to send is the file that was named.
  const char* chosen = nullptr;
  if (argc > 1 && std::strlen(argv[1]) < SEND_PATH_SIZE && IsDiskFile(argv[1]))
    chosen = argv[1];

  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, SendDlgProc, 0, IDD_SENDPD,
            const_cast<char*>(chosen));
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
