// The window helpers of pathtext: string table texts in a window, and
// centring on a desktop of 1024 x 768 (the offscreen screen is configured
// to that size before the window system starts).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/pathtext.h"
#include "platform/pm/pm.h"
#include "testing/dialogdriver.h"

using dialogdriver::DialogDriver;

namespace {

// Runs before main: an offscreen desktop of 1024 x 768.
std::string screenConfig;
// This has to follow screenConfig: variables of one source file are initialized in order, and the
// lambda assigns to that string. When it yields false, the centring test is skipped.
const bool screenConfigured = [] {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform == nullptr || std::string(platform) != "offscreen") return false;
  char name[] = "/tmp/vxkit-screen-XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) return false;
  const char json[] =
      R"({"windowFrameMargins": false, "screens": [{"name": "desktop", "x": 0, "y": 0, "width": 1024, "height": 768,)"
      R"( "logicalDpiX": 96, "logicalDpiY": 96, "dpr": 1}]})";
  // The 1 taken off leaves out the literal's terminator, which is not part of the JSON.
  bool written = write(fd, json, sizeof json - 1) == static_cast<ssize_t>(sizeof json - 1);
  close(fd);
  screenConfig = name;
  // Registered before the write is judged, so that a partly written file is removed too. The
  // string was constructed earlier and is therefore destroyed after this handler has run.
  std::atexit([] { std::remove(screenConfig.c_str()); });
  if (!written) return false;
  // The final 1 overwrites the plain "offscreen" that is already set.
  setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screenConfig).c_str(), 1);
  return true;
}();

// String 50 holds both "%s" and "%%", and id 99 is left undefined for the missing string case.
const STRINGRESOURCE Strings[] = {
    {5, "Sending %s"},
    {4, "The help file VXPDSEND.HLP could not be found.  Help will not be available."},
    {50, "FTP: %s, 100%% of it"},
};
const DIALOGITEM Items[] = {
    {141, WC_STATIC, "Not ready", 5, 5, 150, 8, SS_TEXT | DT_LEFT | DT_VCENTER | WS_VISIBLE},
};
const DIALOGRESOURCE Dialog = {
    100, "Helpers", FCF_TITLEBAR | FCF_SIZEBORDER, FS_SIZEBORDER, 0, 0, 160, 20, Items, 1};
const DIALOGRESOURCE* const Dialogs[] = {&Dialog};

}  // namespace

const PROGRAMRESOURCES ProgramResources = {
    Strings, std::size(Strings), Dialogs, 1, nullptr, 0, nullptr, 0};

// String 50 with "login failed" becomes "FTP: login failed, 100% of it": the argument replaces
// "%s" and "%%" shrinks to one sign. Without an argument no formatting takes place, so "Sending
// %s" appears unchanged. String 4 has no "%s" and ignores its argument; an unknown id shows an
// empty text and still succeeds.
TEST(ShowResourceText, FormatsTheStringWithItsArgumentOrShowsItAsItStands) {
  DialogDriver driver;
  HWND dialog = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, WinDefDlgProc, 0, 100, nullptr);
  HWND status = WinWindowFromID(dialog, 141);
  struct Case {
    ULONG id;
    const char* argument;
    const char* shown;
  } cases[] = {
      {5, "X.RAM", "Sending X.RAM"},
      {5, nullptr, "Sending %s"},
      {4, "VXPDSEND.HLP",
       "The help file VXPDSEND.HLP could not be found.  Help will not be available."},
      {50, "login failed", "FTP: login failed, 100% of it"},
      {99, "x", ""},  // no such string
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(ShowResourceText(driver.Anchor(), status, c.id, c.argument));
    EXPECT_EQ(driver.Text(dialog, 141), c.shown) << c.id;
  }
  // With no window to set, the failure of WinSetWindowText comes back to the caller.
  EXPECT_FALSE(ShowResourceText(driver.Anchor(), 0, 5, "X"));
  WinDestroyWindow(dialog);
}

// For 301 x 201, x is 512 - 150 = 362 and y is 384 - 100 = 284. Halving the difference instead
// would give 723 / 2 = 361, so the odd sizes tell the two methods apart. For 1100 x 900 the
// results are 512 - 550 = -38 and 384 - 450 = -66.
TEST(CenterOnDesktop, HalvesEachSizeOnItsOwn) {
  if (!screenConfigured)
    GTEST_SKIP() << "needs the offscreen platform, whose desktop size the test sets";
  DialogDriver driver;
  SWP desktop;
  WinQueryWindowPos(HWND_DESKTOP, &desktop);
  ASSERT_EQ(desktop.cx, 1024);
  ASSERT_EQ(desktop.cy, 768);
  struct Case {
    LONG cx, cy, x, y;
  } cases[] = {
      {301, 201, 362, 284},
      {300, 200, 362, 284},
      {1100, 900, -38, -66},  // overhangs both edges alike
      {1101, 901, -38, -66},
  };
  HWND dialog = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, WinDefDlgProc, 0, 100, nullptr);
  WinShowWindow(dialog, TRUE);
  for (const Case& c : cases) {
    // Each row starts from 5, 5, so a position left by the row before cannot pass for a fresh
    // result.
    ASSERT_TRUE(WinSetWindowPos(dialog, 0, 5, 5, c.cx, c.cy, SWP_SIZE | SWP_MOVE));
    EXPECT_TRUE(CenterOnDesktop(driver.Anchor(), dialog));
    SWP swp = driver.Position(dialog);
    // Centring may only move the window, so its size has to come back unchanged.
    EXPECT_EQ(swp.cx, c.cx);
    EXPECT_EQ(swp.cy, c.cy);
    EXPECT_EQ(swp.x, c.x) << c.cx;
    EXPECT_EQ(swp.y, c.y) << c.cy;
  }
  WinDestroyWindow(dialog);
}
