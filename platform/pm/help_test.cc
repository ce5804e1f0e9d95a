// The Help Manager: finding the help file, the panel for the focused
// control or the extended panel, help for owned dialogs and through
// WM_QUERYHELPINFO, and no help at all.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAccessible>
#include <QApplication>
#include <QWidget>
#include <cstdlib>
#include <string>

#include "platform/pm/pm.h"
#include "testing/dialogdriver.h"
#include "testing/testsupport.h"

using dialogdriver::DialogDriver;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// Runs the Help Manager against two small dialogs, the second opened from the first, and a help
// file written to a temporary directory. CreateHelp makes an instance from the tables here,
// MainDlgProc opens the owned dialog and answers WM_QUERYHELPINFO from answeredHelp, and the
// driver presses keys and reads the help window. The fixture makes the temporary directory
// current, so a plain file name is found there. The ids tie the tables together: dialog, subtable
// and panel numbers have to agree for the expected panels to appear.
enum {
  IDD_MAIN = 100,
  ID_FIELD = 121,
  ID_UNLISTED = 125,
  ID_FIND = 122,
  ID_HELP = 131,
  IDD_OWNED = 200,
  ID_OWNEDFIELD = 241,
  IDT_HELP = 400,
  IDS_MAINSUB = 401,
  IDS_OWNEDSUB = 403,
};

// ID_UNLISTED has no entry in MainSub, so help there must fall back to the extended panel. The
// Help button has BS_NOPOINTERFOCUS so that clicking it leaves the focus in the field the help is
// about.
const DIALOGITEM MainItems[] = {
    {ID_FIELD, WC_ENTRYFIELD, nullptr, 5, 60, 100, 8,
     ES_MARGIN | WS_TABSTOP | WS_GROUP | WS_VISIBLE},
    {ID_UNLISTED, WC_ENTRYFIELD, nullptr, 5, 40, 100, 8,
     ES_MARGIN | WS_TABSTOP | WS_GROUP | WS_VISIBLE},
    {ID_FIND, WC_BUTTON, "~Find...", 110, 58, 40, 14, BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE},
    {ID_HELP, WC_BUTTON, "Help", 53, 4, 40, 14,
     BS_PUSHBUTTON | BS_HELP | BS_NOPOINTERFOCUS | WS_VISIBLE},
};
const DIALOGRESOURCE MainDialog = {
    IDD_MAIN, "Main",    FCF_TITLEBAR | FCF_SYSMENU, FS_DLGBORDER, 0, 0, 160,
    80,       MainItems, std::size(MainItems)};
const DIALOGITEM OwnedItems[] = {
    {ID_OWNEDFIELD, WC_ENTRYFIELD, nullptr, 5, 30, 100, 8, ES_MARGIN | WS_TABSTOP | WS_VISIBLE},
};
const DIALOGRESOURCE OwnedDialog = {
    IDD_OWNED, "Owned",    FCF_TITLEBAR | FCF_SYSMENU, FS_DLGBORDER, 0, 0, 120,
    50,        OwnedItems, std::size(OwnedItems)};
const DIALOGRESOURCE* const Dialogs[] = {&MainDialog, &OwnedDialog};

const HELPSUBITEM MainSub[] = {{ID_FIELD, 121}, {ID_FIND, 122}};
// Lists the dialog's own id and not its field, so F1 in the field takes the extended panel, which
// is also 200.
const HELPSUBITEM OwnedSub[] = {{IDD_OWNED, 200}};
const HELPSUBTABLE Subtables[] = {{IDS_MAINSUB, MainSub, 2}, {IDS_OWNEDSUB, OwnedSub, 1}};
const HELPITEM HelpItems[] = {{IDD_MAIN, IDS_MAINSUB, 100}, {IDD_OWNED, IDS_OWNEDSUB, 200}};
const HELPTABLERESOURCE HelpTable = {IDT_HELP, HelpItems, 2, Subtables, 2};
const HELPTABLERESOURCE* const HelpTables[] = {&HelpTable};

// Exercises the reader as well: a comment line, a blank line that ends panel 100, and ".PANEL" in
// capitals for 122.
const char kHelpFile[] =
    "# panels of the test dialogs\n"
    ".panel 100 The main dialog\n"
    "All about the main dialog.\n"
    "\n"
    ".panel 121 The field\n"
    "Type a location here.\n"
    ".PANEL 122 Find\n"
    "Looks for it.\n"
    ".panel 200 The owned dialog\n"
    "Opened from the main one.\n";

