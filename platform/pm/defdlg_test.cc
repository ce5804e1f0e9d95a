// The default dialog procedure: every way of ending a dialog gives its
// command as the result; Enter is left alone when the default button is
// disabled or the procedure takes the key.
#include "testing/testdialog.h"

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

// A key held down repeats its press.  Enter held on the entry field pressed
// OK again at every repeat, and each repeat that reached the box OK brought
// up dismissed it, so one held key ran the action until it was released.
// The first press acts; its repeats act nowhere; a new press does.
TEST_F(DialogTest, AHeldEnterPressesTheDefaultButtonOnceAndLeavesItsBoxOpen) {
  behaviour.boxOnOk = true;
  ULONG result = driver.RunDialog(TestDlgProc, IDD_TEST, nullptr, [&] {
    HWND dialog = driver.WaitForDialog(IDD_TEST);
    ASSERT_NE(dialog, 0u);
    driver.HoldKey(dialog, ID_NAME, dialogdriver::KEY_ENTER, 5);
    ASSERT_TRUE(driver.WaitForMessageBox().shown);
    driver.MessageBoxKeyRepeats(dialogdriver::KEY_ENTER, 5);
    EXPECT_TRUE(driver.MessageBoxShowing());
    driver.MessageBoxKey(dialogdriver::KEY_ENTER);
    EXPECT_TRUE(driver.WaitUntil([&] { return !driver.MessageBoxShowing(); }));
    driver.Key(dialog, dialogdriver::KEY_ESCAPE);
    EXPECT_TRUE(driver.WaitForDialogGone(dialog));
  });
  EXPECT_EQ(result, ULONG(DID_CANCEL));
  size_t oks = 0;
  for (const LoggedMessage& command : messages.Of(WM_COMMAND))
    if ((command.mp1 & 0xffff) == ID_OK) ++oks;
  EXPECT_EQ(oks, 1u);
  EXPECT_EQ(driver.MessageBoxesShown().size(), 1u);
}

// Repeats still type: a held Space in the entry field gives a blank for
// the press and one for each repeat.
TEST_F(DialogTest, AHeldSpaceInTheEntryFieldTypesABlankForEachRepeat) {
  driver.RunDialog(TestDlgProc, IDD_TEST, nullptr, [&] {
    HWND dialog = driver.WaitForDialog(IDD_TEST);
    ASSERT_NE(dialog, 0u);
    driver.HoldKey(dialog, ID_NAME, dialogdriver::KEY_SPACE, 3);
    EXPECT_EQ(driver.Text(dialog, ID_NAME), "    ");
    driver.Key(dialog, dialogdriver::KEY_ESCAPE);
  });
}
