// Entry fields: changes reported from typing and from the program, and a text
// limit that binds the user only.
#include "testing/controlsdialog.h"

TEST_F(ControlsTest, EntryFieldReportsChangesFromTypingAndFromTheProgram) {
  HWND entry = WinWindowFromID(dialog, ID_ENTRY);
  EXPECT_TRUE(WinSetWindowText(entry, "/tmp"));
  EXPECT_EQ(messages.Notifications(ID_ENTRY, EN_CHANGE), 1);
  driver.Type(dialog, ID_ENTRY, "/x");
  EXPECT_EQ(messages.Notifications(ID_ENTRY, EN_CHANGE), 3);  // one per character
  EXPECT_EQ(driver.Text(dialog, ID_ENTRY), "/tmp/x");
  driver.ClearText(dialog, ID_ENTRY);
  EXPECT_EQ(messages.Notifications(ID_ENTRY, EN_CHANGE), 4);
  EXPECT_EQ(driver.Text(dialog, ID_ENTRY), "");
  // Setting the same text again still reports, as PM does.
  WinSetWindowText(entry, "");
  EXPECT_EQ(messages.Notifications(ID_ENTRY, EN_CHANGE), 5);
}

TEST_F(ControlsTest, EntryFieldLimitBindsTheUserNotTheProgram) {
  const std::string long40(40, 'a');
  // The default limit is 32 characters, for typing.
  driver.Type(dialog, ID_ENTRY, long40);
  EXPECT_EQ(driver.Text(dialog, ID_ENTRY), std::string(32, 'a'));
  // A longer text from the program is kept whole.
  std::string path = "/" + std::string(200, 'p');
  WinSetWindowText(WinWindowFromID(dialog, ID_ENTRY), path.c_str());
  EXPECT_EQ(driver.Text(dialog, ID_ENTRY), path);
  // EM_SETTEXTLIMIT, also when posted, lets the user type up to it.
  WinSetWindowText(WinWindowFromID(dialog, ID_ENTRY), "");
  WinPostMsg(WinWindowFromID(dialog, ID_ENTRY), EM_SETTEXTLIMIT, MPFROMSHORT(260), MPVOID);
  driver.Type(dialog, ID_ENTRY, long40);
  EXPECT_EQ(driver.Text(dialog, ID_ENTRY), long40);
  char buffer[8];
  EXPECT_EQ(WinQueryWindowText(WinWindowFromID(dialog, ID_ENTRY), sizeof buffer, buffer), 7);
  EXPECT_STREQ(buffer, "aaaaaaa");
}
