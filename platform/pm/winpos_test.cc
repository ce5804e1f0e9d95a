// Window positions: PM's origin is the lower left corner, a dialog's
// procedure sees every change first as WM_ADJUSTWINDOWPOS and may change it,
// and the record WinQueryWindowPos gives puts the window back where it was.
#include <gtest/gtest.h>

#include "platform/pm/pm.h"
#include "testing/dialogdriver.h"

using dialogdriver::DialogDriver;

namespace {

enum { IDD_PLACED = 800, ID_CHILD = 801 };

const DIALOGITEM PlacedItems[] = {
    {ID_CHILD, WC_BUTTON, "Child", 10, 10, 40, 14, BS_PUSHBUTTON | WS_VISIBLE},
};
const DIALOGRESOURCE PlacedDialog = {
    IDD_PLACED,  "Placed", FCF_TITLEBAR | FCF_SIZEBORDER, FS_SIZEBORDER, 0, 0, 100, 60,
    PlacedItems, 1};
const DIALOGRESOURCE* const Dialogs[] = {&PlacedDialog};

// The procedure keeps the dialog at most 300 pixels wide.
const LONG kWidest = 300;

MRESULT PlacedDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_ADJUSTWINDOWPOS) {
    auto* swp = static_cast<PSWP>(PVOIDFROMMP(mp1));
    if ((swp->fl & SWP_SIZE) && swp->cx > kWidest) swp->cx = kWidest;
  }
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

}  // namespace

const PROGRAMRESOURCES ProgramResources = {nullptr, 0, Dialogs, 1, nullptr, 0, nullptr, 0};

TEST(WindowPositions, MovesAndSizesFromTheLowerLeftThroughTheProcedure) {
  DialogDriver driver;
  driver.RunDialog(PlacedDlgProc, IDD_PLACED, nullptr, [&] {
    HWND dialog = driver.WaitForDialog(IDD_PLACED);
    ASSERT_NE(dialog, 0u);
    struct Case {
      LONG x, y, cx, cy;
      ULONG fl;
      LONG wantX, wantY, wantCx, wantCy;
    } cases[] = {
        {40, 50, 0, 0, SWP_MOVE, 40, 50, -1, -1},
        {0, 0, 250, 120, SWP_SIZE, 40, 50, 250, 120},      // the lower left corner stays
        {0, 0, 500, 130, SWP_SIZE, 40, 50, kWidest, 130},  // the procedure narrowed it
        {70, 20, 200, 100, SWP_MOVE | SWP_SIZE, 70, 20, 200, 100},
    };
    SWP before{};
    driver.OnWindowThread([&] { WinQueryWindowPos(dialog, &before); });
    for (const Case& c : cases) {
      SWP swp{};
      driver.OnWindowThread([&] {
        EXPECT_TRUE(WinSetWindowPos(dialog, HWND_TOP, c.x, c.y, c.cx, c.cy, c.fl));
        WinQueryWindowPos(dialog, &swp);
      });
      EXPECT_EQ(swp.x, c.wantX) << c.fl;
      EXPECT_EQ(swp.y, c.wantY) << c.fl;
      EXPECT_EQ(swp.cx, c.wantCx < 0 ? before.cx : c.wantCx) << c.fl;
      EXPECT_EQ(swp.cy, c.wantCy < 0 ? before.cy : c.wantCy) << c.fl;
      EXPECT_EQ(swp.fl & (SWP_MOVE | SWP_SIZE), ULONG(SWP_MOVE | SWP_SIZE));
    }
    // A child's position counts from its dialog's lower left corner.
    SWP child{};
    driver.OnWindowThread([&] { WinQueryWindowPos(WinWindowFromID(dialog, ID_CHILD), &child); });
    EXPECT_GT(child.x, 0);
    EXPECT_GT(child.y, 0);
    EXPECT_LT(child.y, 100 / 2);
    driver.Key(dialog, dialogdriver::KEY_ESCAPE);
  });
}
