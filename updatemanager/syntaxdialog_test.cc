// The Command Syntax dialog as the user sees it: its texts in template
// order, each fitting its line, the ways it ends, and its place in the
// middle of the desktop.  With VXKIT_SCREENSHOT_DIR set, it is also
// photographed there (docs/ holds the pictures taken under Xvfb).
#include "updatemanager/syntaxdialog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "testing/dialogdriver.h"

using dialogdriver::DialogDriver;

namespace {

const char* const kTexts[] = {
    "The correct syntax for the VXFIX command is:",
    "VXFIX",
    "/A update_location [/B]",
    "/D",
    "/Q",
    "/U",
    "All parameters are optional.",
    "The parameters are described as follows:",
    "[/A local_location] - Apply a software update from a local or",
    "LAN-attached drive directly accessible by",
    "your workstation.  A single directory",
    "specification (drive:\\path) should be provided.",
    "[/B] - Create backup when applying a software update.",
    "[/D] - Delete the copy of changed files that was created",
    "when you previously applied a software update.",
    "[/Q] - Do not display any messages.",
    "[/U] - Restore the most recent software update backup for",
    "this product.",
    "~Close",
};

TEST(SyntaxDialog, ShowsEveryTextOnItsOwnLineUnclipped) {
  DialogDriver driver;
  driver.RunDialog(SyntaxDlgProc, IDD_SYNTAX, nullptr, [&] {
    HWND dialog = driver.WaitForDialog(IDD_SYNTAX);
    ASSERT_NE(dialog, 0u);
    EXPECT_EQ(driver.Title(dialog), "VXFIX Command Syntax");
    std::vector<dialogdriver::ControlInfo> controls = driver.Controls(dialog);
    ASSERT_EQ(controls.size(), std::size(kTexts));
    for (size_t i = 0; i < controls.size(); ++i) {
      const dialogdriver::ControlInfo& c = controls[i];
      EXPECT_EQ(c.text, kTexts[i]);
      EXPECT_TRUE(c.visible) << c.text;
      EXPECT_LE(c.textWidth, c.cx) << c.text;
      EXPECT_LE(c.textHeight, c.cy) << c.text;
      EXPECT_EQ(c.id, i + 1 == controls.size() ? ULONG(DID_SYNTAX_CLOSE) : ULONG(0));
      // Lines further down the template stand lower, and none overlaps the
      // next.
      if (i > 0 && i + 1 < controls.size()) {
        EXPECT_GE(c.y, controls[i - 1].y + controls[i - 1].cy) << c.text;
      }
    }
    // The dialog is centred on the desktop.
    SWP desktop;
    driver.OnWindowThread([&] { WinQueryWindowPos(HWND_DESKTOP, &desktop); });
    SWP position = driver.Position(dialog);
    EXPECT_EQ(position.x, desktop.cx / 2 - position.cx / 2);
    EXPECT_EQ(position.y, desktop.cy / 2 - position.cy / 2);
    EXPECT_TRUE(driver.WaitUntil([&] { return driver.FocusId(dialog) == DID_SYNTAX_CLOSE; }));
    if (const char* dir = std::getenv("VXKIT_SCREENSHOT_DIR")) {
      EXPECT_TRUE(driver.Screenshot(dialog, std::string(dir) + "/syntaxdialog.png"));
    }
  });
}

// No text is hidden under another, at the default font and at 16 points
// (the test runs at several display scales too).
TEST(SyntaxDialog, KeepsItsLayoutAtAnyFont) {
  DialogDriver driver;
  for (int points : {0, 16}) {
    SCOPED_TRACE(points);
    driver.SetFontPoints(points);
    driver.RunDialog(SyntaxDlgProc, IDD_SYNTAX, nullptr, [&] {
      HWND dialog = driver.WaitForDialog(IDD_SYNTAX);
      ASSERT_NE(dialog, 0u);
      EXPECT_EQ(driver.LayoutFaults(dialog), std::vector<std::string>());
    });
  }
  driver.SetFontPoints(0);
}

TEST(SyntaxDialog, EndsByCloseEnterEscapeAndTheFrame) {
  struct Case {
    const char* how;
    void (*act)(DialogDriver&, HWND);
    ULONG result;
  } cases[] = {
      {"Close", [](DialogDriver& d, HWND h) { d.Click(h, DID_SYNTAX_CLOSE); }, DID_SYNTAX_CLOSE},
      {"Enter", [](DialogDriver& d, HWND h) { d.Key(h, dialogdriver::KEY_ENTER); },
       DID_SYNTAX_CLOSE},
      {"Alt+C", [](DialogDriver& d, HWND h) { d.Mnemonic(h, 'c'); }, DID_SYNTAX_CLOSE},
      {"Escape", [](DialogDriver& d, HWND h) { d.Key(h, dialogdriver::KEY_ESCAPE); }, DID_CANCEL},
      {"frame close", [](DialogDriver& d, HWND h) { d.Close(h); }, DID_CANCEL},
  };
  DialogDriver driver;
  for (const Case& c : cases) {
    ULONG result = driver.RunDialog(SyntaxDlgProc, IDD_SYNTAX, nullptr, [&] {
      HWND dialog = driver.WaitForDialog(IDD_SYNTAX);
      c.act(driver, dialog);
      EXPECT_TRUE(driver.WaitForDialogGone(dialog)) << c.how;
    });
    EXPECT_EQ(result, c.result) << c.how;
  }
}

}  // namespace
