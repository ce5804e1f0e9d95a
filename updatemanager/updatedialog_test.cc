// The Software Update dialog as a user meets it: offscreen, driven through
// Qt input events, started by the program's entry function (or, where the
// test sets the program-wide values itself, by WinDlgBox), running updates
// through a recording setup program or the real codepush, and, on the road
// of one request, fetching the bundled example update from a real FTP server
// on 127.0.0.1.
#include "updatemanager/updatedialog.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "internet/internetdialog.h"
#include "testing/dialogdriver.h"
#include "testing/ftpserver.h"
#include "testing/testsupport.h"
#include "updatemanager/startup.h"
#include "updatemanager/workingdirectory.h"

using testing_support::ScopedCwd;
using testing_support::ScopedEnv;

using dialogdriver::DialogDriver;
using dialogdriver::MessageBoxInfo;
using testing_support::BuildPath;
using testing_support::Exists;
using testing_support::FtpServer;
using testing_support::ListDir;
using testing_support::MakeDirs;
using testing_support::ReadFile;
using testing_support::RunResult;
using testing_support::SourcePath;
using testing_support::TempDir;
using testing_support::WriteFile;

// Thread creation can be refused for one test: platform_dos is linked into
// this program, and the link wraps its pthread_create.
static std::atomic<bool> RefuseThreads{false};
extern "C" int __real_pthread_create(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
extern "C" int __wrap_pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                                     void* (*start)(void*), void* argument) {
  if (RefuseThreads) return EAGAIN;
  return __real_pthread_create(thread, attributes, start, argument);
}

namespace {

void Link(const std::string& from, const std::string& to) {
  std::filesystem::create_symlink(from, to);
}

// The controls the enabling rules switch, in this order.
const ULONG kRuled[] = {IDC_SOURCEGROUP,   IDC_LOCAL,           IDC_INTERNET,
                        IDC_LOCATIONGROUP, IDC_LOCATION,        IDC_FIND,
                        IDC_BACKUP,        IDC_CODESERVERGROUP, IDC_CODESERVER};
// Expected states of kRuled after each action's rule, FTP service present.
const std::map<ULONG, std::vector<bool>> kRules = {
    {IDC_APPLYWORKSTATION, {true, true, true, true, true, true, true, false, false}},
    {IDC_APPLYCODESERVER, {true, true, true, true, true, true, false, true, true}},
    {IDC_RESTORE, {false, false, false, false, false, false, false, false, false}},
    {IDC_DELETE, {false, false, false, false, false, false, false, false, false}},
};

const ULONG kActions[] = {IDC_APPLYCODESERVER, IDC_APPLYWORKSTATION, IDC_RESTORE, IDC_DELETE};

class UpdateDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("REMOTE_INSTALL_STATE");
    unsetenv("LIBPATH");
    unsetenv("DPATH");
    MakeDirs(programs);
    MakeDirs(work);
    MakeDirs(records);
    MakePackage(package);
    savedPath = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", programs.c_str(), 1);
    setenv("RECORD_DIR", records.c_str(), 1);
    inside = new ScopedCwd(work);
    WriteFile(work + "/vx2karv.log", "");  // found in the current directory first
  }
  void TearDown() override {
    delete inside;
    setenv("PATH", savedPath.c_str(), 1);
    for (const char* name : {"RECORD_DIR", "RECORD_STATUS", "RECORD_WAIT", "UpdateRepositoryHost"})
      unsetenv(name);
    RemoveAfterInstall = true;
    HelpFileName.clear();
  }

  static void MakePackage(const std::string& directory) {
    MakeDirs(directory);
    WriteFile(directory + "/BUNDLE.LST", "* VX2 4.1 ENU KARV042\n");
  }
  static void MakeCodeServer(const std::string& directory) {
    MakeDirs(directory);
    WriteFile(directory + "/b01.zip", "zip");
    WriteFile(directory + "/cpyright.dat", "(C)");
  }

  // The programs a run may start: the recording setup program as vxsetup,
  // and the real codepush with its zip tools.
  void InstallSetupRecorder() { Link(BuildPath("tests/recordsetup"), programs + "/vxsetup"); }
  void InstallCodepush() {
    for (const char* program : {"codepush", "pkzip2", "pkunzip2"})
      Link(BuildPath(std::string("bin/") + program), programs + "/" + program);
  }

  // The entry function with these arguments, as a user starts vxfix.
  long RunProgram(const std::vector<std::string>& arguments,
                  const std::function<void(HWND)>& script) {
    std::vector<std::string> words = {BuildPath("bin/vxfix")};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    return driver.Run(
        [&] { return static_cast<long>(VxfixMain(static_cast<int>(words.size()), argv.data())); },
        [&] {
          HWND dialog = driver.WaitForDialog(IDD_UPDATE);
          ASSERT_NE(dialog, 0u);
          script(dialog);
        },
        60000);
  }

  // The dialog alone, with a request and program-wide values of the test's.
  void RunDialog(UpdateRequest& request, const std::function<void(HWND)>& script) {
    if (HelpFileName.empty()) HelpFileName = "VXFIX.HLP";
    driver.RunDialog(
        UpdateDlgProc, IDD_UPDATE, &request,
        [&] {
          HWND dialog = driver.WaitForDialog(IDD_UPDATE);
          ASSERT_NE(dialog, 0u);
          script(dialog);
        },
        60000);
  }

  void CloseDialog(HWND dialog) {
    driver.Close(dialog);
    EXPECT_TRUE(driver.WaitForDialogGone(dialog));
  }

  // The action chosen, and the enabling rule's states of the other controls.
  void ExpectRule(HWND dialog, ULONG action, bool internetAvailable = true) {
    SCOPED_TRACE(action);
    for (ULONG id : kActions) EXPECT_EQ(driver.Checked(dialog, id), id == action) << id;
    std::vector<bool> expected = kRules.at(action);
    expected[2] = expected[2] && internetAvailable;
    for (size_t i = 0; i < expected.size(); ++i)
      EXPECT_EQ(driver.Enabled(dialog, kRuled[i]), expected[i]) << kRuled[i];
  }

  void Retype(HWND dialog, ULONG id, const std::string& text) {
    driver.ClearText(dialog, id);
    driver.Type(dialog, id, text);
  }

  bool OkEnabled(HWND dialog) { return driver.Enabled(dialog, IDC_OK); }

  bool WaitForOk(HWND dialog) {
    return driver.WaitUntil([&] { return driver.Enabled(dialog, IDC_OK); }, 20000);
  }

  TempDir dir;
  std::string programs = dir / "programs";
  std::string work = dir / "work";
  std::string records = dir / "records";
  std::string package = dir / "package";
  std::string savedPath;
  ScopedCwd* inside = nullptr;
  DialogDriver driver;
};

