// Dialogs: building from a template, WM_INITDLG, the default dialog
// procedure's rules for commands, Enter, Escape and close, focus, dialog
// units, minimizing and the Window List.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

#include "platform/pm/pm.h"
#include "platform/pm/testing/messagelog.h"
#include "testing/dialogdriver.h"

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
};

Behaviour behaviour;
MessageLog messages;
std::atomic<void*> createData{nullptr};

MRESULT TestDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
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

TEST_F(DialogTest, EveryWayOfEndingGivesTheCommandAsResult) {
  struct Case {
    const char* how;
    std::function<void(DialogDriver&, HWND)> act;
    ULONG result;
    bool closes = false;
  } cases[] = {
      {"click OK", [](DialogDriver& d, HWND h) { d.Click(h, ID_OK); }, ID_OK},
      {"click Other", [](DialogDriver& d, HWND h) { d.Click(h, ID_OTHER); }, ID_OTHER},
      {"Enter in the entry field presses the default button",
       [](DialogDriver& d, HWND h) { d.KeyTo(h, ID_NAME, dialogdriver::KEY_ENTER); }, ID_OK},
      {"keypad Enter too",
       [](DialogDriver& d, HWND h) { d.KeyTo(h, ID_NAME, dialogdriver::KEY_PADENTER); }, ID_OK},
      {"Enter on a focused push button presses that one",
       [](DialogDriver& d, HWND h) { d.KeyTo(h, ID_OTHER, dialogdriver::KEY_ENTER); }, ID_OTHER},
      {"Space on a focused push button",
       [](DialogDriver& d, HWND h) { d.KeyTo(h, ID_OTHER, dialogdriver::KEY_SPACE); }, ID_OTHER},
      {"Escape gives DID_CANCEL",
       [](DialogDriver& d, HWND h) { d.Key(h, dialogdriver::KEY_ESCAPE); }, DID_CANCEL},
      {"the frame's close gives DID_CANCEL", [](DialogDriver& d, HWND h) { d.Close(h); },
       DID_CANCEL, true},
      {"mnemonic with Alt", [](DialogDriver& d, HWND h) { d.Mnemonic(h, 't'); }, ID_OTHER},
  };
  for (const Case& c : cases) {
    messages.Clear();
    ULONG result = driver.RunDialog(TestDlgProc, IDD_TEST, nullptr, [&] {
      HWND dialog = driver.WaitForDialog(IDD_TEST);
      ASSERT_NE(dialog, 0u);
      c.act(driver, dialog);
      EXPECT_TRUE(driver.WaitForDialogGone(dialog)) << c.how;
    });
    EXPECT_EQ(result, c.result) << c.how;
    std::vector<LoggedMessage> commands = messages.Of(WM_COMMAND);
    ASSERT_EQ(commands.size(), 1u) << c.how;
    EXPECT_EQ(commands[0].mp1 & 0xffff, c.result) << c.how;
    // The close request reaches the procedure as WM_CLOSE first.
    EXPECT_EQ(messages.Of(WM_CLOSE).size(), c.closes ? 1u : 0u) << c.how;
    // WM_DESTROY is the last message a dialog gets.
    EXPECT_EQ(messages.All().back().msg, ULONG(WM_DESTROY)) << c.how;
  }
}

TEST_F(DialogTest, EnterIsNotUsedWhenTheDefaultButtonIsDisabledOrTheProcedureTakesIt) {
  struct Case {
    bool disableOk;
    bool eatEnter;
  } cases[] = {{true, false}, {false, true}};
  for (const Case& c : cases) {
    behaviour.disableOk = c.disableOk;
    behaviour.eatEnter = c.eatEnter;
    messages.Clear();
    ULONG result = driver.RunDialog(TestDlgProc, IDD_TEST, nullptr, [&] {
      HWND dialog = driver.WaitForDialog(IDD_TEST);
      driver.KeyTo(dialog, ID_NAME, dialogdriver::KEY_ENTER);
      EXPECT_FALSE(driver.WaitForDialogGone(dialog, 300));
      // The key reached the procedure as a virtual key.
      std::vector<LoggedMessage> keys = messages.Of(WM_CHAR);
      ASSERT_FALSE(keys.empty());
      EXPECT_TRUE(keys[0].mp1 & KC_VIRTUALKEY);
      EXPECT_EQ((keys[0].mp2 >> 16) & 0xffff, ULONG(VK_NEWLINE));
      driver.Key(dialog, dialogdriver::KEY_ESCAPE);
    });
    EXPECT_EQ(result, ULONG(DID_CANCEL)) << c.disableOk << c.eatEnter;
    EXPECT_TRUE(messages.Of(WM_COMMAND).size() == 1);
  }
}

