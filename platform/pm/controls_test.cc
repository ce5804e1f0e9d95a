// Controls: entry field changes and limits, list box and combo box items,
// search and sorted insertion, their notifications, radio groups and check
// boxes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pm/pm.h"
#include "platform/pm/testing/messagelog.h"
#include "testing/dialogdriver.h"

using dialogdriver::DialogDriver;

namespace {

// Exercises the controls of one dialog from two sides: as the program, through window calls and
// messages sent or posted to a control, and as the user, through DialogDriver. The fixture loads
// the dialog anew for each test, and its procedure records what it receives in the shared log
// before default processing. Tests then compare the state of a control with the notifications its
// owner got. Those counts are running totals since the log was last cleared, so the order of the
// steps in a test matters.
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

// The order of the items decides the radio groups. WS_GROUP on ID_RADIO1 opens one that ID_RADIO2
// and ID_RADIO3 join across the check box, and WS_GROUP on ID_OTHERGROUP ends it. Mnemonic letters
// must stay distinct, since the first control in this order with a matching letter is the one that
// acts. Positions count from the lower left, so the entry field at y 140 stands above the combo
// box at y 100.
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
// WS_VISIBLE is not among the styles named here, so SetUp shows the dialog itself.
const DIALOGRESOURCE ControlsDialog = {
    IDD_CONTROLS, "Controls",   FCF_TITLEBAR | FCF_SYSMENU, FS_DLGBORDER, 0, 0, 160,
    160,          ControlItems, std::size(ControlItems)};
const DIALOGRESOURCE* const Dialogs[] = {&ControlsDialog};

// The log is global because a window procedure is a plain function and cannot reach the members of
// the fixture.
MessageLog messages;

// Logging comes first, so a message is on record before default processing acts on it, for example
// before a WM_COMMAND dismisses the dialog.
MRESULT ControlsDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  messages.Add(msg, mp1, mp2);
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

// The result is cast to the signed LONG so that codes such as LIT_NONE (-1) compare equal to their
// constants.
LONG Send(HWND dialog, ULONG id, ULONG msg, MPARAM mp1, MPARAM mp2 = MPVOID) {
  return static_cast<LONG>(LONGFROMMR(WinSendDlgItemMsg(dialog, id, msg, mp1, mp2)));
}

// The position is an index or one of the negative LIT_ codes, hence the signed type. The result is
// the index where the item landed.
LONG Insert(HWND dialog, ULONG id, SHORT where, const char* text) {
  return Send(dialog, id, LM_INSERTITEM, MPFROMSHORT(where), MPFROMP(text));
}

class ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clearing before the load keeps messages of an earlier test out of the counts, while those
    // sent during loading, such as WM_INITDLG, stay in the log.
    messages.Clear();
    dialog = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, ControlsDlgProc, 0, IDD_CONTROLS, nullptr);
    // A fatal failure here makes gtest skip the test body, which could do nothing without a
    // dialog.
    ASSERT_NE(dialog, 0u);
    WinShowWindow(dialog, TRUE);
  }
  void TearDown() override { WinDestroyWindow(dialog); }
  // Acts through a script, as the user, while the window thread runs.
  void AsUser(const std::function<void()>& script) {
    // The program's part returns 0 at once, as the script does all the work. Messages that a
    // script sends to controls itself go through driver.OnWindowThread.
    driver.Run([] { return 0L; }, script);
  }
  DialogDriver driver;
  HWND dialog = 0;
};

}  // namespace

// WinLoadDlg looks up IDD_CONTROLS in this table, and the 1 must match the number of entries in
// Dialogs. The definition stands outside the unnamed namespace because dialog.cc refers to it by
// name.
const PROGRAMRESOURCES ProgramResources = {nullptr, 0, Dialogs, 1, nullptr, 0, nullptr, 0};

TEST_F(ControlsTest, EntryFieldReportsChangesFromTypingAndFromTheProgram) {
  HWND entry = WinWindowFromID(dialog, ID_ENTRY);
  EXPECT_TRUE(WinSetWindowText(entry, "/tmp"));
  EXPECT_EQ(messages.Notifications(ID_ENTRY, EN_CHANGE), 1);
  // Typing adds to the text already there: "/tmp" and "/x" give "/tmp/x", and two characters raise
  // the count from 1 to 3.
  driver.Type(dialog, ID_ENTRY, "/x");
  EXPECT_EQ(messages.Notifications(ID_ENTRY, EN_CHANGE), 3);  // one per character
  EXPECT_EQ(driver.Text(dialog, ID_ENTRY), "/tmp/x");
  driver.ClearText(dialog, ID_ENTRY);
  // Clearing all six characters counts as one change, so 3 becomes 4.
  EXPECT_EQ(messages.Notifications(ID_ENTRY, EN_CHANGE), 4);
  EXPECT_EQ(driver.Text(dialog, ID_ENTRY), "");
  // Setting the same text again still reports, as PM does.
  WinSetWindowText(entry, "");
  EXPECT_EQ(messages.Notifications(ID_ENTRY, EN_CHANGE), 5);
}

