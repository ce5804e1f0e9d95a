// The Available Internet Software Updates dialog as a user meets it:
// offscreen, driven through Qt input events, against a real FTP server on
// 127.0.0.1 with the kit's FTP service (and, for failures the real service
// never gives, a stand-in FTPAPI on LIBPATH).  The dialog runs under a
// procedure that passes every message on and notes each status text shown.
#include "internet/internetdialog.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/ftpbinding.h"
#include "internet/resources.h"
#include "internet/trustedrepository.h"
#include "internet/workers.h"
#include "platform/kit/kitlock.h"
#include "platform/pm/resource.h"
#include "testing/dialogdriver.h"
#include "testing/ftpserver.h"
#include "testing/httpserver.h"
#include "testing/testsupport.h"

using testing_support::ScopedCwd;
using testing_support::ScopedEnv;

using dialogdriver::DialogDriver;
using dialogdriver::MessageBoxInfo;
using testing_support::BuildPath;
using testing_support::BytesBelow;
using testing_support::Exists;
using testing_support::FtpServer;
using testing_support::HttpServer;
using testing_support::ListDir;
using testing_support::MakeDirs;
using testing_support::ReadFile;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::WriteFile;

// The program's resources as far as this dialog needs them.
static const STRINGRESOURCE kStrings[] = {INTERNET_DIALOG_STRINGS,
                                          FTP_ERROR_STRINGS(VXFIX_FTP_STRINGS)};
static const DIALOGRESOURCE* const kDialogs[] = {&InternetDialog};
const PROGRAMRESOURCES ProgramResources = {
    kStrings, sizeof kStrings / sizeof kStrings[0], kDialogs, 1, nullptr, 0, nullptr, 0};

namespace {

const char kFixes[] = "ps/products/vx2/fixes/";
const char kFirstStatus[] = "No Software update selected";

// What the dialog showed and did, noted on the window thread.
struct Record {
  std::mutex lock;
  std::vector<std::string> statuses;  // every change of the status line
  int downloadRequests = 0;           // UM_DOWNLOAD handled
  int downloadsDone = 0;              // UM_DOWNLOADDONE handled
  int getCommands = 0;                // WM_COMMAND from Get
  // The updates list and Get right after a version choice was handled.
  int itemsAfterChoice = -1;
  bool getAfterChoice = true;
};
Record* record = nullptr;

std::string WindowText(HWND window) {
  char text[1024];
  WinQueryWindowText(window, sizeof text, text);
  return text;
}

MRESULT RecordingDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  MRESULT result = InternetDlgProc(hwnd, msg, mp1, mp2);
  std::lock_guard<std::mutex> guard(record->lock);
  std::string status = WindowText(WinWindowFromID(hwnd, IDC_STATUS));
  const std::string& last = record->statuses.empty() ? kFirstStatus : record->statuses.back();
  if (!status.empty() && status != last) record->statuses.push_back(status);
  switch (msg) {
    case UM_DOWNLOAD:
      ++record->downloadRequests;
      break;
    case UM_DOWNLOADDONE:
      ++record->downloadsDone;
      break;
    case WM_COMMAND:
      if (SHORT1FROMMP(mp1) == IDC_GET) ++record->getCommands;
      break;
    case UM_LISTUPDATES:
      record->itemsAfterChoice = static_cast<int>(
          LONGFROMMR(WinSendDlgItemMsg(hwnd, IDC_UPDATES, LM_QUERYITEMCOUNT, MPVOID, MPVOID)));
      record->getAfterChoice = WinIsWindowEnabled(WinWindowFromID(hwnd, IDC_GET)) != FALSE;
      break;
  }
  return result;
}

// Bytes of every value, so that a text-mode transfer of a binary shows.
std::string Binary(size_t size) {
  std::string content(size, '\0');
  for (size_t i = 0; i < size; ++i) content[i] = static_cast<char>((i * 13 + i / 256) & 0xff);
  return content;
}

const std::string kBundle = "* VX2 4.1 ENU KARV042\r\nB01.ZIP\r\n";
const std::string kZip = Binary(3000);

// The repository most tests use: versions in file order v3, v40, v41, ws4,
// so that the combo box lists them ws4, v41, v40, v3, and two entries
// contain "Server v4" in some letter case.
std::map<std::string, std::string> Repository() {
  return {
      {"VERSIONS.TXT",
       "* Versions of VX Product with software updates\r\n"
       "\r\n"
       "v3 Server v3.0 fixes\r\n"
       "v40 Server v4.0 fixes\r\n"
       "v41 SERVER V4.1 fixes\r\n"
       "ws4 Workstation v4 fixes\r\n"},
      {"v3/README.TXT", "fix30 Corrective service 3.0.5\r\n"},
      {"v40/README.TXT", "fix40 Corrective service 4.0.1\r\n"},
      {"v41/README.TXT",
       "* Updates of version 4.1\r\n"
       "fix2 Second corrective service\r\n"
       "fix1 First corrective service\r\n"},
      {"v41/fix1/BUNDLE.LST", kBundle},
      {"v41/fix1/B01.ZIP", kZip},
      {"v41/fix2/BUNDLE.LST", kBundle},
  };
}

const std::vector<std::string> kVersions = {"Workstation v4 fixes", "SERVER V4.1 fixes",
                                            "Server v4.0 fixes", "Server v3.0 fixes"};
const std::vector<std::string> kV41Updates = {"fix1 First corrective service",
                                              "fix2 Second corrective service"};

class InternetDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("LIBPATH");
    record = &noted;
    workDirectory = work / "update";
    std::strcpy(data.workingDirectory, workDirectory.c_str());
    data.removeAfterInstall = true;
  }
  void TearDown() override {
    unsetenv("UpdateRepositoryHost");
    record = nullptr;
  }

  void Lay(const std::map<std::string, std::string>& files) {
    for (const auto& [path, content] : files) {
      std::string full = root / (kFixes + path);
      MakeDirs(full.substr(0, full.rfind('/')));
      WriteFile(full, content);
    }
  }

  void Serve(const std::map<std::string, std::string>& files,
             const std::vector<std::string>& options = {}) {
    Lay(files);
    ASSERT_TRUE(server.Start(root.path(), options));
    setenv("UpdateRepositoryHost", server.Host().c_str(), 1);
  }

  ULONG RunDialog(const std::function<void(HWND)>& script) {
    return driver.RunDialog(
        RecordingDlgProc, IDD_INTERNET, &data,
        [&] {
          HWND dialog = driver.WaitForDialog(IDD_INTERNET);
          ASSERT_NE(dialog, 0u);
          script(dialog);
        },
        60000);
  }

  bool WaitForStatus(HWND dialog, const std::string& text, int timeoutMs = dialogdriver::kWaitMs) {
    return driver.WaitUntil([&] { return WindowText(WinWindowFromID(dialog, IDC_STATUS)) == text; },
                            timeoutMs);
  }

  // The preselected version's updates are listed.
  void WaitForUpdates(HWND dialog, const std::vector<std::string>& items) {
    ASSERT_TRUE(driver.WaitUntil([&] { return driver.Items(dialog, IDC_UPDATES) == items; }))
        << ::testing::PrintToString(driver.Items(dialog, IDC_UPDATES));
    ASSERT_TRUE(WaitForStatus(dialog, "Select an update to apply"));
  }

  // The signed repository in root served over HTTPS on loopback, with a
  // certificate of its own in tls, and the settings that make the dialog
  // read it through its trust root and keep its trust state in state.
  bool ServeTrusted(HttpServer& https, const TempDir& state, const TempDir& tls) {
    if (!testing_support::MakeLoopbackCertificate(tls.path())) return false;
    if (!https.Start(root.path(), {}, tls / "cert.pem", tls / "key.pem")) return false;
    setenv("UpdateRepositoryHost", https.Url().c_str(), 1);
    trustRoot.emplace("UpdateTrustRoot", root / "ps/products/vx2/metadata/1.root.json");
    trustState.emplace("UpdateTrustState", state.path());
    caFile.emplace("FtpCaFile", tls / "cert.pem");
    return true;
  }

  // A repository in root that vxrepo signs (keys of its own): version v4
  // with the update list readme and each update's BUNDLE.LST header and
  // B01.ZIP (kZip).
  void SignRepository(const std::string& readme,
                      const std::vector<std::pair<std::string, std::string>>& updates) {
    TempDir keys, source;
    auto vxrepo = [&](std::vector<std::string> args) {
      args.insert(args.end(), {"--keys", keys.path()});
      RunResult run = testing_support::Run(BuildPath("bin/vxrepo"), args);
      ASSERT_EQ(run.status, 0) << run.err;
    };
    vxrepo({"init", root.path()});
    WriteFile(source / "VERSIONS.TXT", "v4 Server v4 fixes\r\n");
    WriteFile(source / "README.TXT", readme);
    vxrepo({"add", root.path(), "VERSIONS.TXT", source / "VERSIONS.TXT"});
    vxrepo({"add", root.path(), "v4/README.TXT", source / "README.TXT"});
    for (const auto& [name, header] : updates) {
      MakeDirs(source / name);
      WriteFile(source / (name + "/BUNDLE.LST"), header + "\r\nB01.ZIP\r\n");
      WriteFile(source / (name + "/B01.ZIP"), kZip);
      vxrepo({"add", root.path(), "v4/" + name, source / name});
    }
  }

  void Retype(HWND dialog, ULONG id, const std::string& text) {
    driver.ClearText(dialog, id);
    driver.Type(dialog, id, text);
  }

  // The records beside the test's log, one per line, parsed.
  std::vector<nlohmann::json> Records() const {
    std::vector<nlohmann::json> records;
    std::istringstream lines(ReadFile(logs / "vx2karv.jsonl"));
    for (std::string line; std::getline(lines, line);)
      records.push_back(nlohmann::json::parse(line, nullptr, false));
    return records;
  }

  std::vector<std::string> Statuses() {
    std::lock_guard<std::mutex> guard(noted.lock);
    return noted.statuses;
  }
  int DownloadsDone() {
    std::lock_guard<std::mutex> guard(noted.lock);
    return noted.downloadsDone;
  }

  TempDir root;
  TempDir work;
  std::string workDirectory;
  InternetDialogData data = {};
  // The update directories here are unsigned; verify_test has the signed
  // ones.
  ScopedEnv allowUnsigned{"AllowUnsignedUpdates", "yes"};
  // Set by ServeTrusted.
  std::optional<ScopedEnv> trustRoot, trustState, caFile;
  // The records of refused downloads go beside a log of the test's own.
  TempDir logs;
  ScopedEnv updateLog{"UpdateLog", logs / "vx2karv.log"};
  FtpServer server;
  Record noted;
  DialogDriver driver;
};

