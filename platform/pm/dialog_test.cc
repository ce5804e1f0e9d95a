// Dialogs: building from a template, WM_INITDLG and the focus rule, dialog
// units, minimizing and the Window List, a message box from a worker's post,
// a missing template and destroyed windows.
#include <QApplication>
#include <QFont>
#include <cstring>
#include <thread>

#include "platform/pm/qtbridge.h"
#include "testing/testdialog.h"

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

// A box its dialog owns is a dialog with a title bar and a close button:
// Qt makes a window-modal message box a sheet, which a Wayland client
// draws without either.
TEST_F(DialogTest, AnOwnedMessageBoxHasATitleAndACloseButton) {
  driver.RunDialog(TestDlgProc, IDD_TEST, nullptr, [&] {
    HWND dialog = driver.WaitForDialog(IDD_TEST);
    WinPostMsg(dialog, WM_USER + 1, MPFROMLONG(1), MPVOID);
    dialogdriver::MessageBoxInfo box = driver.WaitForMessageBox();
    EXPECT_EQ(box.frame, "title close");
    EXPECT_TRUE(driver.PressMessageBoxButton("OK"));
    EXPECT_TRUE(driver.WaitForDialogGone(dialog));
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

// A dialog dismissed while its modal loop still runs is no longer in it:
// a test script that ends at that moment must not have the driver close
// the dialog again and replace its result.
TEST_F(DialogTest, ADismissedDialogKeepsItsResultWhileItsLoopEnds) {
  ULONG result = driver.RunDialog(TestDlgProc, IDD_TEST, nullptr, [&] {
    HWND dialog = driver.WaitForDialog(IDD_TEST);
    driver.OnWindowThread([&] {
      EXPECT_TRUE(PmInModalLoop(dialog));
      WinDismissDlg(dialog, 7);
      EXPECT_FALSE(PmInModalLoop(dialog));
    });
  });
  EXPECT_EQ(result, 7u);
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