TEST_F(UpdateDialogTest, LooksLikeItsTemplate) {
  long result = RunProgram({}, [&](HWND dialog) {
    EXPECT_EQ(driver.Title(dialog), "Software Update");
    EXPECT_EQ(driver.FrameButtons(dialog), "title close minimize");
    EXPECT_TRUE(driver.HasIcon(dialog));
    struct Label {
      ULONG id;
      const char* text;
    } labels[] = {
        {IDC_ACTIONGROUP, "Software update action"},
        {IDC_APPLYCODESERVER, "~Apply to Code Server"},
        {IDC_APPLYWORKSTATION, "A~pply to Workstation"},
        {IDC_BACKUP, "~Create backup"},
        {IDC_RESTORE, "~Restore backup"},
        {IDC_DELETE, "~Delete backup"},
        {IDC_SOURCEGROUP, "Software update source"},
        {IDC_LOCAL, "~Local"},
        {IDC_INTERNET, "~Internet"},
        {IDC_LOCATIONGROUP, "~Software update location"},
        {IDC_LOCATION, ""},
        {IDC_FIND, "~Find..."},
        {IDC_CODESERVERGROUP, "~Code Server location"},
        {IDC_CODESERVER, ""},
        {IDC_OK, "~OK"},
        {IDC_HELP, "Help"},
    };
    std::vector<dialogdriver::ControlInfo> controls = driver.Controls(dialog);
    ASSERT_EQ(controls.size(), sizeof labels / sizeof labels[0]);
    for (size_t i = 0; i < controls.size(); ++i) {
      SCOPED_TRACE(labels[i].text);
      EXPECT_EQ(controls[i].id, labels[i].id);
      EXPECT_EQ(controls[i].text, labels[i].text);
      EXPECT_TRUE(controls[i].visible);
      EXPECT_LE(controls[i].textWidth, controls[i].cx);
    }
    // Centred on the desktop.
    SWP desktop, position = driver.Position(dialog);
    WinQueryWindowPos(HWND_DESKTOP, &desktop);
    EXPECT_NEAR(position.x, desktop.cx / 2 - position.cx / 2, 2);
    EXPECT_NEAR(position.y, desktop.cy / 2 - position.cy / 2, 2);
    CloseDialog(dialog);
  });
  EXPECT_EQ(result, 0);
}

// What the dialog shows first, by command line: the chosen action with its
// enabling rule, the location, Create backup, the focus, and OK.
// No title or text is hidden under another control and nothing crosses
// its group's frame, at the default font and at 16 points (the test runs
// at several display scales too).
TEST_F(UpdateDialogTest, KeepsItsLayoutAtAnyFont) {
  for (int points : {0, 16}) {
    SCOPED_TRACE(points);
    driver.SetFontPoints(points);
    RunProgram({}, [&](HWND dialog) {
      EXPECT_EQ(driver.LayoutFaults(dialog), std::vector<std::string>());
    });
  }
  driver.SetFontPoints(0);
}

