// The dialog paths of vxfix, in its window half (vxfix-window): the window
// system starts with the message queue and ends with it.
#include "updatemanager/dialogpath.h"

#include "common/pathtext.h"
#include "platform/pm/dialog.h"
#include "platform/pm/strtable.h"
#include "platform/pm/window.h"
#include "updatemanager/syntaxdialog.h"
#include "updatemanager/updatedialog.h"

void RunDialogs(const char* programPath, UpdateRequest& request) {
  char* helpFile = HelpFileFor(programPath);
  HelpFileName = helpFile;
  delete[] helpFile;
  HAB anchorBlock = WinInitialize(0);
  HMQ queue = WinCreateMsgQueue(anchorBlock, 0);
  if (request.Flags & REQ_SYNTAX) {
    WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, SyntaxDlgProc, 0, IDD_SYNTAX, nullptr);
  } else {
    WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, UpdateDlgProc, 0, IDD_UPDATE, &request);
  }
  WinDestroyMsgQueue(queue);
  WinTerminate(anchorBlock);
  HelpFileName.clear();
}
