// The file dialog: its title and filter from the record, the full name on
// DID_OK, none on cancel, names matched without regard to case, and help
// for window DID_FILE_DIALOG.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/pm/pm.h"
#include "testing/dialogdriver.h"
#include "testing/testsupport.h"

using dialogdriver::DialogDriver;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// Each test hands driver.Run two functions: the first opens the modal dialog and returns only when
// it closes, the second waits for the dialog, checks it and ends it. ShowFileDialog builds the
// record and calls WinFileDlg, so what a test checks afterwards is the record as the dialog left
// it. The tables here are the program's resources: the help test loads owner dialog 300 and finds
// help table 400 through them.
const HELPSUBITEM FileSub[] = {{DID_FILE_DIALOG, 256}};
const HELPSUBTABLE Subtables[] = {{402, FileSub, 1}};
// Both the extended panel here and the subtable's single entry give 256, so PmShowHelp arrives at
// panel 256 whichever of the two it ends up using.
const HELPITEM HelpItems[] = {{DID_FILE_DIALOG, 402, 256}};
const HELPTABLERESOURCE HelpTable = {400, HelpItems, 1, Subtables, 1};
const HELPTABLERESOURCE* const HelpTables[] = {&HelpTable};

const DIALOGITEM OwnerItems[] = {
    {1, WC_BUTTON, "OK", 5, 5, 40, 14, BS_PUSHBUTTON | BS_DEFAULT | WS_TABSTOP | WS_VISIBLE}};
const DIALOGRESOURCE OwnerDialog = {300, "Owner", FCF_TITLEBAR, FS_DLGBORDER, 0,
                                    0,   100,     40,           OwnerItems,   1};
const DIALOGRESOURCE* const Dialogs[] = {&OwnerDialog};

// The record has no initial value of its own, so a test reads it only after assigning the result
// of ShowFileDialog.
struct Outcome {
  HWND ran = 0;
  FILEDLG record;
};

// The specification, with its terminating null, has to fit szFullFile.
Outcome ShowFileDialog(HWND owner, const std::string& spec) {
  Outcome outcome;
  // Clearing the record leaves null pointers and zeros in the fields that are not set below.
  std::memset(&outcome.record, 0, sizeof outcome.record);
  outcome.record.cbSize = sizeof outcome.record;
  outcome.record.fl = FDS_OPEN_DIALOG | FDS_HELPBUTTON | FDS_CENTER;
  outcome.record.pszTitle = const_cast<PSZ>("Available Local Software Updates");
  std::strcpy(outcome.record.szFullFile, spec.c_str());
  outcome.ran = WinFileDlg(HWND_DESKTOP, owner, &outcome.record);
  return outcome;
}

}  // namespace

// Stands outside the unnamed namespace because the platform code reads it by this name, as
// FindHelpTable does for the help tables.
const PROGRAMRESOURCES ProgramResources = {nullptr, 0, Dialogs, 1, HelpTables, 1, nullptr, 0};

TEST(FileDialog, ReturnsTheChosenFullNameOrNone) {
  DialogDriver driver;
  TempDir dir;
  // The upper-case name has to match "*.lst" while readme.txt has to be filtered out, so the two
  // files test both sides of the pattern.
  WriteFile(dir / "BUNDLE.LST", "*\n");
  WriteFile(dir / "readme.txt", "x\n");
  struct Case {
    bool choose;
    LONG result;
  } cases[] = {{true, DID_OK}, {false, DID_CANCEL}};
  for (const Case& c : cases) {
    Outcome outcome;
    driver.Run(
        [&] {
          outcome = ShowFileDialog(HWND_DESKTOP, dir.path() + "/*.lst");
          return 0L;
        },
        [&] {
          ASSERT_TRUE(driver.WaitForFileDialog());
          EXPECT_EQ(driver.FileDialogTitle(), "Available Local Software Updates");
          // The pattern matches without regard to case, and only it.
          EXPECT_TRUE(driver.WaitUntil([&] {
            return driver.FileDialogNames() == std::vector<std::string>{"BUNDLE.LST"};
          })) << testing::PrintToString(driver.FileDialogNames());
          if (c.choose)
            driver.ChooseFile(dir / "BUNDLE.LST");
          else
            driver.CancelFileDialog();
        });
    // A cancelled dialog has still run, so the handle is non-zero in both cases and only lReturn
    // tells them apart.
    EXPECT_NE(outcome.ran, 0u);
    EXPECT_EQ(outcome.record.lReturn, c.result);
    if (c.choose) {
      EXPECT_EQ(std::string(outcome.record.szFullFile), dir / "BUNDLE.LST");
    }
  }
}

TEST(FileDialog, HelpButtonAsksTheOwnersHelpForWindow256) {
  DialogDriver driver;
  TempDir dir;
  WriteFile(dir / "FILES.HLP", ".panel 256 Choosing a file\nPick one.\n");
  HELPINIT init = {};
  init.cb = sizeof init;
  init.phtHelpTable = PMHELPTABLE(400);
  init.pszHelpWindowTitle = const_cast<PSZ>("Help for Files");
  std::string helpFile = dir / "FILES.HLP";
  // The name holds a directory, so LocateHelpFile takes it as it stands and does not search.
  init.pszHelpLibraryName = helpFile.data();
  HWND help = WinCreateHelpInstance(0, &init);
  ASSERT_NE(help, 0u);
  HWND owner = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, WinDefDlgProc, 0, 300, nullptr);
  WinShowWindow(owner, TRUE);
  // The association has to exist before the file dialog opens: the help request starts at that
  // dialog and reaches the instance through its owner.
  WinAssociateHelpInstance(help, owner);
  driver.Run(
      [&] {
        ShowFileDialog(owner, dir.path() + "/*");
        return 0L;
      },
      [&] {
        ASSERT_TRUE(driver.WaitForFileDialog());
        driver.PressFileDialogHelp();
        ASSERT_TRUE(driver.WaitForHelp());
        EXPECT_EQ(driver.HelpPanel(), 256u);
        EXPECT_EQ(driver.HelpTitle(), "Help for Files");
        driver.CancelFileDialog();
      });
  // This also deletes the help window, which cancelling the file dialog did not close.
  WinDestroyHelpInstance(help);
  WinDestroyWindow(owner);
}
