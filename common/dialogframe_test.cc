// The frame of the main dialogs: start-up with and without help, the
// tear-down, the Window List entry, and PickFile.
#include "common/dialogframe.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "resources/icon.h"
#include "testing/dialogdriver.h"
#include "testing/testsupport.h"

using dialogdriver::DialogDriver;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

enum { IDD_MAIN = 100, ID_FIELD = 121, ID_FIND = 122, ID_HELPBUTTON = 131, IDT_HELP = 400 };

// StartDialogFrame loads strings 1, 2 and 4; the %s of string 4 receives the help file name.
const STRINGRESOURCE Strings[] = {
    {1, "Software Update"},
    {2, "Help for Software Update"},
    {3, "Available Local Software Updates"},
    {4, "The help file %s could not be found.  Help will not be available."},
};
const DIALOGITEM Items[] = {
    {ID_FIELD, WC_ENTRYFIELD, nullptr, 12, 66, 120, 8,
     ES_MARGIN | ES_AUTOSCROLL | WS_TABSTOP | WS_GROUP | WS_VISIBLE},
    {ID_FIND, WC_BUTTON, "~Find...", 139, 66, 40, 14, BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE},
    {ID_HELPBUTTON, WC_BUTTON, "Help", 53, 4, 40, 14,
     BS_PUSHBUTTON | BS_HELP | BS_NOPOINTERFOCUS | WS_VISIBLE},
};
const DIALOGRESOURCE Main = {IDD_MAIN,
                             "Software Update",
                             FCF_TITLEBAR | FCF_SYSMENU | FCF_MINBUTTON,
                             FS_SIZEBORDER,
                             0,
                             0,
                             185,
                             90,
                             Items,
                             std::size(Items)};
const DIALOGRESOURCE* const Dialogs[] = {&Main};
const HELPSUBITEM Sub[] = {{ID_FIELD, 121}};
const HELPSUBTABLE Subtables[] = {{401, Sub, 1}};
// Help for the dialog as a whole is panel 100, while subtable 401 sends the entry field to panel
// 121. The different numbers let a test tell which of the two was opened.
const HELPITEM HelpItems[] = {{IDD_MAIN, 401, 100}};
const HELPTABLERESOURCE HelpTable = {IDT_HELP, HelpItems, 1, Subtables, 1};
const HELPTABLERESOURCE* const HelpTables[] = {&HelpTable};
const POINTERRESOURCE* const Pointers[] = {&VxkitIcon};

// Shared between MainDlgProc, which fills and clears it, and the test bodies, which read its
// handles.
DIALOGFRAME frame;
// A name no help directory of the kit holds, so that only the test's own
// file can be found.
const char* helpFileName = "FRAMETEST.HLP";
// The switch handle as it was just before the tear-down, so that a test can still ask for the
// entry after frame has been cleared.
HSWITCH endedEntry = 0;

// A minimal main dialog: it runs the frame's start-up and tear-down on the messages meant for them
// and shows the result of PickFile in the entry field, where a test can read it.
MRESULT MainDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG:
      StartDialogFrame(WinQueryAnchorBlock(hwnd), hwnd, &frame, IDT_HELP, ID_HELPBUTTON,
                       helpFileName);
      return MRFROMLONG(FALSE);
    case WM_QUERYHELPINFO:
      // This is how the system learns the dialog's help instance; it is 0 when help could not be
      // started.
      return MRFROMP(reinterpret_cast<void*>(frame.helpInstance));
    case WM_COMMAND:
      if (SHORT1FROMMP(mp1) == ID_FIND) {
        char* chosen = PickFile(hwnd, "Available Local Software Updates", "*.lst");
        // A null result is shown as "(none)", which sets a cancelled dialog apart from a field
        // that was never filled. The delete[] below accepts null.
        WinSetWindowText(WinWindowFromID(hwnd, ID_FIELD), chosen != nullptr ? chosen : "(none)");
        delete[] chosen;
        return 0;
      }
      break;
    case WM_DESTROY:
      // Must come before EndDialogFrame, which sets the handle to 0.
      endedEntry = frame.switchEntry;
      EndDialogFrame(&frame);
      break;
  }
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

