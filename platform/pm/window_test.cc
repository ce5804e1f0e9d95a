// Windows: the enabled and visible state of a window and its children.
#include "testing/controlsdialog.h"

TEST_F(ControlsTest, DisabledDialogKeepsItsControlsOwnState) {
  WinEnableWindow(dialog, FALSE);
  EXPECT_FALSE(WinIsWindowEnabled(dialog));
  EXPECT_TRUE(WinIsWindowEnabled(WinWindowFromID(dialog, ID_GO)));
  EXPECT_FALSE(driver.Enabled(dialog, ID_GO));  // the user cannot press it
  WinEnableWindow(dialog, TRUE);
  EXPECT_TRUE(driver.Enabled(dialog, ID_GO));
  // Stopping redraw clears the visible state until the window is shown.
  HWND list = WinWindowFromID(dialog, ID_LIST);
  WinEnableWindowUpdate(list, FALSE);
  EXPECT_FALSE(WinIsWindowVisible(list));
  WinShowWindow(list, TRUE);
  EXPECT_TRUE(WinIsWindowVisible(list));
  WinShowWindow(dialog, FALSE);
  EXPECT_FALSE(WinIsWindowVisible(list));
}