TEST_F(DialogTest, InitDialogCarriesCreationDataAndTheFocusRule) {
  int data = 7;
  driver.RunDialog(TestDlgProc, IDD_TEST, &data, [&] {
    HWND dialog = driver.WaitForDialog(IDD_TEST);
    EXPECT_EQ(createData.load(), &data);
    // Left to the platform, the focus goes to the first tab stop.
    EXPECT_TRUE(driver.WaitUntil(
        [&] { return WinQueryFocus(HWND_DESKTOP) == WinWindowFromID(dialog, ID_NAME); }));
    std::vector<LoggedMessage> init = messages.Of(WM_INITDLG);
    ASSERT_EQ(init.size(), 1u);
    EXPECT_EQ(HWND(init[0].mp1), driver.Controls(dialog)[1].hwnd);
    EXPECT_EQ(driver.Title(dialog), "Test Dialog");
  });
  behaviour.focusOther = true;
  driver.RunDialog(TestDlgProc, IDD_TEST, nullptr, [&] {
    HWND dialog = driver.WaitForDialog(IDD_TEST);
    EXPECT_TRUE(driver.WaitUntil([&] { return driver.FocusId(dialog) == ID_OTHER; }));
    // Tab goes round the tab stops in template order.
    driver.Key(dialog, dialogdriver::KEY_TAB);
    EXPECT_EQ(driver.FocusId(dialog), ULONG(ID_NAME));
    driver.Key(dialog, dialogdriver::KEY_TAB);
    EXPECT_EQ(driver.FocusId(dialog), ULONG(ID_AFTERGROUP));
    // A group box's mnemonic hands the focus to the control after it.
    driver.KeyTo(dialog, ID_NAME, dialogdriver::KEY_END);
    driver.Mnemonic(dialog, 'k');
    EXPECT_EQ(driver.FocusId(dialog), ULONG(ID_AFTERGROUP));
    // The help button takes no focus from the pointer; it asks for help.
    driver.Click(dialog, ID_HELP);
    EXPECT_EQ(driver.FocusId(dialog), ULONG(ID_AFTERGROUP));
    EXPECT_EQ(messages.Of(WM_HELP).size(), 1u);
    EXPECT_TRUE(driver.Visible(dialog, ID_OK));
  });
}

TEST_F(DialogTest, DialogUnitsFollowTheFont) {
  QFont original = QApplication::font();
  struct Measure {
    int width, height, entryX, okY;
  };
  auto measure = [&](int pointSize) {
    QFont font = original;
    font.setPointSize(pointSize);
    QApplication::setFont(font);
    Measure m{};
    driver.RunDialog(TestDlgProc, IDD_TEST, nullptr, [&] {
      HWND dialog = driver.WaitForDialog(IDD_TEST);
      SWP swp = driver.Position(dialog);
      m.width = swp.cx;
      m.height = swp.cy;
      std::vector<dialogdriver::ControlInfo> controls = driver.Controls(dialog);
      m.entryX = controls[0].x + controls[0].cx;  // the label's right edge
      m.okY = controls[4].y;
      // Each text fits its control at this font.
      EXPECT_LE(controls[0].textWidth, controls[0].cx);
      EXPECT_LE(controls[0].textHeight, controls[0].cy);
    });
    return m;
  };
  Measure small = measure(9);
  Measure large = measure(18);
  QApplication::setFont(original);
  EXPECT_NEAR(double(large.width) / small.width, 2.0, 0.25);
  EXPECT_NEAR(double(large.height) / small.height, 2.0, 0.25);
  EXPECT_NEAR(double(large.entryX) / small.entryX, 2.0, 0.25);
  EXPECT_NEAR(double(large.okY) / small.okY, 2.0, 0.25);
}