TEST_F(InternetDialogTest, LooksLikeItsTemplate) {
  Serve(Repository());
  for (bool remove : {true, false}) {
    data.removeAfterInstall = remove;
    RunDialog([&](HWND dialog) {
      EXPECT_EQ(driver.Title(dialog), "Available Internet Software Updates");
      // A dialog of fixed size offers no maximize.
      EXPECT_EQ(driver.FrameButtons(dialog), "title close");
      struct Label {
        ULONG id;
        const char* text;
      } labels[] = {
          {IDC_REPOSITORYGROUP, "~Software update repository"},
          {IDC_REPOSITORY, nullptr},
          {IDC_UPDATESGROUP, "Software ~updates"},
          {IDC_UPDATES, ""},
          {IDC_WORKDIRGROUP, "~Local working directory"},
          {IDC_WORKDIR, workDirectory.c_str()},
          {IDC_REMOVEDIR, "~Remove directory after install"},
          {IDC_STATUSGROUP, "Transmission status"},
          {IDC_STATUS, nullptr},
          {IDC_GET, "~Get"},
          {DID_CANCEL, "Cancel"},
          {IDC_INTERNETHELP, "Help"},
      };
      EXPECT_EQ(driver.Checked(dialog, IDC_REMOVEDIR), remove);
      EXPECT_FALSE(driver.Enabled(dialog, IDC_GET));
      // Where the template puts it, in the lower left corner: not centred.
      SWP position = driver.Position(dialog);
      EXPECT_LT(std::abs(position.x), 10);
      EXPECT_LT(std::abs(position.y), 10);
      WaitForUpdates(dialog, kV41Updates);
      std::vector<dialogdriver::ControlInfo> controls = driver.Controls(dialog);
      ASSERT_EQ(controls.size(), sizeof labels / sizeof labels[0]);
      for (size_t i = 0; i < controls.size(); ++i) {
        SCOPED_TRACE(controls[i].id);
        EXPECT_EQ(controls[i].id, labels[i].id);
        if (labels[i].text != nullptr) {
          EXPECT_EQ(controls[i].text, labels[i].text);
        }
        EXPECT_TRUE(controls[i].visible);
        if (controls[i].id != IDC_WORKDIR) {
          EXPECT_LE(controls[i].textWidth, controls[i].cx);
        }
      }
      driver.Click(dialog, DID_CANCEL);
    });
  }
}

// The road of one request through this dialog: the version list, the
// preselected version's updates, a selection, Get, and the update in the
// working directory typed by the user, with the statuses in their order.
// No title or text is hidden under another control and nothing crosses
// its group's frame, at the default font and at 16 points (the test runs
// at several display scales too).
TEST_F(InternetDialogTest, KeepsItsLayoutAtAnyFont) {
  Serve(Repository());
  for (int points : {0, 16}) {
    SCOPED_TRACE(points);
    driver.SetFontPoints(points);
    RunDialog([&](HWND dialog) {
      ASSERT_TRUE(driver.WaitUntil([&] { return driver.Items(dialog, IDC_UPDATES).size() > 0; }));
      EXPECT_EQ(driver.LayoutFaults(dialog), std::vector<std::string>());
    });
  }
  driver.SetFontPoints(0);
}

TEST_F(InternetDialogTest, ListsPreselectsServerV4AndReceivesTheUpdate) {
  Serve(Repository());
  std::string typed = work / "got/update";
  MakeDirs(typed);
  WriteFile(typed + "/B01.ZIP", "left from an earlier download");
  ULONG result = RunDialog([&](HWND dialog) {
    WaitForUpdates(dialog, kV41Updates);
    EXPECT_EQ(driver.Items(dialog, IDC_REPOSITORY), kVersions);
    EXPECT_EQ(driver.Selection(dialog, IDC_REPOSITORY), 1);
    EXPECT_FALSE(driver.Enabled(dialog, IDC_GET));
    driver.ChooseItem(dialog, IDC_UPDATES, 0);
    ASSERT_TRUE(WaitForStatus(dialog, "Ready to get update"));
    EXPECT_TRUE(driver.Enabled(dialog, IDC_GET));
    Retype(dialog, IDC_WORKDIR, typed);
    driver.Click(dialog, IDC_REMOVEDIR);
    driver.Click(dialog, IDC_GET);
    EXPECT_TRUE(driver.WaitForDialogGone(dialog));
  });
  EXPECT_EQ(result, 1u);
  EXPECT_EQ(Statuses(),
            (std::vector<std::string>{
                "Obtaining a list of available versions", "Select an update to apply",
                "Obtaining a list of available updates", "Select an update to apply",
                "Ready to get update", "Retrieving software update", "Update received"}));
  EXPECT_EQ(std::string(data.workingDirectory), typed);
  EXPECT_FALSE(data.removeAfterInstall);
  EXPECT_EQ(ListDir(typed), (std::vector<std::string>{"B01.ZIP", "BUNDLE.LST"}));
  EXPECT_EQ(ReadFile(typed + "/BUNDLE.LST"), "* VX2 4.1 ENU KARV042\nB01.ZIP\n");
  EXPECT_TRUE(ReadFile(typed + "/B01.ZIP") == kZip);
}

TEST_F(InternetDialogTest, WithoutServerV4TheUserChoosesTheVersion) {
  Serve({{"VERSIONS.TXT", "v3 Server v3.0 fixes\nws4 Workstation v4 fixes\n"},
         {"v3/README.TXT", "fix30 Corrective service 3.0.5\n"}});
  RunDialog([&](HWND dialog) {
    ASSERT_TRUE(WaitForStatus(dialog, "Select an update to apply"));
    EXPECT_EQ(driver.Items(dialog, IDC_REPOSITORY),
              (std::vector<std::string>{"Workstation v4 fixes", "Server v3.0 fixes"}));
    // Once the list's worker has ended and its messages are handled, no
    // choice can still come.
    ASSERT_TRUE(driver.WaitForWorkersToEnd());
    EXPECT_EQ(driver.Selection(dialog, IDC_REPOSITORY), -1);
    EXPECT_TRUE(driver.Items(dialog, IDC_UPDATES).empty());
    EXPECT_FALSE(driver.Enabled(dialog, IDC_GET));
    driver.ChooseItem(dialog, IDC_REPOSITORY, 1);
    WaitForUpdates(dialog, {"fix30 Corrective service 3.0.5"});
    EXPECT_FALSE(driver.Enabled(dialog, IDC_GET));
    driver.ChooseItem(dialog, IDC_UPDATES, 0);
    EXPECT_TRUE(driver.Enabled(dialog, IDC_GET));
    driver.Click(dialog, DID_CANCEL);
  });
}