// An array that can be written to, because pszHelpWindowTitle is not a pointer to const.
char helpTitle[] = "Help for Test";

// Passes the name on unchanged, so an empty one can be tried too. The return code is copied out
// only when the caller asks for it.
HWND CreateHelp(const char* fileName, ULONG* returnCode = nullptr) {
  HELPINIT init = {};
  init.cb = sizeof init;
  init.phtHelpTable = PMHELPTABLE(IDT_HELP);
  init.pszHelpWindowTitle = helpTitle;
  init.pszHelpLibraryName = const_cast<PSZ>(fileName);
  HWND instance = WinCreateHelpInstance(0, &init);
  if (returnCode != nullptr) *returnCode = init.ulReturnCode;
  return instance;
}

HWND answeredHelp = 0;  // what the dialog answers to WM_QUERYHELPINFO

MRESULT MainDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_QUERYHELPINFO:
      // The handle travels as a pointer-sized result, which WinQueryHelpInstance casts back and
      // checks against the live instances.
      return MRFROMP(reinterpret_cast<void*>(answeredHelp));
    case WM_COMMAND:
      if (SHORT1FROMMP(mp1) == ID_FIND) {
        // Passing hwnd as the owner is what lets the owned dialog find help through the main one.
        WinDlgBox(HWND_DESKTOP, hwnd, WinDefDlgProc, 0, IDD_OWNED, nullptr);
        return 0;
      }
      break;
  }
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

// The working directory and HELP belong to the whole process, so TearDown puts the first back and
// clears the second. It runs before the members are destroyed, so the process has left the
// temporary directory by the time that is removed.
class HelpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A global that an earlier test may have set; 0 means the dialog offers no instance.
    answeredHelp = 0;
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    previous = here;
    WriteFile(dir / "TEST.HLP", kHelpFile);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
  }
  void TearDown() override {
    ASSERT_EQ(chdir(previous.c_str()), 0);
    unsetenv("HELP");
  }
  DialogDriver driver;
  TempDir dir;
  std::string previous;
};

}  // namespace

// FindHelpTable reads the help tables from this object, so it has to be visible outside the
// unnamed namespace.
const PROGRAMRESOURCES ProgramResources = {nullptr, 0, Dialogs, 2, HelpTables, 1, nullptr, 0};

TEST_F(HelpTest, HelpFileIsFoundHereAlongHelpOrInTheKitElseThereIsNoInstance) {
  TempDir elsewhere;
  WriteFile(elsewhere / "ALONG.HLP", kHelpFile);
  // The first directory does not exist, so finding ALONG.HLP also shows that the search goes on to
  // the next entry.
  setenv("HELP", ("/nonexistent:" + elsewhere.path()).c_str(), 1);
  // This file goes into the kit's own help directory, not a temporary one, and is therefore
  // removed after the loop.
  std::string kitHelp = testing_support::BuildPath("share/vxkit/help/KITTEST.HLP");
  WriteFile(kitHelp, kHelpFile);
  struct Case {
    const char* name;
    bool found;
  } cases[] = {
      {"TEST.HLP", true},    {"test.hlp", true},     {"ALONG.HLP", true},
      {"KITTEST.HLP", true}, {"MISSING.HLP", false}, {"", false},
  };
  for (const Case& c : cases) {
    ULONG code = 0;
    HWND instance = CreateHelp(c.name, &code);
    EXPECT_EQ(instance != 0, c.found) << c.name;
    // Success gives 0 because WinCreateHelpInstance clears the code first. The empty name ends in
    // the same error as a missing file.
    EXPECT_EQ(code, c.found ? 0u : ULONG(HMERR_OPEN_LIB_FILE)) << c.name;
    if (instance != 0) {
      EXPECT_TRUE(WinDestroyHelpInstance(instance));
    }
  }
  std::remove(kitHelp.c_str());
  // A help table that is not among the resources.
  HELPINIT init = {};
  // TEST.HLP can be found, so the unknown table id is the only reason left to fail.
  init.phtHelpTable = PMHELPTABLE(999);
  init.pszHelpLibraryName = const_cast<PSZ>("TEST.HLP");
  EXPECT_EQ(WinCreateHelpInstance(0, &init), 0u);
  EXPECT_EQ(init.ulReturnCode, ULONG(HMERR_HELPTABLE_UNDEFINE));
}