TEST_F(ControlsTest, EntryFieldLimitBindsTheUserNotTheProgram) {
  // The length of 40 lies above the default limit of 32 and below the 260 set later, so the same
  // typing is cut the first time and kept whole the second.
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
  // The message is posted, not sent, so this also checks that the new limit is in force by the
  // time the typing starts.
  WinPostMsg(WinWindowFromID(dialog, ID_ENTRY), EM_SETTEXTLIMIT, MPFROMSHORT(260), MPVOID);
  driver.Type(dialog, ID_ENTRY, long40);
  EXPECT_EQ(driver.Text(dialog, ID_ENTRY), long40);
  char buffer[8];
  // A buffer of 8 bytes holds 7 characters and the closing zero, and the result counts only the
  // characters.
  EXPECT_EQ(WinQueryWindowText(WinWindowFromID(dialog, ID_ENTRY), sizeof buffer, buffer), 7);
  EXPECT_STREQ(buffer, "aaaaaaa");
}

TEST_F(ControlsTest, SearchStringFindsSubstringsIgnoringCase) {
  for (const char* text : {"Client v3", "VX Server V4.1", "server v4 fix", "Server v40"})
    Insert(dialog, ID_COMBO, LIT_END, text);
  // The items have indexes 0 to 3. Ignoring case, "Server v4" occurs in 1, 2 and 3: from LIT_FIRST
  // the search finds 1, after item 1 it finds 2, and after item 3 it wraps past 0 to 1. With case
  // respected only item 3 matches, since item 1 has "V4" and item 2 has "server". As a prefix
  // "server" first fits item 2, because item 1 begins with "VX".
  struct Case {
    USHORT flags;
    SHORT start;
    const char* wanted;
    LONG found;
  } cases[] = {
      {LSS_SUBSTRING, LIT_FIRST, "Server v4", 1},
      {LSS_SUBSTRING, LIT_FIRST, "CLIENT", 0},
      {LSS_SUBSTRING, 1, "Server v4", 2},  // after the start item
      {LSS_SUBSTRING, 3, "Server v4", 1},  // wrapping round
      {LSS_SUBSTRING, LIT_FIRST, "Server v5", LIT_NONE},
      {LSS_SUBSTRING | LSS_CASESENSITIVE, LIT_FIRST, "Server v4", 3},
      {LSS_PREFIX, LIT_FIRST, "server", 2},
      {0, LIT_FIRST, "client v3", 0},  // whole text
      {0, LIT_FIRST, "client", LIT_NONE},
  };
  for (const Case& c : cases)
    EXPECT_EQ(
        Send(dialog, ID_COMBO, LM_SEARCHSTRING, MPFROM2SHORT(c.flags, c.start), MPFROMP(c.wanted)),
        c.found)
        << c.wanted << " from " << c.start << " flags " << c.flags;
  WinSendDlgItemMsg(dialog, ID_COMBO, LM_DELETEALL, MPVOID, MPVOID);
  // In an empty list the search must still end, with LIT_NONE, though there is no item to start
  // from or wrap round to.
  EXPECT_EQ(
      Send(dialog, ID_COMBO, LM_SEARCHSTRING, MPFROM2SHORT(LSS_SUBSTRING, LIT_FIRST), MPFROMP("x")),
      LIT_NONE);
}

TEST_F(ControlsTest, InsertionAtIndexAtEndAndSorted) {
  // Each step builds on the list left by those before it, so the steps cannot be reordered. "Beta
  // 1" lands at 2, for example, because "Alpha" and "alpha" already stand at 0 and 1 and "beta 2"
  // sorts after it. LIT_END then gives 5, the count before that insertion.
  struct Step {
    SHORT where;
    const char* text;
    LONG index;
  } steps[] = {
      {LIT_SORTASCENDING, "beta 2", 0},
      {LIT_SORTASCENDING, "Alpha", 0},
      {LIT_SORTASCENDING, "gamma", 2},
      {LIT_SORTASCENDING, "alpha", 1},  // after the equal "Alpha"
      {LIT_SORTASCENDING, "Beta 1", 2},
      {LIT_END, "zz end", 5},
      {0, "first", 0},
  };
  for (const Step& s : steps)
    EXPECT_EQ(Insert(dialog, ID_LIST, s.where, s.text), s.index) << s.text;
  EXPECT_EQ(
      driver.Items(dialog, ID_LIST),
      (std::vector<std::string>{"first", "Alpha", "alpha", "Beta 1", "beta 2", "gamma", "zz end"}));
  EXPECT_EQ(Send(dialog, ID_LIST, LM_QUERYITEMCOUNT, MPVOID), 7);
  // Items keep their handles; the text comes back cut to the room given.
  EXPECT_TRUE(Send(dialog, ID_LIST, LM_SETITEMHANDLE, MPFROMSHORT(3), MPFROMP(&steps)));
  EXPECT_EQ(
      PVOIDFROMMR(WinSendDlgItemMsg(dialog, ID_LIST, LM_QUERYITEMHANDLE, MPFROMSHORT(3), MPVOID)),
      &steps);
  EXPECT_EQ(
      PVOIDFROMMR(WinSendDlgItemMsg(dialog, ID_LIST, LM_QUERYITEMHANDLE, MPFROMSHORT(4), MPVOID)),
      nullptr);
  char text[4];
  // The room of 4 bytes includes the closing zero, so "Beta 1" comes back as "Bet" with length 3.
  EXPECT_EQ(Send(dialog, ID_LIST, LM_QUERYITEMTEXT, MPFROM2SHORT(3, sizeof text), MPFROMP(text)),
            3);
  EXPECT_STREQ(text, "Bet");
  // Nothing is selected by inserting.
  EXPECT_EQ(Send(dialog, ID_LIST, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST)), LIT_NONE);
  EXPECT_EQ(messages.Notifications(ID_LIST, LN_SELECT), 0);
}