// In a light and in a dark palette, the lines that mark an unchecked radio
// button, a disabled check box and an entry field stand at least 3:1
// against the dialog's background.  The pictures stay in the build tree's
// artifacts/ for a look.
TEST_F(UpdateDialogTest, StaysReadableInLightAndDarkPalettes) {
  std::filesystem::create_directories(BuildPath("artifacts"));
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    driver.SetDarkPalette(dark);
    RunProgram({}, [&](HWND dialog) {
      ASSERT_FALSE(driver.Checked(dialog, IDC_APPLYWORKSTATION));
      ASSERT_FALSE(driver.Enabled(dialog, IDC_BACKUP));
      for (ULONG id : {ULONG(IDC_APPLYWORKSTATION), ULONG(IDC_BACKUP), ULONG(IDC_CODESERVER)})
        EXPECT_GE(driver.EdgeContrast(dialog, id), 3.0) << id;
      EXPECT_TRUE(driver.Screenshot(
          dialog, BuildPath(std::string("artifacts/vxfix-") + (dark ? "dark" : "light") + ".png")));
    });
  }
  driver.SetDarkPalette(false);
}

TEST_F(UpdateDialogTest, StartsWithTheCommandLinesChoices) {
  struct Case {
    std::vector<std::string> args;
    ULONG action;
    std::string location;
    bool backup;
    bool focusOnOk;
    bool ok;
  } cases[] = {
      {{}, IDC_APPLYCODESERVER, "", false, false, false},
      {{"/A", package}, IDC_APPLYWORKSTATION, package, false, true, true},
      {{"/A", package, "/B"}, IDC_APPLYWORKSTATION, package, true, true, true},
      {{"/A", dir / "missing"}, IDC_APPLYWORKSTATION, dir / "missing", false, false, false},
      {{"/U"}, IDC_RESTORE, "", false, true, true},
      {{"-d"}, IDC_DELETE, "", false, true, true},
      {{"/A", package, "/D"}, IDC_APPLYCODESERVER, package, false, false, false},
      {{"/A", package, "/X", "extra"}, IDC_APPLYWORKSTATION, package, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    long result = RunProgram(c.args, [&](HWND dialog) {
      ASSERT_TRUE(driver.WaitUntil([&] { return driver.Checked(dialog, c.action); }));
      driver.WaitUntil([&] { return OkEnabled(dialog) == c.ok; });
      ExpectRule(dialog, c.action);
      EXPECT_TRUE(driver.Checked(dialog, IDC_LOCAL));
      EXPECT_FALSE(driver.Checked(dialog, IDC_INTERNET));
      EXPECT_EQ(driver.Text(dialog, IDC_LOCATION), c.location);
      EXPECT_EQ(driver.Checked(dialog, IDC_BACKUP), c.backup);
      EXPECT_EQ(OkEnabled(dialog), c.ok);
      if (c.focusOnOk) {
        EXPECT_EQ(driver.FocusId(dialog), static_cast<ULONG>(IDC_OK));
      } else {
        EXPECT_NE(driver.FocusId(dialog), static_cast<ULONG>(IDC_OK));
      }
      CloseDialog(dialog);
    });
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(Exists(records + "/args"));
  }
}

// Each action's rule, in any order, with the FTP service present and
// without it (then the Internet source is never available).
TEST_F(UpdateDialogTest, EnablingRulesOfTheActions) {
  TempDir noModules;
  // Unavailable first: once loaded, the module stays for the program's life.
  for (bool available : {false, true}) {
    SCOPED_TRACE(available);
    ScopedEnv libpath("LIBPATH", available ? nullptr : noModules.path().c_str());
    RunProgram({}, [&](HWND dialog) {
      ASSERT_TRUE(driver.WaitUntil([&] { return driver.Checked(dialog, IDC_APPLYCODESERVER); }));
      ExpectRule(dialog, IDC_APPLYCODESERVER, available);
      for (ULONG action : {IDC_APPLYWORKSTATION, IDC_RESTORE, IDC_APPLYCODESERVER, IDC_DELETE,
                           IDC_APPLYWORKSTATION}) {
        driver.Click(dialog, action);
        ExpectRule(dialog, action, available);
        EXPECT_EQ(OkEnabled(dialog), action == IDC_RESTORE || action == IDC_DELETE);
      }
      CloseDialog(dialog);
    });
  }
}

// OK for an apply: an existing location and, for a Code Server, a directory
// that holds B01.ZIP and CPYRIGHT.DAT (in any letter case) as files.
TEST_F(UpdateDialogTest, OkNeedsAnExistingLocationAndACodeServer) {
  MakeCodeServer(work + "/cs");
  const std::string deepCodeServer = work + "/srv/products/vx2/codeservers/main";
  MakeCodeServer(deepCodeServer);
  MakeDirs(work + "/nocopy");
  WriteFile(work + "/nocopy/B01.ZIP", "zip");
  MakeDirs(work + "/zipdir/B01.ZIP");
  WriteFile(work + "/zipdir/CPYRIGHT.DAT", "(C)");
  // Existing directories whose names hold a control character: such a name
  // would reach the response file, the log or codepush's command line.
  MakeDirs(work + "/tab\there");
  MakeCodeServer(work + "/cs\tx");
  struct Case {
    ULONG action;
    std::string location;
    std::string codeServer;
    bool ok;
  } cases[] = {
      {IDC_APPLYCODESERVER, "", "cs", false},
      {IDC_APPLYCODESERVER, "nosuch", "cs", false},
      {IDC_APPLYCODESERVER, package, "", false},
      {IDC_APPLYCODESERVER, package, "nocopy", false},
      {IDC_APPLYCODESERVER, package, "zipdir", false},
      {IDC_APPLYCODESERVER, package, "nosuch", false},
      {IDC_APPLYCODESERVER, package, "cs", true},
      {IDC_APPLYCODESERVER, package + "/BUNDLE.LST", "cs", true},
      {IDC_APPLYWORKSTATION, package, "", true},
      {IDC_APPLYWORKSTATION, "nosuch", "", false},
      {IDC_APPLYWORKSTATION, "tab\there", "", false},
      {IDC_APPLYCODESERVER, package, "cs\tx", false},
  };
  RunProgram({}, [&](HWND dialog) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.location + " | " + c.codeServer);
      driver.Click(dialog, IDC_APPLYCODESERVER);
      Retype(dialog, IDC_CODESERVER, c.codeServer);
      driver.Click(dialog, c.action);
      Retype(dialog, IDC_LOCATION, c.location);
      EXPECT_EQ(OkEnabled(dialog), c.ok);
    }
    // The Code Server field takes a whole path, not just 32 characters.
    driver.Click(dialog, IDC_APPLYCODESERVER);
    Retype(dialog, IDC_LOCATION, package);
    Retype(dialog, IDC_CODESERVER, deepCodeServer);
    EXPECT_EQ(driver.Text(dialog, IDC_CODESERVER), deepCodeServer);
    EXPECT_TRUE(OkEnabled(dialog));
    Retype(dialog, IDC_CODESERVER, std::string(300, 'x'));
    EXPECT_EQ(driver.Text(dialog, IDC_CODESERVER), std::string(260, 'x'));
    CloseDialog(dialog);
  });
}

