// The maintenance window: what is read as one, and which minutes lie in it.
#include "autoupdate/window.h"

#include <gtest/gtest.h>

namespace {

TEST(UpdateWindow, ReadsTwoLocalTimesAndNothingElse) {
  // start and end are minutes after midnight, so 22:30 is 22 * 60 + 30 = 1350; in rejected cases
  // they are zero and never compared.
  struct Case {
    const char* text;
    bool valid;
    int start, end;
  } cases[] = {
      {"02:00-05:00", true, 120, 300}, {" 22:30 - 03:15 ", true, 1350, 195},
      {"00:00-23:59", true, 0, 1439},  {"2:00-05:00", false, 0, 0},
      {"24:00-05:00", false, 0, 0},    {"02:60-05:00", false, 0, 0},
      {"02:00", false, 0, 0},          {"02:00-05:00-06:00", false, 0, 0},
      {"02:00-02:00", false, 0, 0},    {"02:00 05:00", false, 0, 0},
      {"0a:00-05:00", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A new window for each case starts with AnyTime true, so the check below shows that the
    // parser cleared it.
    UpdateWindow window;
    // A wrong verdict ends the whole test here, since the fields mean nothing after it.
    ASSERT_EQ(ParseUpdateWindow(c.text, &window), c.valid);
    if (!c.valid) continue;
    EXPECT_FALSE(window.AnyTime);
    EXPECT_EQ(window.Start, c.start);
    EXPECT_EQ(window.End, c.end);
  }
  UpdateWindow none;
  ASSERT_TRUE(ParseUpdateWindow("  ", &none));
  EXPECT_TRUE(none.AnyTime);
}

TEST(UpdateWindow, TheStartIsInsideTheEndIsNotAndMidnightIsCrossed) {
  // night (1320 to 180) takes the branch of InUpdateWindow that crosses midnight, day (120 to 300)
  // the plain one.
  UpdateWindow night, day;
  ASSERT_TRUE(ParseUpdateWindow("22:00-03:00", &night));
  ASSERT_TRUE(ParseUpdateWindow("02:00-05:00", &day));
  // The minutes sit on the edges: 179 is the last one in night and 180 the first one out.
  struct Case {
    int minute;
    bool inNight, inDay;
  } cases[] = {
      {22 * 60, true, false},    {23 * 60 + 59, true, false}, {0, true, false},
      {2 * 60 + 59, true, true}, {3 * 60, false, true},       {2 * 60, true, true},
      {5 * 60, false, false},    {12 * 60, false, false},     {21 * 60 + 59, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.minute);
    EXPECT_EQ(InUpdateWindow(night, c.minute), c.inNight);
    EXPECT_EQ(InUpdateWindow(day, c.minute), c.inDay);
  }
}

}  // namespace