TEST_F(HelpTest, ShowsThePanelOfTheFocusedControlElseTheExtendedPanel) {
  HWND instance = CreateHelp("TEST.HLP");
  ASSERT_NE(instance, 0u);
  driver.RunDialog(MainDlgProc, IDD_MAIN, nullptr, [&] {
    HWND dialog = driver.WaitForDialog(IDD_MAIN);
    // The script calls the Win functions through OnWindowThread, since they share maps and widgets
    // with the running dialog.
    driver.OnWindowThread([&] { EXPECT_TRUE(WinAssociateHelpInstance(instance, dialog)); });
    struct Case {
      const char* how;
      ULONG focus;
      bool button;
      ULONG panel;
    } cases[] = {
        {"F1 in the listed field", ID_FIELD, false, 121},
        {"F1 in a field the subtable does not list", ID_UNLISTED, false, 100},
        {"the Help button keeps the focus where it was", ID_FIELD, true, 121},
        {"F1 on a listed button", ID_FIND, false, 122},
    };
    for (const Case& c : cases) {
      // Without this, WaitForHelp could be satisfied by the window left from the case before.
      driver.CloseHelp();
      if (c.button) {
        // The End key serves only to put the focus in the field. The click must then give panel
        // 121; had the focus moved to the unlisted button, it would be 100.
        driver.KeyTo(dialog, c.focus, dialogdriver::KEY_END);
        driver.Click(dialog, ID_HELP);
      } else {
        driver.KeyTo(dialog, c.focus, dialogdriver::KEY_F1);
      }
      ASSERT_TRUE(driver.WaitForHelp()) << c.how;
      EXPECT_EQ(driver.HelpPanel(), c.panel) << c.how;
      EXPECT_EQ(driver.HelpTitle(), "Help for Test") << c.how;
    }
    // The last case left panel 122 showing; the expected text is its heading, a line break and its
    // body.
    EXPECT_EQ(driver.HelpText(), "Find\nLooks for it.");
    // Assistive technology sees the help window as a window of its own.
    driver.OnWindowThread([&] {
      int seen = 0;
      for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() != QLatin1String("pmHelpWindow") || !window->isVisible()) continue;
        ++seen;
        EXPECT_EQ(QAccessible::queryAccessibleInterface(window)->role(), QAccessible::Window);
      }
      // Four requests have been answered by now, and a single visible window shows that it is
      // reused.
      EXPECT_EQ(seen, 1);
    });
    // A dialog it owns finds help through its owner.
    driver.CloseHelp();
    driver.Click(dialog, ID_FIND);
    HWND owned = driver.WaitForDialog(IDD_OWNED);
    ASSERT_NE(owned, 0u);
    // The owned dialog has no association, so the instance comes from its owner, but the panel is
    // looked up under the owned dialog's id.
    driver.KeyTo(owned, ID_OWNEDFIELD, dialogdriver::KEY_F1);
    ASSERT_TRUE(driver.WaitForHelp());
    EXPECT_EQ(driver.HelpPanel(), 200u);
    EXPECT_EQ(driver.HelpText(), "The owned dialog\nOpened from the main one.");
    driver.Key(owned, dialogdriver::KEY_ESCAPE);
    EXPECT_TRUE(driver.WaitForDialogGone(owned));
    // Destroying the instance closes its window and ends the association.
    driver.OnWindowThread([&] { EXPECT_TRUE(WinDestroyHelpInstance(instance)); });
    EXPECT_FALSE(driver.HelpShowing());
    // The association is gone and answeredHelp is 0, so neither pass of WinQueryHelpInstance finds
    // anything.
    driver.OnWindowThread([&] { EXPECT_EQ(WinQueryHelpInstance(dialog), 0u); });
  });
}

// No dialog is associated here, so the lookup has to get past the associations and ask the dialog.
// In the second case the instance still exists, which shows that existing is not enough.
TEST_F(HelpTest, WithoutAssociationTheDialogsAnswerDecides) {
  HWND instance = CreateHelp("TEST.HLP");
  struct Case {
    HWND answer;
    bool help;
  } cases[] = {{instance, true}, {0, false}};
  for (const Case& c : cases) {
    answeredHelp = c.answer;
    driver.RunDialog(MainDlgProc, IDD_MAIN, nullptr, [&] {
      HWND dialog = driver.WaitForDialog(IDD_MAIN);
      driver.OnWindowThread([&] { EXPECT_EQ(WinQueryHelpInstance(dialog), c.answer); });
      driver.KeyTo(dialog, ID_FIELD, dialogdriver::KEY_F1);
      // When no help is expected the wait runs its full length, so it is kept short.
      EXPECT_EQ(driver.WaitForHelp(c.help ? 5000 : 300), c.help);
      driver.CloseHelp();
    });
  }
  WinDestroyHelpInstance(instance);
}