TEST_F(InternetDialogTest, AnotherVersionEmptiesTheUpdatesAndDisablesGetAtOnce) {
  Serve(Repository());
  RunDialog([&](HWND dialog) {
    WaitForUpdates(dialog, kV41Updates);
    driver.ChooseItem(dialog, IDC_UPDATES, 1);
    ASSERT_TRUE(driver.Enabled(dialog, IDC_GET));
    driver.ChooseItem(dialog, IDC_REPOSITORY, 3);
    {
      std::lock_guard<std::mutex> guard(noted.lock);
      EXPECT_EQ(noted.itemsAfterChoice, 0);
      EXPECT_FALSE(noted.getAfterChoice);
    }
    WaitForUpdates(dialog, {"fix30 Corrective service 3.0.5"});
    EXPECT_FALSE(driver.Enabled(dialog, IDC_GET));
    EXPECT_EQ(driver.Selection(dialog, IDC_UPDATES), -1);
    driver.Click(dialog, DID_CANCEL);
  });
}

// A version chosen while another version's updates are still coming
// replaces that fetch: none of the replaced list's lines ever shows.  The
// server sends 1000 bytes a second and pauses two seconds each time it has
// sent another 1000, so the 3500 bytes of the slow list take four seconds
// while the short files pass at once.  The other version is chosen once the
// slow list's first lines have arrived, and the check comes after the
// replaced worker has ended.
TEST_F(InternetDialogTest, AVersionChosenDuringAFetchReplacesIt) {
  std::map<std::string, std::string> files = Repository();
  std::string slow;
  while (slow.size() < 3500)
    slow += "slow" + std::to_string(100 + slow.size() / 30) + " A line of the slow list\n";
  files["v40/README.TXT"] = slow;
  Serve(files, {"--throttle", "1000"});
  RunDialog([&](HWND dialog) {
    WaitForUpdates(dialog, kV41Updates);
    driver.ChooseItem(dialog, IDC_REPOSITORY, 2);  // v40: the slow list
    ASSERT_TRUE(WaitForStatus(dialog, "Obtaining a list of available updates"));
    ASSERT_TRUE(driver.WaitUntil([&] { return !driver.Items(dialog, IDC_UPDATES).empty(); }));
    driver.ChooseItem(dialog, IDC_REPOSITORY, 3);  // v3
    WaitForUpdates(dialog, {"fix30 Corrective service 3.0.5"});
    ASSERT_TRUE(driver.WaitForWorkersToEnd());
    EXPECT_EQ(driver.Items(dialog, IDC_UPDATES),
              (std::vector<std::string>{"fix30 Corrective service 3.0.5"}));
    EXPECT_EQ(driver.Text(dialog, IDC_STATUS), "Select an update to apply");
    driver.Click(dialog, DID_CANCEL);
  });
}

TEST_F(InternetDialogTest, EnterAndDoubleClickStartExactlyOneDownload) {
  Serve(Repository());
  enum Way { DOUBLE_CLICK, ENTER, PAD_ENTER };
  for (Way way : {DOUBLE_CLICK, ENTER, PAD_ENTER}) {
    SCOPED_TRACE(way);
    {
      std::lock_guard<std::mutex> guard(noted.lock);
      noted.statuses.clear();
      noted.downloadRequests = noted.downloadsDone = noted.getCommands = 0;
    }
    ULONG result = RunDialog([&](HWND dialog) {
      WaitForUpdates(dialog, kV41Updates);
      if (way == DOUBLE_CLICK) {
        driver.DoubleClickItem(dialog, IDC_UPDATES, 0);
      } else {
        driver.ChooseItem(dialog, IDC_UPDATES, 0);
        driver.KeyTo(dialog, IDC_UPDATES,
                     way == ENTER ? dialogdriver::KEY_ENTER : dialogdriver::KEY_PADENTER);
      }
      EXPECT_TRUE(driver.WaitForDialogGone(dialog));
    });
    EXPECT_EQ(result, 1u);
    std::lock_guard<std::mutex> guard(noted.lock);
    EXPECT_EQ(noted.downloadRequests, 1);
    EXPECT_EQ(noted.getCommands, 0);
    EXPECT_EQ(noted.downloadsDone, 1);
  }
}

// A download that fails with an FTP error code shows that code's text; the
// dialog stays open with Get enabled, and Get fetches the update again.
TEST_F(InternetDialogTest, RefusedLoginShowsItsTextAndGetTriesAgain) {
  Serve(Repository());
  TempDir refusingRoot;
  FtpServer refusing;
  ASSERT_TRUE(refusing.Start(refusingRoot.path(), {"--refuse-login"}));
  ULONG result = RunDialog([&](HWND dialog) {
    WaitForUpdates(dialog, kV41Updates);
    driver.ChooseItem(dialog, IDC_UPDATES, 0);
    driver.OnWindowThread([&] { setenv("UpdateRepositoryHost", refusing.Host().c_str(), 1); });
    driver.Click(dialog, IDC_GET);
    ASSERT_TRUE(WaitForStatus(dialog, "FTP: login failed"));
    EXPECT_TRUE(driver.Enabled(dialog, IDC_GET));
    EXPECT_TRUE(driver.DialogVisible(dialog));
    driver.OnWindowThread([&] { setenv("UpdateRepositoryHost", server.Host().c_str(), 1); });
    driver.Click(dialog, IDC_GET);
    EXPECT_TRUE(driver.WaitForDialogGone(dialog));
  });
  EXPECT_EQ(result, 1u);
  EXPECT_EQ(ListDir(workDirectory), (std::vector<std::string>{"B01.ZIP", "BUNDLE.LST"}));
}

