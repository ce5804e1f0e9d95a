// Buttons: radio groups follow the template, check boxes keep their state.
#include "testing/controlsdialog.h"

TEST_F(ControlsTest, RadioGroupsFollowTheTemplateAndCheckBoxesKeepTheirState) {
  AsUser([&] {
    driver.Click(dialog, ID_RADIO1);
    driver.Click(dialog, ID_CHECK);
    EXPECT_TRUE(driver.Checked(dialog, ID_RADIO1));
    EXPECT_TRUE(driver.Checked(dialog, ID_CHECK));
    driver.Click(dialog, ID_RADIO2);
    // One of the group; the check box between its buttons is no member.
    EXPECT_FALSE(driver.Checked(dialog, ID_RADIO1));
    EXPECT_TRUE(driver.Checked(dialog, ID_RADIO2));
    EXPECT_TRUE(driver.Checked(dialog, ID_CHECK));
    // A button of the next group is independent.
    driver.Click(dialog, ID_OTHERGROUP);
    EXPECT_TRUE(driver.Checked(dialog, ID_RADIO2));
    EXPECT_TRUE(driver.Checked(dialog, ID_OTHERGROUP));
    // Mnemonics click too.
    driver.Mnemonic(dialog, 'r');
    EXPECT_TRUE(driver.Checked(dialog, ID_RADIO3));
    EXPECT_EQ(driver.FocusId(dialog), ULONG(ID_RADIO3));
    EXPECT_EQ(messages.Notifications(ID_RADIO1, BN_CLICKED), 1);
    EXPECT_EQ(messages.Notifications(ID_CHECK, BN_CLICKED), 1);
    EXPECT_EQ(messages.Notifications(ID_RADIO3, BN_CLICKED), 1);
    // Disabled, the check box keeps its check and takes no clicks.
    driver.OnWindowThread([&] { WinEnableWindow(WinWindowFromID(dialog, ID_CHECK), FALSE); });
    driver.Click(dialog, ID_CHECK);
    EXPECT_TRUE(driver.Checked(dialog, ID_CHECK));
    EXPECT_FALSE(driver.Enabled(dialog, ID_CHECK));
    EXPECT_EQ(messages.Notifications(ID_CHECK, BN_CLICKED), 1);
  });
  // BM_SETCHECK and BM_QUERYCHECK, without notifications.
  EXPECT_EQ(Send(dialog, ID_RADIO3, BM_SETCHECK, MPFROMSHORT(0)), 1);
  EXPECT_EQ(Send(dialog, ID_RADIO3, BM_QUERYCHECK, MPVOID), 0);
  EXPECT_EQ(Send(dialog, ID_RADIO1, BM_SETCHECK, MPFROMSHORT(1)), 0);
  EXPECT_EQ(Send(dialog, ID_RADIO1, BM_QUERYCHECK, MPVOID), 1);
  EXPECT_EQ(messages.Notifications(ID_RADIO1, BN_CLICKED), 1);
}
