// List boxes: selection and Enter notifications, the sideways scroll bar.
#include <QListWidget>
#include <QScrollBar>
#include <string>

#include "platform/pm/qtbridge.h"
#include "testing/controlsdialog.h"

TEST_F(ControlsTest, ListBoxSelectAndEnterNotifications) {
  for (const char* text : {"one", "two", "three"}) Insert(dialog, ID_LIST, LIT_END, text);
  AsUser([&] {
    driver.ChooseItem(dialog, ID_LIST, 1);
    EXPECT_EQ(messages.Notifications(ID_LIST, LN_SELECT), 1);
    EXPECT_EQ(driver.Selection(dialog, ID_LIST), 1);
    EXPECT_EQ(messages.Notifications(ID_LIST, LN_ENTER), 0);
    driver.DoubleClickItem(dialog, ID_LIST, 2);
    EXPECT_EQ(messages.Notifications(ID_LIST, LN_ENTER), 1);
    EXPECT_EQ(driver.Selection(dialog, ID_LIST), 2);
    // Enter in the list: LN_ENTER first, then the key goes to the dialog,
    // whose default processing presses the default button.
    messages.Clear();
    driver.KeyTo(dialog, ID_LIST, dialogdriver::KEY_ENTER);
    EXPECT_EQ(messages.Notifications(ID_LIST, LN_ENTER), 1);
    std::vector<LoggedMessage> all = messages.All();
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(all[0].msg, ULONG(WM_CONTROL));
    EXPECT_EQ(all[1].msg, ULONG(WM_CHAR));
    EXPECT_EQ(messages.Of(WM_COMMAND).size(), 1u);
    // The program selects: LN_SELECT again; deselecting all leaves none.
    messages.Clear();
    driver.OnWindowThread(
        [&] { Send(dialog, ID_LIST, LM_SELECTITEM, MPFROMSHORT(0), MPFROMLONG(TRUE)); });
    EXPECT_EQ(messages.Notifications(ID_LIST, LN_SELECT), 1);
    EXPECT_EQ(driver.Selection(dialog, ID_LIST), 0);
    driver.OnWindowThread(
        [&] { Send(dialog, ID_LIST, LM_SELECTITEM, MPFROMSHORT(LIT_NONE), MPFROMLONG(FALSE)); });
    EXPECT_EQ(driver.Selection(dialog, ID_LIST), LIT_NONE);
    // Emptying the list says nothing.
    messages.Clear();
    driver.OnWindowThread(
        [&] { WinSendDlgItemMsg(dialog, ID_LIST, LM_DELETEALL, MPVOID, MPVOID); });
    EXPECT_EQ(messages.Notifications(ID_LIST, LN_SELECT), 0);
    EXPECT_TRUE(driver.Items(dialog, ID_LIST).empty());
  });
}

// LS_HORZSCROLL gives a horizontal scroll bar only when an item is wider
// than the list.
TEST_F(ControlsTest, ListBoxScrollsSidewaysOnlyWhenAnItemIsTooWide) {
  Insert(dialog, ID_LIST, LIT_END, "short");
  auto scrollBarShown = [&] {
    bool shown = false;
    driver.OnWindowThread([&] {
      auto* list = qobject_cast<QListWidget*>(PmWidgetFromWindow(WinWindowFromID(dialog, ID_LIST)));
      ASSERT_NE(list, nullptr);
      shown = list->horizontalScrollBar()->isVisible();
    });
    return shown;
  };
  AsUser([&] { EXPECT_FALSE(scrollBarShown()); });
  Insert(dialog, ID_LIST, LIT_END, std::string(400, 'w').c_str());
  AsUser([&] { EXPECT_TRUE(driver.WaitUntil(scrollBarShown)); });
}