// Failures that only a stand-in FTP service can give: one without an error
// code, and one whose directory operations cannot be bound (code -1).  The
// stand-in (testing/fakeftpapi.cc) reads the lists from the repository's
// files and notes each FTPLOGOFF: one after the failed download, one more
// on Cancel.
class StandInServiceTest : public InternetDialogTest {
 protected:
  // exports: "full" or "bare" (no FTPCD, FTPLS, FTPERRNO).
  void Expect(const char* exports, const std::string& text) {
    Lay(Repository());
    std::string directory = BuildPath(std::string("tests/fakeftpapi/") + exports);
    ASSERT_TRUE(Exists(directory + "/libftpapi.so")) << directory;
    std::string logoffs = work / "logoffs";
    ScopedEnv libpath("LIBPATH", directory);
    ScopedEnv files("FAKE_FTPAPI_ROOT", root.path());
    ScopedEnv log("FAKE_FTPAPI_LOG", logoffs);
    ULONG result = RunDialog([&](HWND dialog) {
      WaitForUpdates(dialog, kV41Updates);
      EXPECT_FALSE(Exists(logoffs));
      driver.ChooseItem(dialog, IDC_UPDATES, 0);
      driver.Click(dialog, IDC_GET);
      ASSERT_TRUE(WaitForStatus(dialog, text));
      EXPECT_TRUE(driver.Enabled(dialog, IDC_GET));
      EXPECT_EQ(ReadFile(logoffs), "FTPLOGOFF\n");
      driver.Click(dialog, DID_CANCEL);
    });
    EXPECT_EQ(result, static_cast<ULONG>(DID_CANCEL));
    EXPECT_EQ(ReadFile(logoffs), "FTPLOGOFF\nFTPLOGOFF\n");
  }
};

TEST_F(StandInServiceTest, FailureWithoutCodeShowsTheGeneralText) {
  Expect("full", "An FTP error occurred during transmission");
}

TEST_F(StandInServiceTest, UnboundOperationsShowCodeMinusOne) {
  Expect("bare", "FTP: OS/2 error 4294967295 occurred");
}

TEST_F(StandInServiceTest, CancelBeforeAnyDownloadLogsOff) {
  Lay(Repository());
  std::string logoffs = work / "logoffs";
  ScopedEnv libpath("LIBPATH", BuildPath("tests/fakeftpapi/full"));
  ScopedEnv files("FAKE_FTPAPI_ROOT", root.path());
  ScopedEnv log("FAKE_FTPAPI_LOG", logoffs);
  RunDialog([&](HWND dialog) {
    WaitForUpdates(dialog, kV41Updates);
    driver.Click(dialog, DID_CANCEL);
  });
  EXPECT_EQ(ReadFile(logoffs), "FTPLOGOFF\n");
  EXPECT_EQ(Statuses().back(), "Transfer aborted");
}

TEST_F(InternetDialogTest, FailedListsShowNoUpdates) {
  struct Case {
    const char* what;
    std::string removed;
    size_t versions;
  } cases[] = {
      {"no version list", "VERSIONS.TXT", 0},
      {"no update list of the preselected version", "v41/README.TXT", 4},
  };
  ASSERT_TRUE(server.Start(root.path()));
  setenv("UpdateRepositoryHost", server.Host().c_str(), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Lay(Repository());
    std::remove((root / (kFixes + c.removed)).c_str());
    RunDialog([&](HWND dialog) {
      ASSERT_TRUE(WaitForStatus(dialog, "No updates are available"));
      EXPECT_EQ(driver.Items(dialog, IDC_REPOSITORY).size(), c.versions);
      EXPECT_TRUE(driver.Items(dialog, IDC_UPDATES).empty());
      EXPECT_FALSE(driver.Enabled(dialog, IDC_GET));
      driver.Click(dialog, DID_CANCEL);
    });
  }
}