TEST_F(ControlsTest, ListBoxSelectAndEnterNotifications) {
  for (const char* text : {"one", "two", "three"}) Insert(dialog, ID_LIST, LIT_END, text);
  AsUser([&] {
    driver.ChooseItem(dialog, ID_LIST, 1);
    EXPECT_EQ(messages.Notifications(ID_LIST, LN_SELECT), 1);
    EXPECT_EQ(driver.Selection(dialog, ID_LIST), 1);
    EXPECT_EQ(messages.Notifications(ID_LIST, LN_ENTER), 0);
    // A double click selects its item as well as reporting LN_ENTER, so the selection moves from 1
    // to 2.
    driver.DoubleClickItem(dialog, ID_LIST, 2);
    EXPECT_EQ(messages.Notifications(ID_LIST, LN_ENTER), 1);
    EXPECT_EQ(driver.Selection(dialog, ID_LIST), 2);
    // Enter in the list: LN_ENTER first, then the key goes to the dialog,
    // whose default processing presses the default button.
    messages.Clear();
    driver.KeyTo(dialog, ID_LIST, dialogdriver::KEY_ENTER);
    EXPECT_EQ(messages.Notifications(ID_LIST, LN_ENTER), 1);
    std::vector<LoggedMessage> all = messages.All();
    // The three are WM_CONTROL, WM_CHAR and WM_COMMAND. The size is asserted first because the
    // next lines index into the vector.
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(all[0].msg, ULONG(WM_CONTROL));
    EXPECT_EQ(all[1].msg, ULONG(WM_CHAR));
    // The list is no push button, so default processing picks ID_GO by its BS_DEFAULT style. The
    // command dismisses the dialog, which hides it without destroying it, so the handles below
    // stay valid.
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

TEST_F(ControlsTest, ComboBoxReportsTextChangesOfItsSelection) {
  Insert(dialog, ID_COMBO, LIT_END, "VX Server v3");
  Insert(dialog, ID_COMBO, 0, "VX Server v4");
  // The handle is the address of a string literal, which lives as long as the program, so the item
  // can hold it without owning it.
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
  // The count is exactly 1: neither the two insertions nor the selection of LIT_NONE has added to
  // it.
  EXPECT_EQ(messages.Notifications(ID_COMBO, CBN_EFCHANGE), 1);
  LONG selected = Send(dialog, ID_COMBO, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST));
  EXPECT_EQ(selected, 0);
  EXPECT_STREQ(static_cast<const char*>(PVOIDFROMMR(WinSendDlgItemMsg(
                   dialog, ID_COMBO, LM_QUERYITEMHANDLE, MPFROMSHORT(selected), MPVOID))),
               "v4dir");
  // Inserting above the selection keeps the selected item.
  Insert(dialog, ID_COMBO, 0, "VX Server v5");
  // The list is now v5, v4, v3, so the selected v4 moves from index 0 to 1. Its text is the same
  // as before, so no further CBN_EFCHANGE is due.
  EXPECT_EQ(Send(dialog, ID_COMBO, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST)), 1);
  EXPECT_EQ(messages.Notifications(ID_COMBO, CBN_EFCHANGE), 1);
  // The user chooses another entry from the list.
  AsUser([&] {
    driver.ChooseItem(dialog, ID_COMBO, 2);
    EXPECT_EQ(driver.Text(dialog, ID_COMBO), "VX Server v3");
    // Item 2 is v3, a different text, so the user's choice adds one notification to the program's.
    EXPECT_EQ(messages.Notifications(ID_COMBO, CBN_EFCHANGE), 2);
  });
}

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
    // A check box or radio button reached by its mnemonic takes the focus before it is clicked,
    // unlike a push button.
    EXPECT_EQ(driver.FocusId(dialog), ULONG(ID_RADIO3));
    // Losing its check to another button of the group is no click, so ID_RADIO1 still counts only
    // the user's own.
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

TEST_F(ControlsTest, DisabledDialogKeepsItsControlsOwnState) {
  WinEnableWindow(dialog, FALSE);
  EXPECT_FALSE(WinIsWindowEnabled(dialog));
  // WinIsWindowEnabled reports the control's own state, which disabling the dialog leaves alone,
  // while driver.Enabled also takes the dialog into account.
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
  // The list was shown just before, so visibility, unlike the enabled state, does depend on the
  // dialog that holds it.
  EXPECT_FALSE(WinIsWindowVisible(list));
}