TEST(PackageLocation, IsTheDirectoryOfThePickedFile) {
  struct Case {
    const char* file;
    size_t size;
    const char* location;
  } cases[] = {
      {"/fixes/vx401/BUNDLE.LST", 260, "/fixes/vx401"},
      {"/BUNDLE.LST", 260, "/"},
      {"BUNDLE.LST", 260, ""},
      {"/fixes/vx401/BUNDLE.LST", 12, ""},
      {"/fixes/vx401/BUNDLE.LST", 13, "/fixes/vx401"},
  };
  for (const Case& c : cases) {
    char location[260] = "unchanged";
    PackageLocation(c.file, location, c.size);
    EXPECT_STREQ(location, c.location) << c.file << " " << c.size;
  }
}

// Find... with the Local source: the file dialog lists the package files;
// the picked file's directory becomes the location; Cancel changes nothing.
TEST_F(UpdateDialogTest, FindPicksAPackagesDirectory) {
  MakePackage(work + "/other");
  RunProgram({"/A", package}, [&](HWND dialog) {
    ASSERT_TRUE(WaitForOk(dialog));
    driver.Click(dialog, IDC_FIND);
    ASSERT_TRUE(driver.WaitForFileDialog());
    EXPECT_EQ(driver.FileDialogTitle(), "Available Local Software Updates");
    driver.CancelFileDialog();
    EXPECT_EQ(driver.Text(dialog, IDC_LOCATION), package);
    EXPECT_TRUE(OkEnabled(dialog));

    Retype(dialog, IDC_LOCATION, "nosuch");
    EXPECT_FALSE(OkEnabled(dialog));
    driver.Click(dialog, IDC_FIND);
    ASSERT_TRUE(driver.WaitForFileDialog());
    driver.ChooseFile(work + "/other/BUNDLE.LST");
    ASSERT_TRUE(driver.WaitUntil([&] { return driver.Text(dialog, IDC_LOCATION) != "nosuch"; }));
    EXPECT_EQ(driver.Text(dialog, IDC_LOCATION), work + "/other");
    EXPECT_TRUE(OkEnabled(dialog));
    CloseDialog(dialog);
  });
}

