// For the dialog tests: a small dialog with a label, an entry field, a
// group box, a check box and three push buttons, a procedure whose
// behaviour each test chooses, and the messages it received.  Each dialog
// test file includes this once; it defines the test program's resources.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <vector>

#include "platform/pm/pm.h"
#include "testing/dialogdriver.h"
#include "testing/messagelog.h"

using dialogdriver::DialogDriver;

namespace {

enum {
  IDD_TEST = 500,
  ID_LABEL = 501,
  ID_NAME = 502,
  ID_OK = 503,
  ID_OTHER = 505,
  ID_HELP = 506,
  ID_GROUP = 507,
  ID_AFTERGROUP = 508,
};

const DIALOGITEM TestItems[] = {
    {ID_LABEL, WC_STATIC, "Name:", 5, 60, 40, 8, SS_TEXT | DT_LEFT | DT_VCENTER | WS_VISIBLE},
    {ID_NAME, WC_ENTRYFIELD, "", 50, 60, 100, 8,
     ES_MARGIN | ES_AUTOSCROLL | WS_GROUP | WS_TABSTOP | WS_VISIBLE},
    {ID_GROUP, WC_STATIC, "~Kind", 5, 30, 150, 24,
     SS_GROUPBOX | DT_MNEMONIC | WS_GROUP | WS_VISIBLE},
    {ID_AFTERGROUP, WC_BUTTON, "Plain", 10, 34, 60, 10, BS_AUTOCHECKBOX | WS_TABSTOP | WS_VISIBLE},
    {ID_OK, WC_BUTTON, "~OK", 5, 6, 40, 14,
     BS_PUSHBUTTON | BS_DEFAULT | WS_GROUP | WS_TABSTOP | WS_VISIBLE},
    {ID_OTHER, WC_BUTTON, "O~ther", 51, 6, 40, 14, BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE},
    {ID_HELP, WC_BUTTON, "Help", 97, 6, 40, 14,
     BS_PUSHBUTTON | BS_HELP | BS_NOPOINTERFOCUS | WS_VISIBLE},
};

const DIALOGRESOURCE TestDialog = {
    IDD_TEST, "Test Dialog", FCF_TITLEBAR | FCF_SYSMENU | FCF_MINBUTTON, FS_DLGBORDER, 10, 10, 160,
    80,       TestItems,     sizeof TestItems / sizeof TestItems[0]};

const DIALOGRESOURCE* const Dialogs[] = {&TestDialog};

// How the test procedure behaves.
struct Behaviour {
  bool disableOk = false;       // at WM_INITDLG
  bool focusOther = false;      // WinSetFocus to Other and return TRUE
  bool eatEnter = false;        // WM_CHAR Enter answered 0 without default processing
  bool hideOnMinimize = false;  // as the main dialogs do
  bool boxOnOk = false;         // OK shows a box and leaves the dialog open, as a failed run
};

Behaviour behaviour;
MessageLog messages;
std::atomic<void*> createData{nullptr};

inline MRESULT TestDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  messages.Add(msg, mp1, mp2);
  switch (msg) {
    case WM_INITDLG:
      createData = PVOIDFROMMP(mp2);
      if (behaviour.disableOk) WinEnableWindow(WinWindowFromID(hwnd, ID_OK), FALSE);
      if (behaviour.focusOther) {
        WinSetFocus(HWND_DESKTOP, WinWindowFromID(hwnd, ID_OTHER));
        return MRFROMLONG(TRUE);
      }
      return MRFROMLONG(FALSE);
    case WM_CHAR:
      if (behaviour.eatEnter && (SHORT1FROMMP(mp1) & KC_VIRTUALKEY) &&
          (SHORT2FROMMP(mp2) == VK_NEWLINE || SHORT2FROMMP(mp2) == VK_ENTER))
        return 0;
      break;
    case WM_COMMAND:
      if (behaviour.boxOnOk && SHORT1FROMMP(mp1) == ID_OK) {
        WinMessageBox(HWND_DESKTOP, hwnd, "The run failed.", "Test Dialog", 0,
                      MB_OK | MB_INFORMATION | MB_MOVEABLE);
        return 0;
      }
      break;
    case WM_USER + 1:  // a worker's result: shown in a box, then the dialog ends
      WinMessageBox(HWND_DESKTOP, hwnd, "The run has ended.", "Test Dialog", 0,
                    MB_OK | MB_INFORMATION | MB_MOVEABLE);
      WinDismissDlg(hwnd, LONGFROMMP(mp1));
      return 0;
    case WM_ADJUSTWINDOWPOS:
      if (behaviour.hideOnMinimize) {
        auto* swp = static_cast<PSWP>(PVOIDFROMMP(mp1));
        if (swp->fl & SWP_MINIMIZE) {
          WinShowWindow(hwnd, FALSE);
          WinShowWindow(WinWindowFromID(hwnd, ID_OK), FALSE);
        } else if (swp->fl & SWP_RESTORE) {
          WinShowWindow(WinWindowFromID(hwnd, ID_OK), TRUE);
        }
      }
      break;
  }
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    behaviour = Behaviour();
    messages.Clear();
    createData = nullptr;
  }
  DialogDriver driver;
};

}  // namespace

const PROGRAMRESOURCES ProgramResources = {nullptr, 0, Dialogs, 1, nullptr, 0, nullptr, 0};
