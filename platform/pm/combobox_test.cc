// Combo boxes: text changes of the selection.
#include "testing/controlsdialog.h"

TEST_F(ControlsTest, ComboBoxReportsTextChangesOfItsSelection) {
  Insert(dialog, ID_COMBO, LIT_END, "VX Server v3");
  Insert(dialog, ID_COMBO, 0, "VX Server v4");
  Send(dialog, ID_COMBO, LM_SETITEMHANDLE, MPFROMSHORT(0), MPFROMP("v4dir"));
  // Inserting chooses nothing: the combo box's text stays empty.
  EXPECT_EQ(driver.Text(dialog, ID_COMBO), "");
  EXPECT_EQ(Send(dialog, ID_COMBO, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST)), LIT_NONE);
  EXPECT_EQ(messages.Notifications(ID_COMBO, CBN_EFCHANGE), 0);
  // Selecting an index that does not exist changes nothing.
  WinPostMsg(WinWindowFromID(dialog, ID_COMBO), LM_SELECTITEM, MPFROMSHORT(LIT_NONE),
             MPFROMLONG(TRUE));
  EXPECT_EQ(driver.Text(dialog, ID_COMBO), "");
  EXPECT_EQ(messages.Notifications(ID_COMBO, CBN_EFCHANGE), 0);
  // A posted selection changes the text once.
  WinPostMsg(WinWindowFromID(dialog, ID_COMBO), LM_SELECTITEM, MPFROMSHORT(0), MPFROMLONG(TRUE));
  EXPECT_EQ(driver.Text(dialog, ID_COMBO), "VX Server v4");
  EXPECT_EQ(messages.Notifications(ID_COMBO, CBN_EFCHANGE), 1);
  LONG selected = Send(dialog, ID_COMBO, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST));
  EXPECT_EQ(selected, 0);
  EXPECT_STREQ(static_cast<const char*>(PVOIDFROMMR(WinSendDlgItemMsg(
                   dialog, ID_COMBO, LM_QUERYITEMHANDLE, MPFROMSHORT(selected), MPVOID))),
               "v4dir");
  // Inserting above the selection keeps the selected item.
  Insert(dialog, ID_COMBO, 0, "VX Server v5");
  EXPECT_EQ(Send(dialog, ID_COMBO, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST)), 1);
  EXPECT_EQ(messages.Notifications(ID_COMBO, CBN_EFCHANGE), 1);
  // The user chooses another entry from the list.
  AsUser([&] {
    driver.ChooseItem(dialog, ID_COMBO, 2);
    EXPECT_EQ(driver.Text(dialog, ID_COMBO), "VX Server v3");
    EXPECT_EQ(messages.Notifications(ID_COMBO, CBN_EFCHANGE), 2);
  });
}