// A workstation run through the setup program: the response file and
// parameters it is given, the dialog disabled meanwhile and not closed,
// and the fields emptied only on result 0, with no message either way: a
// failure keeps them, and its record in the log says why.  The exit status
// is the last run's result.
TEST_F(UpdateDialogTest, WorkstationRunsEmptyTheFieldsOnlyOnSuccess) {
  InstallSetupRecorder();
  std::string release = dir / "release";
  for (int status : {0, 8}) {
    SCOPED_TRACE(status);
    size_t boxesBefore = driver.MessageBoxesShown().size();
    std::filesystem::remove(records + "/args");
    std::filesystem::remove(release);
    ScopedEnv code("RECORD_STATUS", std::to_string(status).c_str());
    ScopedEnv wait("RECORD_WAIT", release.c_str());
    long result = RunProgram({"/A", "../package", "/B", "/X"}, [&](HWND dialog) {
      ASSERT_TRUE(WaitForOk(dialog));
      driver.Click(dialog, IDC_OK);
      ASSERT_TRUE(driver.WaitUntil([&] { return Exists(records + "/args"); }, 20000));
      EXPECT_FALSE(OkEnabled(dialog));
      EXPECT_FALSE(driver.Enabled(dialog, IDC_LOCATION));
      driver.Close(dialog);  // refused while the run lasts
      EXPECT_TRUE(driver.DialogVisible(dialog));
      WriteFile(release, "");
      ASSERT_TRUE(driver.WaitUntil([&] { return driver.Enabled(dialog, IDC_LOCATION); }, 20000));
      if (status == 0) {
        EXPECT_EQ(driver.Text(dialog, IDC_LOCATION), "");
        EXPECT_FALSE(OkEnabled(dialog));  // an apply needs a location again
      } else {
        EXPECT_EQ(driver.Text(dialog, IDC_LOCATION), "../package");
        EXPECT_TRUE(OkEnabled(dialog));
      }
      ASSERT_TRUE(driver.WaitForWorkersToEnd());
      EXPECT_FALSE(driver.MessageBoxShowing());
      CloseDialog(dialog);
    });
    EXPECT_EQ(driver.MessageBoxesShown().size(), boxesBefore);
    EXPECT_EQ(result, status);
    EXPECT_EQ(ReadFile(records + "/args"), "/R\nVXFIX.RSP\n/X\n");
    EXPECT_EQ(ReadFile(records + "/rsp"),
              "* Response file created by VXFIX\nVXUPDATETYPE = 20\nBACKUP = 1\nVXSOURCE = " +
                  package + "\n");
    EXPECT_FALSE(Exists(work + "/VXFIX.RSP"));
  }
}

// Restore and delete need no location: OK stays enabled after a run that
// emptied the fields, so the other one can follow at once.
TEST_F(UpdateDialogTest, RestoreThenDeleteBackToBack) {
  InstallSetupRecorder();
  UpdateRequest request;
  request.SetupParameters = "/R VXFIX.RSP";
  request.Flags = REQ_RESTORE;
  request.LogPath = work + "/vx2karv.log";
  RunDialog(request, [&](HWND dialog) {
    ASSERT_TRUE(WaitForOk(dialog));
    for (ULONG action : {IDC_RESTORE, IDC_DELETE}) {
      std::filesystem::remove(records + "/args");
      driver.Click(dialog, action);
      driver.Click(dialog, IDC_OK);
      ASSERT_TRUE(driver.WaitUntil([&] { return Exists(records + "/args"); }, 20000));
      ASSERT_TRUE(WaitForOk(dialog));
      EXPECT_EQ(ReadFile(records + "/rsp"),
                std::string("* Response file created by VXFIX\nVXUPDATETYPE = ") +
                    (action == IDC_RESTORE ? "21" : "22") + "\nBACKUP = 0\nVXSOURCE = \n");
    }
    CloseDialog(dialog);
  });
  EXPECT_EQ(request.Flags, static_cast<ULONG>(REQ_DELETE));
  EXPECT_EQ(request.Result, 0);
}