// Cancel before any download shows "Transfer aborted" (it logs off as well:
// StandInServiceTest) and leaves the directory named in the field exactly
// as it was: nothing of a download is ever there before it verified, so
// whatever is there is the user's.
TEST_F(InternetDialogTest, CancelLogsOffShowsAbortedAndLeavesTheUsersFiles) {
  Serve(Repository());
  TempDir current;
  WriteFile(current / "MINE.TXT", "mine");
  ScopedCwd inside(current.path());
  struct Case {
    const char* what;
    std::string field;
    bool subdirectory;
  } cases[] = {
      {"plain files", work / "scratch", false},
      {"with a subdirectory", work / "scratch", true},
      {"blank field", "   ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string scratch = work / "scratch";
    MakeDirs(scratch);
    WriteFile(scratch + "/A.ZIP", "a");
    WriteFile(scratch + "/NOTES.TXT", "n");
    if (c.subdirectory) MakeDirs(scratch + "/sub");
    {
      std::lock_guard<std::mutex> guard(noted.lock);
      noted.statuses.clear();
    }
    ULONG result = RunDialog([&](HWND dialog) {
      WaitForUpdates(dialog, kV41Updates);
      Retype(dialog, IDC_WORKDIR, c.field);
      driver.Click(dialog, DID_CANCEL);
      EXPECT_TRUE(driver.WaitForDialogGone(dialog));
    });
    EXPECT_EQ(result, static_cast<ULONG>(DID_CANCEL));
    ASSERT_FALSE(Statuses().empty());
    EXPECT_EQ(Statuses().back(), "Transfer aborted");
    EXPECT_EQ(std::string(data.workingDirectory), workDirectory);
    EXPECT_TRUE(data.removeAfterInstall);
    std::vector<std::string> kept = {"A.ZIP", "NOTES.TXT"};
    if (c.subdirectory) kept.push_back("sub");
    EXPECT_EQ(ListDir(scratch), kept);
    EXPECT_EQ(ListDir(current.path()), std::vector<std::string>{"MINE.TXT"});
    std::filesystem::remove_all(scratch);
  }
}

// Cancel during a download stops it: the working directory the download
// made goes again, and nothing is written into it afterwards.
TEST_F(InternetDialogTest, CancelDuringADownloadStopsIt) {
  std::map<std::string, std::string> files = Repository();
  // The server pauses for two seconds once the third 40000 bytes begin.
  files["v41/fix1/B02.ZIP"] = Binary(200000);
  Serve(files, {"--throttle", "40000"});
  ULONG result = RunDialog([&](HWND dialog) {
    WaitForUpdates(dialog, kV41Updates);
    driver.ChooseItem(dialog, IDC_UPDATES, 0);
    driver.Click(dialog, IDC_GET);
    ASSERT_TRUE(WaitForStatus(dialog, "Retrieving software update"));
    ASSERT_TRUE(driver.WaitUntil([&] { return Exists(workDirectory); }));
    // Cancel once the second file's data flows.
    ASSERT_TRUE(driver.WaitUntil([&] { return BytesBelow(work.path()) > 3000 + 40000; }));
    driver.Click(dialog, DID_CANCEL);
    ASSERT_TRUE(driver.WaitForWorkersToEnd());
  });
  EXPECT_EQ(result, static_cast<ULONG>(DID_CANCEL));
  EXPECT_EQ(Statuses().back(), "Transfer aborted");
  EXPECT_FALSE(Exists(workDirectory));
  EXPECT_EQ(DownloadsDone(), 0);
}

// While a download runs, another one is refused: a selection does not
// enable Get and a double click starts nothing.  What the download stores
// is the directory it went into, not what the field was changed to.
TEST_F(InternetDialogTest, ASecondDownloadIsRefusedWhileOneRuns) {
  std::map<std::string, std::string> files = Repository();
  // The server pauses once the third 50000 bytes begin: the download lasts
  // two seconds at least.
  files["v41/fix1/B02.ZIP"] = Binary(150001);
  Serve(files, {"--throttle", "50000"});
  std::string other = work / "other";
  ULONG result = RunDialog([&](HWND dialog) {
    WaitForUpdates(dialog, kV41Updates);
    driver.ChooseItem(dialog, IDC_UPDATES, 0);
    driver.Click(dialog, IDC_GET);
    ASSERT_TRUE(WaitForStatus(dialog, "Retrieving software update"));
    driver.ChooseItem(dialog, IDC_UPDATES, 1);
    EXPECT_FALSE(driver.Enabled(dialog, IDC_GET));
    driver.DoubleClickItem(dialog, IDC_UPDATES, 1);
    Retype(dialog, IDC_WORKDIR, other);
    EXPECT_EQ(driver.Text(dialog, IDC_STATUS), "Retrieving software update");
    EXPECT_TRUE(driver.WaitForDialogGone(dialog, 20000));
  });
  EXPECT_EQ(result, 1u);
  EXPECT_EQ(DownloadsDone(), 1);
  EXPECT_EQ(std::string(data.workingDirectory), workDirectory);
  EXPECT_EQ(ListDir(workDirectory), (std::vector<std::string>{"B01.ZIP", "B02.ZIP", "BUNDLE.LST"}));
  EXPECT_FALSE(Exists(other));
}

// A line without a word names no update, and a blank field no working
// directory: neither starts a download, and nothing is written anywhere.
TEST_F(InternetDialogTest, NoUpdateNameOrNoDirectoryStartsNothing) {
  std::map<std::string, std::string> files = Repository();
  files["v41/README.TXT"] += "    \r\n";
  Serve(files);
  TempDir current;
  ScopedCwd inside(current.path());
  RunDialog([&](HWND dialog) {
    WaitForUpdates(dialog, {"    ", kV41Updates[0], kV41Updates[1]});
    driver.ChooseItem(dialog, IDC_UPDATES, 0);
    EXPECT_FALSE(driver.Enabled(dialog, IDC_GET));
    driver.DoubleClickItem(dialog, IDC_UPDATES, 0);
    driver.ChooseItem(dialog, IDC_UPDATES, 1);
    ASSERT_TRUE(driver.Enabled(dialog, IDC_GET));
    Retype(dialog, IDC_WORKDIR, "  ");
    driver.Click(dialog, IDC_GET);
    ASSERT_TRUE(driver.WaitForWorkersToEnd());
    EXPECT_EQ(driver.Text(dialog, IDC_STATUS), "Ready to get update");
    driver.Click(dialog, DID_CANCEL);
  });
  EXPECT_EQ(DownloadsDone(), 0);
  EXPECT_TRUE(ListDir(current.path()).empty());
  EXPECT_FALSE(Exists(workDirectory));
}

// The dialog with a trust root, over HTTPS: a repository that vxrepo
// signed, no directory listing, every file a verified target.  A refusal
// says why in the status line and Get tries again.
TEST_F(InternetDialogTest, OverHttpsWithATrustRootEveryRefusalSaysWhy) {
  TempDir product, state, tls;
  SignRepository(
      "vx402 Corrective service 4.0.2\r\nxy402 Another product\r\n",
      {{"vx402", "* 5765AB 4.0.2 EN_US IP21002"}, {"xy402", "* 5765XY 4.0.2 EN_US IP21002"}});
  WriteFile(product / "BUNDLE.LST", "* 5765AB 4.0.1 EN_US IP21001\n");
  HttpServer https;
  ASSERT_TRUE(ServeTrusted(https, state, tls));
  ScopedEnv productDirectory("ProductDirectory", product.path());
  std::string zip;
  for (const auto& entry :
       std::filesystem::directory_iterator(root / (std::string(kFixes) + "v4/vx402")))
    if (entry.path().filename() != "B01.ZIP" && entry.path().filename() != "BUNDLE.LST" &&
        entry.path().filename().string().find(".B01.ZIP") != std::string::npos)
      zip = entry.path().string();
  ASSERT_FALSE(zip.empty());

  ULONG result = RunDialog([&](HWND dialog) {
    WaitForUpdates(dialog, {"vx402 Corrective service 4.0.2", "xy402 Another product"});
    driver.ChooseItem(dialog, IDC_UPDATES, 1);
    driver.Click(dialog, IDC_GET);
    ASSERT_TRUE(WaitForStatus(dialog,
                              "The software update was refused: the update is for component "
                              "5765XY, this product is component 5765AB"));
    EXPECT_TRUE(driver.Enabled(dialog, IDC_GET));
    // Recorded as vxfetch records it, by vxfix whose dialog this is.
    std::vector<nlohmann::json> records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["action"], "fetch");
    EXPECT_EQ(records[0]["program"], "vxfix");
    EXPECT_EQ(records[0]["update"], "v4/xy402");
    EXPECT_EQ(records[0]["directory"], workDirectory);
    EXPECT_EQ(records[0]["success"], false);
    EXPECT_EQ(records[0]["status"], 5);
    EXPECT_EQ(records[0]["refusal"]["kind"], "product");
    EXPECT_EQ(records[0]["cause"],
              "the update is for component 5765XY, this product is component 5765AB");
    driver.OnWindowThread([&] { WriteFile(zip, Binary(kZip.size() + 1)); });
    driver.ChooseItem(dialog, IDC_UPDATES, 0);
    driver.Click(dialog, IDC_GET);
    // A file one byte longer than its length is cut off at that byte.
    ASSERT_TRUE(WaitForStatus(dialog,
                              "The software update was refused: the target v4/vx402/B01.ZIP is "
                              "longer than its length of " +
                                  std::to_string(kZip.size()) + " bytes"))
        << WindowText(WinWindowFromID(dialog, IDC_STATUS));
    EXPECT_FALSE(Exists(workDirectory));
    // The worker records a refusal before it completes.
    records = Records();
    ASSERT_EQ(records.size(), 2u);
    const nlohmann::json& tooLong = records[1];
    EXPECT_EQ(tooLong["status"], 3);
    EXPECT_EQ(tooLong["refusal"]["kind"], "too_long") << tooLong.dump();
    driver.OnWindowThread([&] { WriteFile(zip, kZip); });
    driver.Click(dialog, IDC_GET);
    EXPECT_TRUE(driver.WaitForDialogGone(dialog));
  });
  EXPECT_EQ(result, 1u);
  // A download that arrived refuses nothing.
  EXPECT_EQ(Records().size(), 2u);
  EXPECT_EQ(ListDir(workDirectory), (std::vector<std::string>{"B01.ZIP", "BUNDLE.LST"}));
  EXPECT_TRUE(ReadFile(workDirectory + "/B01.ZIP") == kZip);
}

