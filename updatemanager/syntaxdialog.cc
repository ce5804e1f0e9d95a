// The Command Syntax dialog: its procedure (the template and its texts are
// in syntax.cc, which the windowless vxfix shares).
#include "updatemanager/syntaxdialog.h"

#include "common/pathtext.h"

MRESULT SyntaxDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG:
      CenterOnDesktop(WinQueryAnchorBlock(hwnd), hwnd);
      return (MRESULT)FALSE;
  }
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}