// A child that cannot be started, and a run thread that cannot be created:
// a warning names the program and the code, and the dialog is usable again.
// Create backup, kept checked while the Code Server action disables it,
// goes into the request.
TEST_F(UpdateDialogTest, StartFailuresAreShownWithTheirCodes) {
  MakeCodeServer(work + "/cs");
  struct Case {
    const char* what;
    bool codeServer;
    bool refuseThread;
    const char* text;
  } cases[] = {
      {"no setup program", false, false, "VXSETUP could not be started (return code 2)."},
      {"no codepush", true, false,
       "The Code Server update utility could not be started (return code 2)."},
      {"no thread", false, true, "VXSETUP could not be started (return code 8)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UpdateRequest request;
    request.SetupParameters = "/R VXFIX.RSP";
    request.Flags = REQ_APPLY | REQ_BACKUP;
    request.Source = package;
    RunDialog(request, [&](HWND dialog) {
      ASSERT_TRUE(WaitForOk(dialog));
      EXPECT_TRUE(driver.Checked(dialog, IDC_BACKUP));
      if (c.codeServer) {
        driver.Click(dialog, IDC_APPLYCODESERVER);
        EXPECT_FALSE(driver.Enabled(dialog, IDC_BACKUP));
        EXPECT_TRUE(driver.Checked(dialog, IDC_BACKUP));
        driver.Type(dialog, IDC_CODESERVER, "cs");
        ASSERT_TRUE(OkEnabled(dialog));
      }
      RefuseThreads = c.refuseThread;
      driver.Click(dialog, IDC_OK);
      MessageBoxInfo box = driver.WaitForMessageBox(20000);
      RefuseThreads = false;
      EXPECT_EQ(box.text, c.text);
      EXPECT_EQ(box.title, "Software Update");
      EXPECT_EQ(box.icon, "warning");
      EXPECT_EQ(box.buttons, std::vector<std::string>{"OK"});
      driver.PressMessageBoxButton("OK");
      EXPECT_TRUE(OkEnabled(dialog));
      EXPECT_TRUE(driver.Enabled(dialog, IDC_LOCATION));
      EXPECT_EQ(driver.Text(dialog, IDC_LOCATION), package);
      CloseDialog(dialog);
    });
    ULONG flags = REQ_APPLY | REQ_BACKUP | (c.codeServer ? REQ_CODESERVER : 0);
    EXPECT_EQ(request.Flags, flags);
    EXPECT_EQ(request.Source, std::optional<std::string>(package));
    EXPECT_EQ(request.Result, 0);
  }
}

// A Code Server run that codepush refuses (the Code Server has no system
// level file): the message names the update log, and the fields keep their
// text for another try.
TEST_F(UpdateDialogTest, FailedCodeServerRunNamesTheLog) {
  InstallCodepush();
  MakeCodeServer(work + "/cs");
  RunProgram({}, [&](HWND dialog) {
    driver.Type(dialog, IDC_LOCATION, package);
    driver.Type(dialog, IDC_CODESERVER, "cs");
    ASSERT_TRUE(OkEnabled(dialog));
    driver.Click(dialog, IDC_OK);
    MessageBoxInfo box = driver.WaitForMessageBox(30000);
    EXPECT_EQ(box.text, std::string("Your Code Server update has failed.  See ") + work +
                            "/vx2karv.log" + " for more information.");
    EXPECT_EQ(box.icon, "information");
    driver.PressMessageBoxButton("OK");
    EXPECT_EQ(driver.Text(dialog, IDC_LOCATION), package);
    EXPECT_EQ(driver.Text(dialog, IDC_CODESERVER), "cs");
    EXPECT_TRUE(OkEnabled(dialog));
    CloseDialog(dialog);
  });
  EXPECT_NE(ReadFile(work + "/vx2karv.log"), "");
}

// A record that cannot be written (a log where this user may not write)
// never stands in for the run's outcome: a failed run says that it failed
// and why, in the one box that also says the record is lost; a run that
// did its work shows its own outcome first, then the lost record.
TEST_F(UpdateDialogTest, ALostRecordNeverHidesTheRunsOutcome) {
  InstallSetupRecorder();
  InstallCodepush();
  MakeCodeServer(work + "/cs");
  WriteFile(dir / "file", "");
  const std::string lost = dir / "file/vx2karv.log";  // below a plain file: never written
  const std::string notAdded =
      "The record of this run could not be added to the update log " + lost;
  struct Case {
    const char* what;
    bool codeServer;
    const char* status;              // the setup program's
    std::vector<std::string> boxes;  // texts, in the order shown
    std::vector<std::string> icons;
  } cases[] = {
      {"failed apply",
       false,
       "8",
       {"Your update has failed: the setup program could not carry out the request.  " + notAdded +
        "."},
       {"warning"}},
      {"applied", false, "0", {notAdded + "."}, {"warning"}},
      // codepush refuses a Code Server without its system level file.
      {"failed Code Server run", true, "0", {"Your update has failed: "}, {"warning"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    size_t boxesBefore = driver.MessageBoxesShown().size();
    ScopedEnv status("RECORD_STATUS", c.status);
    UpdateRequest request;
    request.SetupParameters = "/R VXFIX.RSP";
    request.Flags = REQ_APPLY;
    request.Source = package;
    request.LogPath = lost;
    RunDialog(request, [&](HWND dialog) {
      ASSERT_TRUE(WaitForOk(dialog));
      if (c.codeServer) {
        driver.Click(dialog, IDC_APPLYCODESERVER);
        driver.Type(dialog, IDC_CODESERVER, "cs");
        ASSERT_TRUE(OkEnabled(dialog));
      }
      driver.Click(dialog, IDC_OK);
      for (size_t i = 0; i < c.boxes.size(); ++i) {
        MessageBoxInfo box = driver.WaitForMessageBox(30000);
        ASSERT_TRUE(box.shown) << i;
        if (c.codeServer) {
          // codepush's own cause, then the lost record.
          EXPECT_EQ(box.text.rfind(c.boxes[i], 0), 0u) << box.text;
          EXPECT_NE(box.text.find(".  " + notAdded + "."), std::string::npos) << box.text;
        } else {
          EXPECT_EQ(box.text, c.boxes[i]);
        }
        EXPECT_EQ(box.icon, c.icons[i]);
        driver.PressMessageBoxButton("OK");
      }
      CloseDialog(dialog);
    });
    EXPECT_EQ(driver.MessageBoxesShown().size() - boxesBefore, c.boxes.size());
    EXPECT_TRUE(request.LogFailed);
  }
}

TEST_F(UpdateDialogTest, EscapeDoesNothingAndMinimizedTheWindowListRestores) {
  RunProgram({}, [&](HWND dialog) {
    driver.Key(dialog, dialogdriver::KEY_ESCAPE);  // returns once what it caused is handled
    EXPECT_TRUE(driver.DialogVisible(dialog));
    driver.Minimize(dialog);
    ASSERT_TRUE(driver.WaitUntil([&] { return !driver.DialogVisible(dialog); }));
    EXPECT_FALSE(driver.Visible(dialog, IDC_OK));
    driver.SwitchTo(dialog);
    ASSERT_TRUE(driver.WaitUntil([&] { return driver.DialogVisible(dialog); }));
    EXPECT_TRUE(driver.Visible(dialog, IDC_OK));
    CloseDialog(dialog);
  });
}

// When the dialog goes, the working directory goes with it if the user
// asked for that: its plain files are deleted, and the directory is
// removed when nothing else is left in it.
TEST_F(UpdateDialogTest, ClosingRemovesTheWorkingDirectory) {
  struct Case {
    const char* what;
    bool remove;
    bool subdirectory;
    bool isCurrent;
    std::vector<std::string> left;  // empty: the directory is gone
  } cases[] = {
      {"plain files", true, false, false, {}},
      {"a subdirectory", true, true, false, {"sub"}},
      {"not asked for", false, false, false, {"B01.ZIP", "BUNDLE.LST"}},
      {"the current directory", true, false, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string update = dir / "update";
    MakeDirs(update);
    WriteFile(update + "/B01.ZIP", "zip");
    WriteFile(update + "/BUNDLE.LST", "* VX2 4.1 ENU KARV042\n");
    if (c.subdirectory) MakeDirs(update + "/sub");
    std::strcpy(WorkingDirectory, update.c_str());
    RemoveAfterInstall = c.remove;
    UpdateRequest request;
    {
      std::unique_ptr<ScopedCwd> into(c.isCurrent ? new ScopedCwd(update) : nullptr);
      RunDialog(request, [&](HWND dialog) { CloseDialog(dialog); });
    }
    if (c.isCurrent) {
      EXPECT_TRUE(ListDir(update).empty());  // emptied; it cannot go while current
    } else if (c.left.empty()) {
      EXPECT_FALSE(Exists(update));
    } else {
      EXPECT_EQ(ListDir(update), c.left);
    }
    std::filesystem::remove_all(update);
  }
  // A working directory that does not exist is no error.
  std::strcpy(WorkingDirectory, (dir / "nosuch").c_str());
  RemoveAfterInstall = true;
  UpdateRequest request;
  RunDialog(request, [&](HWND dialog) { CloseDialog(dialog); });
  EXPECT_FALSE(Exists(dir / "nosuch"));
}

// Help: F1 and the Help button show the panel of the focused control;
// without the help file a warning names it and Help is unavailable.
TEST_F(UpdateDialogTest, HelpForTheFocusedControlOrAWarning) {
  RunProgram({}, [&](HWND dialog) {
    driver.KeyTo(dialog, IDC_LOCATION, dialogdriver::KEY_F1);
    ASSERT_TRUE(driver.WaitForHelp());
    EXPECT_EQ(driver.HelpTitle(), "Help for Software Update");
    EXPECT_EQ(driver.HelpPanel(), static_cast<ULONG>(IDC_LOCATION));
    EXPECT_NE(driver.HelpText().find("Software update location"), std::string::npos);
    driver.CloseHelp();
    driver.Click(dialog, IDC_APPLYWORKSTATION);
    driver.Click(dialog, IDC_HELP);
    ASSERT_TRUE(driver.WaitForHelp());
    EXPECT_EQ(driver.HelpPanel(), static_cast<ULONG>(IDC_APPLYWORKSTATION));
    driver.CloseHelp();
    CloseDialog(dialog);
  });

  // The warning comes while the dialog starts, before it shows.
  HelpFileName = "NOSUCH.HLP";
  UpdateRequest request;
  driver.RunDialog(UpdateDlgProc, IDD_UPDATE, &request, [&] {
    MessageBoxInfo box = driver.WaitForMessageBox();
    EXPECT_EQ(box.text,
              "The help file NOSUCH.HLP could not be found.  Help will not be available.");
    EXPECT_EQ(box.icon, "warning");
    EXPECT_EQ(box.title, "Software Update");
    driver.PressMessageBoxButton("OK");
    HWND dialog = driver.WaitForDialog(IDD_UPDATE);
    ASSERT_NE(dialog, 0u);
    EXPECT_FALSE(driver.Enabled(dialog, IDC_HELP));
    CloseDialog(dialog);
  });
}

TEST(VxfixHelpFile, HasAPanelForEveryHelpId) {
  std::set<ULONG> wanted;
  for (ULONG i = 0; i < UpdateHelpTable.cItems; ++i)
    wanted.insert(UpdateHelpTable.items[i].idExtPanel);
  for (ULONG i = 0; i < UpdateHelpTable.cSubtables; ++i)
    for (ULONG j = 0; j < UpdateHelpTable.subtables[i].cItems; ++j)
      wanted.insert(UpdateHelpTable.subtables[i].items[j].idPanel);
  EXPECT_EQ(wanted, (std::set<ULONG>{100, 111, 112, 121, 122, 130, 141, 142, 143, 144, 145, 200,
                                     256, 511}));
  std::string text = ReadFile(SourcePath("updatemanager/VXFIX.HLP"));
  EXPECT_EQ(ReadFile(BuildPath("share/vxkit/help/VXFIX.HLP")), text);
  std::set<ULONG> panels;
  size_t at = 0;
  while ((at = text.find("\n.panel ", at)) != std::string::npos) {
    at += 8;
    panels.insert(std::strtoul(text.c_str() + at, nullptr, 10));
  }
  EXPECT_EQ(panels, wanted);
}

// The road of one request: vxfix started without arguments, the Internet
// source, Find..., the example repository's "Server v4" version preselected
// and its update listed, the update selected and fetched with Get into the
// working directory, which fills the location; a Code Server directory
// typed, OK enabled only then; codepush updates the example Code Server,
// "Your Code Server has been successfully updated.", and the working
// directory is gone when the dialog closes.
TEST_F(UpdateDialogTest, TheRoadOfOneRequest) {
  InstallCodepush();
  std::string example = dir / "example";
  testing_support::RunOptions withPath;
  withPath.setEnv["PATH"] = savedPath;
  RunResult made = testing_support::Run(SourcePath("examples/make-examples"), {example}, withPath);
  ASSERT_EQ(made.status, 0) << made.err;
  std::string serverRoot = dir / "server";
  std::filesystem::copy(SourcePath("examples/repository"), serverRoot,
                        std::filesystem::copy_options::recursive);
  std::filesystem::copy(example + "/package", serverRoot + "/ps/products/vx2/fixes/v4/vx401",
                        std::filesystem::copy_options::recursive);
  std::filesystem::copy(example + "/codeserver", work + "/codeserver",
                        std::filesystem::copy_options::recursive);
  FtpServer server;
  ASSERT_TRUE(server.Start(serverRoot));
  ScopedEnv host("UpdateRepositoryHost", server.Host().c_str());
  // The example repository's update is fetched unsigned.
  ScopedEnv allowUnsigned("AllowUnsignedUpdates", "yes");
  const char* shots = getenv("VXKIT_SCREENSHOT_DIR");

  std::string update = work + "/update";
  long result = RunProgram({}, [&](HWND dialog) {
    driver.Click(dialog, IDC_INTERNET);
    driver.Click(dialog, IDC_FIND);
    HWND internet = driver.WaitForDialog(IDD_INTERNET);
    ASSERT_NE(internet, 0u);
    ASSERT_TRUE(driver.WaitUntil([&] { return driver.Items(internet, IDC_UPDATES).size() == 1; }));
    // The list is complete only when its worker says so; a choice made
    // before that would be overtaken by the listing's own status.
    ASSERT_TRUE(driver.WaitUntil(
        [&] { return driver.Text(internet, IDC_STATUS) == "Select an update to apply"; }));
    EXPECT_EQ(
        driver.Items(internet, IDC_REPOSITORY),
        (std::vector<std::string>{"Workstation v4 fixes", "Server v4 fixes", "Server v3.0 fixes"}));
    EXPECT_EQ(driver.Selection(internet, IDC_REPOSITORY), 1);
    EXPECT_EQ(driver.Text(internet, IDC_WORKDIR), update);
    driver.ChooseItem(internet, IDC_UPDATES, 0);
    EXPECT_EQ(driver.Text(internet, IDC_STATUS), "Ready to get update");
    if (shots != nullptr) {
      EXPECT_TRUE(driver.Screenshot(internet, std::string(shots) + "/vxfix-internet.png"));
    }
    driver.Click(internet, IDC_GET);
    ASSERT_TRUE(driver.WaitForDialogGone(internet, 30000));

    // The location is filled once the Internet dialog's loop has returned.
    EXPECT_TRUE(driver.WaitUntil([&] { return driver.Text(dialog, IDC_LOCATION) == update; }))
        << driver.Text(dialog, IDC_LOCATION);
    EXPECT_FALSE(OkEnabled(dialog));
    driver.Type(dialog, IDC_CODESERVER, "codeserve");
    EXPECT_FALSE(OkEnabled(dialog));
    driver.Type(dialog, IDC_CODESERVER, "r");
    EXPECT_TRUE(OkEnabled(dialog));
    if (shots != nullptr) {
      EXPECT_TRUE(driver.Screenshot(dialog, std::string(shots) + "/vxfix.png"));
    }
    driver.Click(dialog, IDC_OK);
    MessageBoxInfo box = driver.WaitForMessageBox(60000);
    EXPECT_EQ(box.text, "Your Code Server has been successfully updated.");
    EXPECT_EQ(box.icon, "information");
    EXPECT_EQ(box.title, "Software Update");
    driver.PressMessageBoxButton("OK");
    EXPECT_EQ(driver.Text(dialog, IDC_LOCATION), "");
    EXPECT_EQ(driver.Text(dialog, IDC_CODESERVER), "");
    EXPECT_TRUE(Exists(update));
    CloseDialog(dialog);
  });
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(Exists(update));
  RunResult listed = testing_support::Run("/usr/bin/unzip", {"-Z1", work + "/codeserver/b01.zip"});
  EXPECT_NE(listed.out.find("vxlib/vxfix.dll"), std::string::npos) << listed.out;
  std::string log = ReadFile(work + "/vx2karv.log");
  EXPECT_NE(log.find(" Source: Internet\n Local: " + update +
                     "\n Version: 4.0.1\n KARV: IP21001\n Language: EN_US\n\n"),
            std::string::npos)
      << log;
}

}  // namespace