// A refusal whose record cannot be added still stands in the status line,
// and a warning box says that its record is missing.
TEST_F(InternetDialogTest, ARefusalWhoseRecordIsLostSaysBoth) {
  TempDir product, state, tls;
  SignRepository("xy402 Another product\r\n", {{"xy402", "* 5765XY 4.0.2 EN_US IP21002"}});
  WriteFile(product / "BUNDLE.LST", "* 5765AB 4.0.1 EN_US IP21001\n");
  HttpServer https;
  ASSERT_TRUE(ServeTrusted(https, state, tls));
  ScopedEnv productDirectory("ProductDirectory", product.path());
  WriteFile(logs / "file", "");
  ScopedEnv lost("UpdateLog", logs / "file/vx2karv.log");  // below a plain file
  RunDialog([&](HWND dialog) {
    WaitForUpdates(dialog, {"xy402 Another product"});
    driver.ChooseItem(dialog, IDC_UPDATES, 0);
    driver.Click(dialog, IDC_GET);
    MessageBoxInfo box = driver.WaitForMessageBox(30000);
    ASSERT_TRUE(box.shown);
    EXPECT_EQ(box.text, "The record of this refused update could not be added to " +
                            logs / "file/vx2karv.jsonl" + ".");
    EXPECT_EQ(box.icon, "warning");
    driver.PressMessageBoxButton("OK");
    EXPECT_TRUE(WaitForStatus(dialog,
                              "The software update was refused: the update is for component "
                              "5765XY, this product is component 5765AB"));
    EXPECT_TRUE(driver.Enabled(dialog, IDC_GET));
    driver.Click(dialog, DID_CANCEL);
  });
  EXPECT_FALSE(Exists(workDirectory));
}

}  // namespace

