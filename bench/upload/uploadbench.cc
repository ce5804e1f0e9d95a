// The upload benchmark's driver: vxpdsend's own dialog and transfer thread
// send one file, with Send pressed as soon as the dialog has started and the
// dialog ended by the transfer's last message.  Prints the status line it
// ended with, and on a second line the seconds from Send to the transfer's
// last message; exits 0 when the transfer completed.
//
//   uploadbench FILE      (host from ProblemReportHost, module from LIBPATH)
#include <chrono>
#include <cstdio>
#include <cstring>

#include "common/pathtext.h"
#include "platform/pm/pm.h"
#include "reportsender/resources.h"
#include "reportsender/senddialog.h"
#include "reportsender/sendthread.h"

static char Status[1024];
static std::chrono::steady_clock::time_point SendPressed;
static double TransferSeconds = 0;

static MRESULT BenchDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_COMMAND && SHORT1FROMMP(mp1) == IDC_SEND)
    SendPressed = std::chrono::steady_clock::now();
  MRESULT result = SendDlgProc(hwnd, msg, mp1, mp2);
  if (msg == WM_INITDLG)
    WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(IDC_SEND), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
  if (msg == UM_SENDDONE) {
    TransferSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - SendPressed).count();
    WinQueryWindowText(WinWindowFromID(hwnd, IDC_STATUS), sizeof Status, Status);
    WinDismissDlg(hwnd, DID_OK);
  }
  return result;
}

int main(int argc, char** argv) {
  if (argc != 2 || !IsDiskFile(argv[1])) {
    std::fprintf(stderr, "usage: uploadbench FILE\n");
    return 2;
  }
  static char helpName[] = "VXPDSEND.HLP";
  HelpFileName = helpName;
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, BenchDlgProc, 0, IDD_SENDPD, argv[1]);
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
  std::printf("%s\n%.3f\n", Status, TransferSeconds);
  char expected[1024];
  std::snprintf(expected, sizeof expected, "Transfer of %s complete", FileNamePart(argv[1]));
  return std::strcmp(Status, expected) == 0 ? 0 : 1;
}
