// Items of list boxes and combo boxes: search, insertion at an index, at the
// end and sorted, item handles and texts.
#include "testing/controlsdialog.h"

// Item messages are sent to a combo box for searching and to a list box for insertion, handles and
// texts, and the answers are compared with tables. The search table runs against one fixed set of
// four items, so its rows are independent. The insertion table builds up a list step by step, so
// each expected index depends on the rows before it.
TEST_F(ControlsTest, SearchStringFindsSubstringsIgnoringCase) {
  for (const char* text : {"Client v3", "VX Server V4.1", "server v4 fix", "Server v40"})
    Insert(dialog, ID_COMBO, LIT_END, text);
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
  // With the items gone, even a search that would wrap round has nothing to try.
  WinSendDlgItemMsg(dialog, ID_COMBO, LM_DELETEALL, MPVOID, MPVOID);
  EXPECT_EQ(
      Send(dialog, ID_COMBO, LM_SEARCHSTRING, MPFROM2SHORT(LSS_SUBSTRING, LIT_FIRST), MPFROMP("x")),
      LIT_NONE);
}

TEST_F(ControlsTest, InsertionAtIndexAtEndAndSorted) {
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
  // "zz end" gets 5 because five sorted items precede it; "first" at 0 then moves them all up by
  // one.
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
  // The neighbour of the item just given a handle still has none.
  EXPECT_EQ(
      PVOIDFROMMR(WinSendDlgItemMsg(dialog, ID_LIST, LM_QUERYITEMHANDLE, MPFROMSHORT(4), MPVOID)),
      nullptr);
  // Four bytes include the terminator, so "Beta 1" comes back as "Bet" with a length of 3.
  char text[4];
  EXPECT_EQ(Send(dialog, ID_LIST, LM_QUERYITEMTEXT, MPFROM2SHORT(3, sizeof text), MPFROMP(text)),
            3);
  EXPECT_STREQ(text, "Bet");
  // Nothing is selected by inserting.
  EXPECT_EQ(Send(dialog, ID_LIST, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST)), LIT_NONE);
  EXPECT_EQ(messages.Notifications(ID_LIST, LN_SELECT), 0);
}