class DialogFrameTest : public ::testing::Test {
 protected:
  // Each test runs in an empty directory of its own, so the help file exists only if the test
  // writes it. The old directory is noted before the change so that TearDown can return to it.
  void SetUp() override {
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    previous = here;
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    std::memset(&frame, 0, sizeof frame);
    endedEntry = 0;
  }
  // Leaves the temporary directory before the fixture's members, dir among them, are destroyed.
  void TearDown() override { ASSERT_EQ(chdir(previous.c_str()), 0); }
  DialogDriver driver;
  TempDir dir;
  std::string previous;
};

}  // namespace

const PROGRAMRESOURCES ProgramResources = {Strings, std::size(Strings), Dialogs, 1, HelpTables,
                                           1,       Pointers,           1};

TEST_F(DialogFrameTest, StartUpWithHelpListsTheDialogAndAssociatesHelp) {
  // The file has to exist before the dialog runs, because help is opened while WM_INITDLG is
  // handled.
  WriteFile(dir / "FRAMETEST.HLP",
            ".panel 100 Software Update\nThe dialog.\n.panel 121 Location\nWhere.\n");
  driver.RunDialog(MainDlgProc, IDD_MAIN, nullptr, [&] {
    HWND dialog = driver.WaitForDialog(IDD_MAIN);
    EXPECT_TRUE(driver.WaitUntil([&] { return driver.HasIcon(dialog); }));  // WM_SETICON was posted
    EXPECT_FALSE(driver.MessageBoxShowing());
    EXPECT_TRUE(driver.Enabled(dialog, ID_HELPBUTTON));
    EXPECT_NE(frame.icon, 0u);
    EXPECT_STREQ(frame.title, "Software Update");
    SWCNTRL entry = {};
    // The Window List is queried on the window's thread; entry is captured by reference, so the
    // checks after the call see what was filled in.
    driver.OnWindowThread([&] {
      EXPECT_EQ(WinQuerySwitchHandle(dialog, 0), frame.switchEntry);
      EXPECT_EQ(WinQuerySwitchEntry(frame.switchEntry, &entry), 0u);
    });
    EXPECT_EQ(entry.hwnd, dialog);
    EXPECT_EQ(entry.hwndIcon, frame.icon);
    EXPECT_EQ(entry.uchVisibility, ULONG(SWL_VISIBLE));
    EXPECT_EQ(entry.fbJump, ULONG(SWL_JUMPABLE));
    EXPECT_STREQ(entry.szSwtitle, "Software Update");
    // F1 with the field in focus must open the field's panel 121, not the dialog's panel 100.
    driver.KeyTo(dialog, ID_FIELD, dialogdriver::KEY_F1);
    ASSERT_TRUE(driver.WaitForHelp());
    EXPECT_EQ(driver.HelpTitle(), "Help for Software Update");
    EXPECT_EQ(driver.HelpPanel(), 121u);
    driver.Close(dialog);  // DID_CANCEL, which the default processing takes
  });
  // The tear-down released everything.
  EXPECT_EQ(frame.helpInstance, 0u);
  EXPECT_EQ(frame.switchEntry, 0u);
  EXPECT_EQ(frame.icon, 0u);
  SWCNTRL gone;
  // The queries of a live entry above return 0; the 1 here shows that the entry itself is gone,
  // not just the handle in frame.
  EXPECT_EQ(WinQuerySwitchEntry(endedEntry, &gone), 1u);
  EXPECT_FALSE(driver.HelpShowing());
}