// With a trust root, a list that fails says why instead of "No updates are
// available": a repository whose metadata fails a check is not trusted,
// and one that cannot be reached (connection refused, for the lists or for
// the download) is a network fault, never a refusal of the update.
TEST_F(InternetDialogTest, WithATrustRootAFailureSaysWhetherTrustOrTheNetworkFailed) {
  TempDir product, state, tls;
  SignRepository("vx402 Corrective service 4.0.2\r\n", {{"vx402", "* 5765AB 4.0.2 EN_US IP21002"}});
  WriteFile(product / "BUNDLE.LST", "* 5765AB 4.0.1 EN_US IP21001\n");
  HttpServer https;
  ASSERT_TRUE(ServeTrusted(https, state, tls));
  const std::string url = https.Url();
  ScopedEnv productDirectory("ProductDirectory", product.path());
  auto StatusStartsWith = [&](HWND dialog, const std::string& start) {
    return driver.WaitUntil(
        [&] { return WindowText(WinWindowFromID(dialog, IDC_STATUS)).rfind(start, 0) == 0; });
  };

  // The timestamp's bytes changed under its signature.
  std::string timestampPath = root / "ps/products/vx2/metadata/timestamp.json";
  const std::string timestamp = ReadFile(timestampPath);
  std::string forged = timestamp;
  size_t digit = forged.find("\"version\":") + 10;
  forged[digit] = forged[digit] == '1' ? '2' : '1';
  WriteFile(timestampPath, forged);
  RunDialog([&](HWND dialog) {
    EXPECT_TRUE(StatusStartsWith(dialog,
                                 "The update repository could not be trusted: the timestamp "
                                 "metadata version "))
        << WindowText(WinWindowFromID(dialog, IDC_STATUS));
    EXPECT_NE(WindowText(WinWindowFromID(dialog, IDC_STATUS)).find("valid signature"),
              std::string::npos);
    EXPECT_FALSE(driver.Enabled(dialog, IDC_GET));
    driver.Click(dialog, DID_CANCEL);
  });
  WriteFile(timestampPath, timestamp);

  // The version's update list (its hash-named copy, as the metadata names
  // it) with other bytes: the versions are listed, its updates are not.
  std::string readme;
  for (const auto& entry : std::filesystem::directory_iterator(root / (std::string(kFixes) + "v4")))
    if (entry.path().filename().string().find(".README.TXT") != std::string::npos)
      readme = entry.path().string();
  ASSERT_FALSE(readme.empty());
  const std::string list = ReadFile(readme);
  WriteFile(readme, std::string(list.size(), 'X'));
  RunDialog([&](HWND dialog) {
    EXPECT_TRUE(StatusStartsWith(dialog,
                                 "The update repository could not be trusted: the target "
                                 "v4/README.TXT "))
        << WindowText(WinWindowFromID(dialog, IDC_STATUS));
    EXPECT_EQ(driver.Items(dialog, IDC_REPOSITORY).size(), 1u);
    EXPECT_TRUE(driver.Items(dialog, IDC_UPDATES).empty());
    driver.Click(dialog, DID_CANCEL);
  });
  WriteFile(readme, list);

  // The lists arrive; the server is gone when Get is pressed.
  ULONG result = RunDialog([&](HWND dialog) {
    WaitForUpdates(dialog, {"vx402 Corrective service 4.0.2"});
    driver.OnWindowThread([&] { https.Stop(); });
    driver.ChooseItem(dialog, IDC_UPDATES, 0);
    driver.Click(dialog, IDC_GET);
    EXPECT_TRUE(StatusStartsWith(dialog, "The update repository could not be reached: "))
        << WindowText(WinWindowFromID(dialog, IDC_STATUS));
    EXPECT_TRUE(driver.Enabled(dialog, IDC_GET));
    driver.Click(dialog, DID_CANCEL);
  });
  EXPECT_EQ(result, static_cast<ULONG>(DID_CANCEL));
  EXPECT_FALSE(Exists(workDirectory));

  // Nothing answers at all: the version list says so.
  RunDialog([&](HWND dialog) {
    EXPECT_TRUE(StatusStartsWith(dialog,
                                 "The update repository could not be reached: the "
                                 "download of " +
                                     url))
        << WindowText(WinWindowFromID(dialog, IDC_STATUS));
    driver.Click(dialog, DID_CANCEL);
  });
}

// While another run refreshes the repository's trust state (the test holds
// its lock), the lists are not fetched and the status line names the
// holder; once it lets go they arrive.
TEST_F(InternetDialogTest, WhileAnotherRunRefreshesTheTrustStateTheStatusLineSaysSo) {
  TempDir state, tls;
  SignRepository("vx402 Corrective service 4.0.2\r\n", {{"vx402", "* 5765AB 4.0.2 EN_US IP21002"}});
  HttpServer https;
  ASSERT_TRUE(ServeTrusted(https, state, tls));
  ScopedEnv lockWait("LockWait", nullptr);
  std::string repositoryState = state / ("https___127.0.0.1_" + std::to_string(https.port));
  chmod(state.path().c_str(), 0755);
  ASSERT_EQ(mkdir(repositoryState.c_str(), 0755), 0);
  int directory = open(repositoryState.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(directory, 0);
  KitLock lock;
  std::string cause;
  ASSERT_EQ(TakeOwnDirectoryLock(directory, repositoryState, TRUST_STATE_LOCK, 0, lock, cause),
            KITLOCK_TAKEN)
      << cause;

  const std::string refused =
      "The trusted metadata is in use: the trust state cannot be "
      "updated now: " +
      repositoryState + "/" + TRUST_STATE_LOCK + " is held by " + program_invocation_short_name +
      " (pid " + std::to_string(getpid()) + ", ";
  RunDialog([&](HWND dialog) {
    EXPECT_TRUE(driver.WaitUntil([&] {
      return WindowText(WinWindowFromID(dialog, IDC_STATUS)).rfind(refused, 0) == 0;
    })) << WindowText(WinWindowFromID(dialog, IDC_STATUS));
    EXPECT_TRUE(driver.Items(dialog, IDC_REPOSITORY).empty());
    driver.Click(dialog, DID_CANCEL);
  });
  ReleaseKitLock(lock);
  close(directory);
  RunDialog([&](HWND dialog) {
    WaitForUpdates(dialog, {"vx402 Corrective service 4.0.2"});
    driver.Click(dialog, DID_CANCEL);
  });
}