TEST_F(DialogTest, MinimizeHidesAndTheWindowListEntryRestores) {
  behaviour.hideOnMinimize = true;
  driver.RunDialog(TestDlgProc, IDD_TEST, nullptr, [&] {
    HWND dialog = driver.WaitForDialog(IDD_TEST);
    HSWITCH entry = 0;
    driver.OnWindowThread([&] {
      SWCNTRL control = {};
      control.hwnd = dialog;
      control.uchVisibility = SWL_VISIBLE;
      control.fbJump = SWL_JUMPABLE;
      std::strcpy(control.szSwtitle, "Test Dialog");
      entry = WinAddSwitchEntry(&control);
    });
    ASSERT_NE(entry, 0u);
    driver.Minimize(dialog);
    EXPECT_FALSE(driver.DialogVisible(dialog));
    EXPECT_FALSE(driver.Visible(dialog, ID_OK));
    std::vector<LoggedMessage> adjust = messages.Of(WM_ADJUSTWINDOWPOS);
    ASSERT_FALSE(adjust.empty());
    driver.SwitchTo(dialog);
    EXPECT_TRUE(driver.DialogVisible(dialog));
    EXPECT_TRUE(driver.Visible(dialog, ID_OK));
    SWP swp = driver.Position(dialog);
    EXPECT_FALSE(swp.fl & SWP_MINIMIZE);
    driver.OnWindowThread([&] { EXPECT_EQ(WinRemoveSwitchEntry(entry), 0u); });
    driver.OnWindowThread([&] { EXPECT_EQ(WinRemoveSwitchEntry(entry), 1u); });
  });
}

TEST_F(DialogTest, AWorkersPostOpensAMessageBoxTheUserAnswers) {
  ULONG result = driver.RunDialog(TestDlgProc, IDD_TEST, nullptr, [&] {
    HWND dialog = driver.WaitForDialog(IDD_TEST);
    // Disabled while the work runs; its box must still take the answer.
    driver.OnWindowThread([dialog] { WinEnableWindow(dialog, FALSE); });
    std::thread worker([dialog] { WinPostMsg(dialog, WM_USER + 1, MPFROMLONG(77), MPVOID); });
    worker.join();
    dialogdriver::MessageBoxInfo box = driver.WaitForMessageBox();
    EXPECT_EQ(box.text, "The run has ended.");
    EXPECT_EQ(box.icon, "information");
    // The dialog waits for the box; other posts still arrive meanwhile.
    EXPECT_TRUE(driver.DialogVisible(dialog));
    WinPostMsg(dialog, WM_USER + 2, MPVOID, MPVOID);
    EXPECT_TRUE(driver.WaitUntil([] { return !messages.Of(WM_USER + 2).empty(); }));
    EXPECT_TRUE(driver.PressMessageBoxButton("OK"));
    EXPECT_TRUE(driver.WaitForDialogGone(dialog));
  });
  EXPECT_EQ(result, 77u);
  EXPECT_EQ(driver.MessageBoxesShown().size(), 1u);
}

TEST_F(DialogTest, MissingTemplateAndDestroyedWindows) {
  EXPECT_EQ(WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, TestDlgProc, 0, 999, nullptr), ULONG(DID_ERROR));
  HWND dialog = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, TestDlgProc, 0, IDD_TEST, nullptr);
  ASSERT_NE(dialog, 0u);
  HWND entry = WinWindowFromID(dialog, ID_NAME);
  EXPECT_EQ(WinQueryWindow(entry, QW_PARENT), dialog);
  EXPECT_TRUE(WinDestroyWindow(dialog));
  EXPECT_FALSE(WinIsWindow(0, dialog));
  EXPECT_FALSE(WinIsWindow(0, entry));
  EXPECT_FALSE(WinPostMsg(dialog, WM_USER, MPVOID, MPVOID));
  EXPECT_EQ(WinSendMsg(dialog, WM_USER, MPVOID, MPVOID), MRESULT(0));
  EXPECT_EQ(messages.Of(WM_DESTROY).size(), 1u);
}
