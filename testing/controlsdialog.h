// For the control tests: one dialog holding a control of every kind, the
// messages its procedure received, and a fixture that loads it.  Each test
// file of the controls includes this once; it defines the test program's
// resources.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/pm/pm.h"
#include "testing/dialogdriver.h"
#include "testing/messagelog.h"

using dialogdriver::DialogDriver;

namespace {

enum {
  IDD_CONTROLS = 700,
  ID_ENTRY = 701,
  ID_LIST = 702,
  ID_COMBO = 703,
  ID_RADIO1 = 704,
  ID_CHECK = 705,
  ID_RADIO2 = 706,
  ID_RADIO3 = 707,
  ID_OTHERGROUP = 708,
  ID_GO = 709,
};

// A group runs from one WS_GROUP item to the next, so One, Check, Two and Three form one group
// with the check box in the middle. Apart begins another, which keeps its radio button independent
// of the first three.
const DIALOGITEM ControlItems[] = {
    {ID_COMBO, WC_COMBOBOX, nullptr, 5, 100, 150, 60,
     CBS_DROPDOWNLIST | WS_TABSTOP | WS_GROUP | WS_VISIBLE},
    {ID_ENTRY, WC_ENTRYFIELD, nullptr, 5, 140, 150, 8,
     ES_MARGIN | ES_AUTOSCROLL | WS_TABSTOP | WS_GROUP | WS_VISIBLE},
    {ID_LIST, WC_LISTBOX, nullptr, 5, 60, 150, 40,
     LS_HORZSCROLL | WS_TABSTOP | WS_GROUP | WS_VISIBLE},
    {ID_RADIO1, WC_BUTTON, "~One", 5, 45, 60, 10,
     BS_AUTORADIOBUTTON | WS_TABSTOP | WS_GROUP | WS_VISIBLE},
    {ID_CHECK, WC_BUTTON, "~Check", 15, 35, 60, 10, BS_AUTOCHECKBOX | WS_TABSTOP | WS_VISIBLE},
    {ID_RADIO2, WC_BUTTON, "T~wo", 5, 25, 60, 10, BS_AUTORADIOBUTTON | WS_VISIBLE},
    {ID_RADIO3, WC_BUTTON, "Th~ree", 5, 15, 60, 10, BS_AUTORADIOBUTTON | WS_VISIBLE},
    {ID_OTHERGROUP, WC_BUTTON, "~Apart", 80, 15, 60, 10,
     BS_AUTORADIOBUTTON | WS_TABSTOP | WS_GROUP | WS_VISIBLE},
    {ID_GO, WC_BUTTON, "~Go", 100, 40, 40, 14,
     BS_PUSHBUTTON | BS_DEFAULT | WS_TABSTOP | WS_GROUP | WS_VISIBLE},
};
const DIALOGRESOURCE ControlsDialog = {
    IDD_CONTROLS, "Controls",   FCF_TITLEBAR | FCF_SYSMENU, FS_DLGBORDER, 0, 0, 160,
    160,          ControlItems, std::size(ControlItems)};
const DIALOGRESOURCE* const Dialogs[] = {&ControlsDialog};

// Shared by the dialog procedure and the tests; it holds what arrived since SetUp last cleared it.
MessageLog messages;

inline MRESULT ControlsDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  // Logged before the default handling, so a message comes ahead of those its handling sends.
  messages.Add(msg, mp1, mp2);
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

inline LONG Send(HWND dialog, ULONG id, ULONG msg, MPARAM mp1, MPARAM mp2 = MPVOID) {
  return static_cast<LONG>(LONGFROMMR(WinSendDlgItemMsg(dialog, id, msg, mp1, mp2)));
}

inline LONG Insert(HWND dialog, ULONG id, SHORT where, const char* text) {
  return Send(dialog, id, LM_INSERTITEM, MPFROMSHORT(where), MPFROMP(text));
}

class ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Cleared before loading, so the log keeps the messages that loading itself brings.
    messages.Clear();
    // WinLoadDlg runs no modal loop, so the test body gets control back and can send messages
    // directly.
    dialog = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, ControlsDlgProc, 0, IDD_CONTROLS, nullptr);
    ASSERT_NE(dialog, 0u);
    WinShowWindow(dialog, TRUE);
  }
  void TearDown() override { WinDestroyWindow(dialog); }
  // Acts through a script, as the user, while the window thread runs.
  void AsUser(const std::function<void()>& script) {
    // The body ends at once; Run then handles events until the script is through.
    driver.Run([] { return 0L; }, script);
  }
  // Constructed before SetUp runs, so the message queue exists when the dialog is loaded.
  DialogDriver driver;
  HWND dialog = 0;
};

}  // namespace

// The 1 counts the entries of Dialogs and must grow with it.
const PROGRAMRESOURCES ProgramResources = {nullptr, 0, Dialogs, 1, nullptr, 0, nullptr, 0};