TEST_F(DialogFrameTest, StartUpWithoutHelpWarnsAndDisablesTheHelpButton) {
  driver.RunDialog(MainDlgProc, IDD_MAIN, nullptr, [&] {
    // No help file is written in this test. The box appears inside StartDialogFrame, so it is
    // answered first; only then does the start-up go on to disable the help button.
    dialogdriver::MessageBoxInfo box = driver.WaitForMessageBox();
    ASSERT_TRUE(box.shown);
    EXPECT_EQ(box.title, "Software Update");
    EXPECT_EQ(box.text,
              "The help file FRAMETEST.HLP could not be found.  Help will not be available.");
    EXPECT_EQ(box.icon, "warning");
    EXPECT_EQ(box.buttons, std::vector<std::string>{"OK"});
    driver.PressMessageBoxButton("OK");
    HWND dialog = driver.WaitForDialog(IDD_MAIN);
    EXPECT_FALSE(driver.Enabled(dialog, ID_HELPBUTTON));
    EXPECT_EQ(frame.helpInstance, 0u);
    driver.OnWindowThread([&] { EXPECT_EQ(WinQueryHelpInstance(dialog), 0u); });
    driver.KeyTo(dialog, ID_FIELD, dialogdriver::KEY_F1);
    // F1 must bring up nothing, so this wait is expected to run out; it is given a limit of its
    // own.
    EXPECT_FALSE(driver.WaitForHelp(300));
    EXPECT_NE(frame.switchEntry, 0u);  // the rest of the frame works
  });
}

TEST_F(DialogFrameTest, PickFileGivesTheFullNameOrNone) {
  // With a help file present no warning box comes up at start-up to stand in the way of the file
  // dialog.
  WriteFile(dir / "FRAMETEST.HLP", ".panel 100 x\n");
  WriteFile(dir / "BUNDLE.LST", "*\n");
  struct Case {
    bool choose;
    std::string field;
  } cases[] = {{true, dir / "BUNDLE.LST"}, {false, "(none)"}};
  // Both outcomes run in a fresh dialog, so the text of the first case cannot satisfy the second.
  for (const Case& c : cases) {
    driver.RunDialog(MainDlgProc, IDD_MAIN, nullptr, [&] {
      HWND dialog = driver.WaitForDialog(IDD_MAIN);
      driver.Click(dialog, ID_FIND);
      ASSERT_TRUE(driver.WaitForFileDialog());
      EXPECT_EQ(driver.FileDialogTitle(), "Available Local Software Updates");
      if (c.choose)
        driver.ChooseFile("BUNDLE.LST");  // relative to the current directory it starts in
      else
        driver.CancelFileDialog();
      // The field is set on the window's thread after the file dialog has returned, so the text is
      // waited for rather than read once.
      EXPECT_TRUE(driver.WaitUntil([&] { return driver.Text(dialog, ID_FIELD) == c.field; }))
          << driver.Text(dialog, ID_FIELD);
    });
  }
}

TEST_F(DialogFrameTest, WindowListTitleIsCutToItsField) {
  WriteFile(dir / "FRAMETEST.HLP", ".panel 100 x\n");
  // Loading the dialog already runs WM_INITDLG and with it StartDialogFrame; the entry added below
  // is the test's own, not the one kept in frame.
  HWND dialog = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, MainDlgProc, 0, IDD_MAIN, nullptr);
  std::string longTitle(100, 't');
  HSWITCH entry = ListInTaskList(dialog, 0, longTitle.c_str());
  SWCNTRL control;
  ASSERT_EQ(WinQuerySwitchEntry(entry, &control), 0u);
  // Of the 100 characters 63 remain: the field holds 64 bytes and the last one is the terminator.
  EXPECT_EQ(std::string(control.szSwtitle), std::string(63, 't'));
  EXPECT_EQ(WinRemoveSwitchEntry(entry), 0u);
  // A window handle of 0 gets no entry, and the 0 of the failed call is passed on to the caller.
  EXPECT_EQ(ListInTaskList(0, 0, "x"), 0u);
  WinDestroyWindow(dialog);
}
