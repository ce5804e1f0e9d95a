// Message boxes: text, title, buttons and icon from the MB_ flags, and the
// MBID_ of the button pressed.
#include <gtest/gtest.h>

#include "platform/pm/pm.h"
#include "testing/dialogdriver.h"

using dialogdriver::DialogDriver;

// The empty braces zero every count and pointer, so resource lookups by id find nothing; this test
// needs no resources.
const PROGRAMRESOURCES ProgramResources = {};

TEST(MessageBox, ShowsWhatTheFlagsAskAndAnswersThePressedButton) {
  struct Case {
    // The flags combine by digit: MB_OKCANCEL | MB_ERROR is 0x0041, where the 1 selects the
    // buttons and the 4 the icon.
    ULONG style;
    std::vector<std::string> buttons;
    const char* icon;
    // Escape gives MBID_OK in the case with OK alone, but MBID_CANCEL where a Cancel button
    // exists.
    const char* press;  // null: Escape
    ULONG result;
  } cases[] = {
      {MB_OK | MB_WARNING | MB_MOVEABLE, {"OK"}, "warning", "OK", MBID_OK},
      {MB_OK | MB_INFORMATION | MB_MOVEABLE, {"OK"}, "information", nullptr, MBID_OK},
      {MB_OKCANCEL | MB_QUERY, {"OK", "Cancel"}, "question", "Cancel", MBID_CANCEL},
      {MB_OKCANCEL | MB_ERROR, {"OK", "Cancel"}, "critical", nullptr, MBID_CANCEL},
      {MB_YESNO, {"Yes", "No"}, "", "Yes", MBID_YES},
      {MB_RETRYCANCEL, {"Retry", "Cancel"}, "", "Retry", MBID_RETRY},
  };
  DialogDriver driver;
  for (const Case& c : cases) {
    // 0 is no MBID_ value, so a result that was never assigned fails the check after the run.
    ULONG result = 0;
    // WinMessageBox returns only once the box is answered, so the second function has to inspect
    // and answer it while the first is still in the call.
    driver.Run(
        [&] {
          result = WinMessageBox(HWND_DESKTOP, HWND_DESKTOP,
                                 "Your Code Server has been successfully updated.",
                                 "Software Update", 0, c.style);
          return 0L;
        },
        [&] {
          dialogdriver::MessageBoxInfo box = driver.WaitForMessageBox();
          // A failure here leaves only this lambda, not the test.
          ASSERT_TRUE(box.shown);
          EXPECT_EQ(box.title, "Software Update");
          EXPECT_EQ(box.text, "Your Code Server has been successfully updated.");
          EXPECT_EQ(box.buttons, c.buttons);
          EXPECT_EQ(box.icon, c.icon);
          // A box of fixed size offers neither minimize nor maximize.
          EXPECT_EQ(box.frame, "title close");
          if (c.press != nullptr) {
            EXPECT_TRUE(driver.PressMessageBoxButton(c.press));
          } else {
            driver.MessageBoxKey(dialogdriver::KEY_ESCAPE);
          }
          EXPECT_TRUE(driver.WaitUntil([&] { return !driver.MessageBoxShowing(); }));
        });
    EXPECT_EQ(result, c.result) << c.style;
  }
  // One driver serves all the cases, so its list must have grown by exactly one box for each.
  EXPECT_EQ(driver.MessageBoxesShown().size(), std::size(cases));
}
