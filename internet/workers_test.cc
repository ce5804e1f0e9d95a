// The list and download workers against a real FTP server on 127.0.0.1 and
// the real FTP service, posting into real list controls of a dialog: what
// the lists show, the completion messages with their flags and codes, the
// working directory before and after a download, and a stopped worker.
#include "internet/workers.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/ftpbinding.h"
#include "internet/resources.h"
#include "platform/dos/thread.h"
#include "platform/kit/runrecordfile.h"
#include "platform/pm/controls.h"
#include "platform/pm/dialog.h"
#include "platform/pm/strtable.h"
#include "platform/pm/window.h"
#include "testing/ftpserver.h"
#include "testing/testsupport.h"

using testing_support::ScopedCwd;
using testing_support::ScopedEnv;

namespace {

const ULONG kTestDialog = 900;
const ULONG kVersionsId = 251;
const ULONG kUpdatesId = 210;
const ULONG UM_TESTTIMEOUT = WM_USER + 900;

const DIALOGITEM kItems[] = {
    {kVersionsId, WC_COMBOBOX, nullptr, 11, 93, 218, 80,
     CBS_DROPDOWNLIST | WS_VISIBLE | WS_TABSTOP},
    {kUpdatesId, WC_LISTBOX, nullptr, 11, 20, 218, 52, WS_VISIBLE | WS_TABSTOP},
};
const DIALOGRESOURCE kDialog = {
    kTestDialog, "Workers", FCF_TITLEBAR | FCF_DLGBORDER, 0, 0, 0, 240, 184, kItems, 2};
const DIALOGRESOURCE* const kDialogs[] = {&kDialog};

}  // namespace

const PROGRAMRESOURCES ProgramResources = {nullptr, 0, kDialogs, 1, nullptr, 0, nullptr, 0};

namespace {

using testing_support::Exists;
using testing_support::FtpServer;
using testing_support::ListDir;
using testing_support::MakeDirs;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WaitUntil;
using testing_support::WriteFile;

const std::string kFixes = "/ps/products/vx2/fixes";

// What the test dialog saw: the completion messages and, at the first, the
// items of both lists (with the combo box's handles).
struct Outcome {
  int completions = 0;
  ULONG message = 0;
  ULONG flag = 99;
  LONG code = 99;
  std::vector<std::string> versions, handles, updates;
  std::string refusal;      // the cause of UM_WORKERCAUSE
  ULONG refusalStatus = 0;  // its status line text
  std::string recordLost;   // the record named by UM_RECORDLOST
};
Outcome outcome;

std::vector<std::string> ItemsOf(HWND list, std::vector<std::string>* handles) {
  std::vector<std::string> items;
  LONG count = (LONG)LONGFROMMR(WinSendMsg(list, LM_QUERYITEMCOUNT, MPVOID, MPVOID));
  for (LONG i = 0; i < count; ++i) {
    char text[1024] = "";
    WinSendMsg(list, LM_QUERYITEMTEXT, MPFROM2SHORT(i, sizeof text), MPFROMP(text));
    items.push_back(text);
    if (handles) {
      const char* handle =
          (const char*)WinSendMsg(list, LM_QUERYITEMHANDLE, MPFROMSHORT(i), MPVOID);
      handles->push_back(handle ? handle : "(none)");
    }
  }
  return items;
}

MRESULT TestDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case UM_VERSIONSLISTED:
    case UM_UPDATESLISTED:
    case UM_DOWNLOADDONE:
      if (++outcome.completions == 1) {
        outcome.message = msg;
        outcome.flag = LONGFROMMP(mp1);
        outcome.code = (LONG)LONGFROMMP(mp2);
        // Every item is in place when the completion message arrives.
        outcome.versions = ItemsOf(WinWindowFromID(hwnd, kVersionsId), &outcome.handles);
        outcome.updates = ItemsOf(WinWindowFromID(hwnd, kUpdatesId), nullptr);
      }
      WinDismissDlg(hwnd, 1);
      return 0;
    case UM_WORKERCAUSE: {
      char* text = static_cast<char*>(PVOIDFROMMP(mp2));
      outcome.refusal = text;
      outcome.refusalStatus = SHORT1FROMMP(mp1);
      delete[] text;
      return 0;
    }
    case UM_RECORDLOST: {
      char* text = static_cast<char*>(PVOIDFROMMP(mp2));
      outcome.recordLost = text;
      delete[] text;
      return 0;
    }
    case UM_TESTTIMEOUT:
      WinDismissDlg(hwnd, 2);
      return 0;
    case WM_DESTROY: {
      // The version copies belong to the dialog.
      HWND combo = WinWindowFromID(hwnd, kVersionsId);
      LONG count = (LONG)LONGFROMMR(WinSendMsg(combo, LM_QUERYITEMCOUNT, MPVOID, MPVOID));
      for (LONG i = 0; i < count; ++i)
        delete[](char*) WinSendMsg(combo, LM_QUERYITEMHANDLE, MPFROMSHORT(i), MPVOID);
      break;
    }
  }
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

// The window system of the test program: one anchor block and queue.
class WindowSystem : public ::testing::Environment {
 public:
  void SetUp() override {
    hab_ = WinInitialize(0);
    hmq_ = WinCreateMsgQueue(hab_, 0);
    ASSERT_NE(hmq_, 0u);
  }
  void TearDown() override {
    WinDestroyMsgQueue(hmq_);
    WinTerminate(hab_);
  }

 private:
  HAB hab_ = 0;
  HMQ hmq_ = 0;
};
const auto* const kWindowSystem = ::testing::AddGlobalTestEnvironment(new WindowSystem);

// Posts UM_TESTTIMEOUT to a dialog after a while unless cancelled.
class Watchdog {
 public:
  Watchdog(HWND dialog, int ms)
      : thread_([this, dialog, ms] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return done_; }))
            WinPostMsg(dialog, UM_TESTTIMEOUT, MPVOID, MPVOID);
        }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

class WorkerTest : public ::testing::Test {
 protected:
  TempDir root, work, temporaries, logs;
  ScopedEnv tmpdir{"TMPDIR", temporaries.path().c_str()};
  // A refused download is recorded; the record stays in the test's own log.
  ScopedEnv updateLog{"UpdateLog", (logs / "vx2karv.log").c_str()};
  // The update directories here are unsigned, as every update directory
  // was before signatures; the verified ones are verify_test's.
  ScopedEnv allowUnsigned{"AllowUnsignedUpdates", "yes"};
  FtpServer server;
  std::unique_ptr<ScopedEnv> host;
  TID worker = 0;

  void SetUp() override { outcome = Outcome(); }

  void Serve(const std::vector<std::pair<std::string, std::string>>& files,
             const std::vector<std::string>& options = {}) {
    MakeDirs(root.path() + kFixes);
    for (const auto& file : files) {
      std::string path = root.path() + kFixes + "/" + file.first;
      MakeDirs(path.substr(0, path.rfind('/')));
      WriteFile(path, file.second);
    }
    ASSERT_TRUE(server.Start(root.path(), options));
    host.reset();  // restores the setting before it is set again
    host = std::make_unique<ScopedEnv>("UpdateRepositoryHost", server.Host().c_str());
  }

  // Runs one worker for the test dialog until its completion message, or
  // until timeoutMs; then ends the FTP connections.  The dialog's result:
  // 1 completed, 2 timed out.  during, when given, runs on a thread of its
  // own while the dialog waits.
  template <typename Request>
  ULONG Run(PFNTHREAD function, Request* request, int timeoutMs = 20000,
            const std::function<void()>& during = nullptr) {
    HWND dialog = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, TestDlgProc, 0, kTestDialog, nullptr);
    EXPECT_NE(dialog, 0u);
    request->dialog = dialog;
    if constexpr (std::is_same_v<Request, ListRequest>) {
      if (request->list == 0)
        request->list =
            WinWindowFromID(dialog, function == VersionListThread ? kVersionsId : kUpdatesId);
    }
    EXPECT_EQ(
        DosCreateThread(&worker, function, (ULONG_PTR)request, CREATE_READY, WORKER_STACK_SIZE),
        NO_ERROR);
    ULONG result;
    {
      Watchdog watchdog(dialog, timeoutMs);
      std::thread side;
      if (during) side = std::thread(during);
      result = WinProcessDlg(dialog);
      if (side.joinable()) side.join();
    }
    WinDestroyWindow(dialog);
    Logoff();
    return result;
  }

  static void Logoff() {
    HMODULE ftp = NULLHANDLE;
    if (PFN logoff = LoadEntry("FTPAPI", "FTPLOGOFF", &ftp)) EntryAs<PFNFTPLOGOFF>(logoff)();
    if (ftp != NULLHANDLE) DosFreeModule(ftp);
  }

  // The worker has ended by itself, and its temporaries went with it.
  void ExpectWorkerGone() {
    EXPECT_TRUE(DosWaitThreadEnd(worker, 30000));
    EXPECT_TRUE(ListDir(temporaries.path()).empty());
    EXPECT_EQ(server.WaitForConnections(0), 0);
  }

  ULONG ListVersions() { return Run(VersionListThread, new ListRequest()); }
  ULONG ListUpdates(const char* version) {
    ListRequest* request = new ListRequest();
    request->version = version;
    return Run(UpdateListThread, request);
  }
  ULONG Download(const std::string& updatePath, const std::string& localDirectory,
                 int timeoutMs = 20000, const std::function<void()>& during = nullptr,
                 bool forCodeServer = false) {
    DownloadRequest* request = new DownloadRequest();
    request->forCodeServer = forCodeServer;
    snprintf(request->updatePath, sizeof request->updatePath, "%s", updatePath.c_str());
    snprintf(request->localDirectory, sizeof request->localDirectory, "%s", localDirectory.c_str());
    return Run(DownloadThread, request, timeoutMs, during);
  }
};

TEST_F(WorkerTest, VersionListEntriesOnTopInReverseOrder) {
  const std::string line200 = "v6 " + std::string(124, 'x') + std::string(73, 'y');
  struct Case {
    const char* what;
    std::string versions;
    std::vector<std::string> shown, handles;  // top to bottom
  } cases[] = {
      {"the documented example",
       "* versions\n\nv3 Server v3.0 fixes\nv4 Server v4 fixes\n",
       {"Server v4 fixes", "Server v3.0 fixes"},
       {"v4", "v3"}},
      {"a line with only its word", "v5\r\n", {""}, {"v5"}},
      {"a line of 200 characters",
       line200 + "\n",
       {"", std::string(124, 'x')},
       {std::string(73, 'y'), "v6"}},
      {"a line of blanks only", "   \nv7  seven\n", {" seven"}, {"v7"}},
      {"no entries", "* only a comment\n", {}, {}},
  };
  MakeDirs(root.path() + kFixes);
  Serve({});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    outcome = Outcome();
    WriteFile(root.path() + kFixes + "/VERSIONS.TXT", c.versions);
    ASSERT_EQ(ListVersions(), 1u);
    EXPECT_EQ(outcome.message, (ULONG)UM_VERSIONSLISTED);
    EXPECT_EQ(outcome.flag, 1u);
    EXPECT_EQ(outcome.versions, c.shown);
    EXPECT_EQ(outcome.handles, c.handles);
    ExpectWorkerGone();
  }
}

TEST_F(WorkerTest, VersionListFailures) {
  Serve({});  // no VERSIONS.TXT: the server answers 550
  ASSERT_EQ(ListVersions(), 1u);
  EXPECT_EQ(outcome.flag, 0u);
  EXPECT_TRUE(outcome.versions.empty());
  ExpectWorkerGone();

  MakeDirs(root / "nolib");  // no FTP service at all
  ScopedEnv libpath("LIBPATH", (root / "nolib").c_str());
  outcome = Outcome();
  ASSERT_EQ(ListVersions(), 1u);
  EXPECT_EQ(outcome.flag, 0u);
  EXPECT_EQ(outcome.completions, 1);
}

TEST_F(WorkerTest, UpdateListSortedWholeLines) {
  Serve({{"v4/README.TXT", "c3 third update\n* comment\nA1 first update\n\nb2 second  update\n"}});
  ASSERT_EQ(ListUpdates("v4"), 1u);
  EXPECT_EQ(outcome.message, (ULONG)UM_UPDATESLISTED);
  EXPECT_EQ(outcome.flag, 1u);
  EXPECT_EQ(outcome.updates,
            (std::vector<std::string>{"A1 first update", "b2 second  update", "c3 third update"}));
  EXPECT_TRUE(outcome.versions.empty());
  ExpectWorkerGone();

  outcome = Outcome();
  ASSERT_EQ(ListUpdates("v9"), 1u);  // no such version
  EXPECT_EQ(outcome.flag, 0u);
  EXPECT_TRUE(outcome.updates.empty());
  ExpectWorkerGone();
}

TEST(ListFilePath, SeparatorsOnlyWhereNoneStands) {
  EXPECT_EQ(ListFilePath(REPOSITORY_ROOT, nullptr, "VERSIONS.TXT"),
            "/ps/products/vx2/fixes/VERSIONS.TXT");
  EXPECT_EQ(ListFilePath(REPOSITORY_ROOT, "v4", "README.TXT"),
            "/ps/products/vx2/fixes/v4/README.TXT");
  EXPECT_EQ(ListFilePath("/r/", "v4/", "README.TXT"), "/r/v4/README.TXT");
  EXPECT_EQ(ListFilePath("", "", "README.TXT"), "README.TXT");
  EXPECT_EQ(ListFilePath("", "v4", "README.TXT"), "v4/README.TXT");
}

const std::vector<std::pair<std::string, std::string>> kUpdateFiles = {
    {"v4/fix1/BUNDLE.LST", "*header\r\n"},
    {"v4/fix1/B01.ZIP", "zip one"},
    {"v4/fix1/B02.ZIP", "zip two"}};

TEST_F(WorkerTest, DownloadCreatesEveryMissingLevel) {
  Serve(kUpdateFiles);
  std::string target = work / "two/levels/update";
  ASSERT_EQ(Download("v4/fix1", target), 1u);
  EXPECT_EQ(outcome.message, (ULONG)UM_DOWNLOADDONE);
  EXPECT_EQ(outcome.flag, 1u);
  EXPECT_EQ(outcome.code, 0);
  EXPECT_EQ(ListDir(target), (std::vector<std::string>{"B01.ZIP", "B02.ZIP", "BUNDLE.LST"}));
  EXPECT_EQ(ReadFile(target + "/BUNDLE.LST"), "*header\n");
  ExpectWorkerGone();
}

// The id of a process that has ended and been reaped.
pid_t GonePid() {
  pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

// A download removes the staging directories beside the working directory
// that killed runs left, and only those: not one of a process that still
// runs, nor a name of another form.
TEST_F(WorkerTest, DownloadRemovesOnlyTheStagingThatGoneProcessesLeft) {
  Serve(kUpdateFiles);
  std::string target = work / "update";
  MakeDirs(target);
  const std::string gone = ".vxkit-fetch-" + std::to_string(GonePid()) + "-Ab12Cd";
  const std::vector<std::string> kept = {".vxkit-fetch-" + std::to_string(getpid()) + "-Ab12Cd",
                                         ".vxkit-fetch-1-Ab12Cd", ".vxkit-fetch-notes"};
  for (const std::string& name : kept) {
    MakeDirs(work / (name + "/new"));
    WriteFile(work / (name + "/new/B01.ZIP"), "partial");
  }
  MakeDirs(work / (gone + "/new"));
  MakeDirs(work / (gone + "/old"));
  WriteFile(work / (gone + "/new/B01.ZIP"), "partial");
  WriteFile(work / (gone + "/new/.B02.ZIP.part-1-2-3"), "partial");
  WriteFile(work / (gone + "/old/B01.ZIP"), "earlier");
  ASSERT_EQ(Download("v4/fix1", target), 1u);
  EXPECT_EQ(outcome.flag, 1u);
  std::vector<std::string> beside = kept;
  beside.push_back("update");
  std::sort(beside.begin(), beside.end());
  EXPECT_EQ(ListDir(work.path()), beside);
  EXPECT_EQ(ListDir(target), (std::vector<std::string>{"B01.ZIP", "B02.ZIP", "BUNDLE.LST"}));
  ExpectWorkerGone();
}

TEST_F(WorkerTest, DownloadIntoANameTypedWithBlanks) {
  // Created under the name as typed (an existing one is left as it is);
  // the files go to the name without blanks.
  Serve(kUpdateFiles);
  MakeDirs(work / "mydir");
  MakeDirs(work / "our dir");
  WriteFile(work / "our dir/OLD.ZIP", "old");
  MakeDirs(work / "ourdir");
  struct Case {
    std::string typed, written;
    std::vector<std::string> typedHolds;
  } cases[] = {{work / "my dir ", work / "mydir", {}},
               {work / "our dir", work / "ourdir", {"OLD.ZIP"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    outcome = Outcome();
    ASSERT_EQ(Download("v4/fix1", c.typed), 1u);
    EXPECT_EQ(outcome.flag, 1u);
    EXPECT_TRUE(Exists(c.typed));
    EXPECT_EQ(ListDir(c.typed), c.typedHolds);
    EXPECT_EQ(ListDir(c.written), (std::vector<std::string>{"B01.ZIP", "B02.ZIP", "BUNDLE.LST"}));
    ExpectWorkerGone();
  }
}

TEST_F(WorkerTest, DownloadFailuresWithTheirCodes) {
  const std::string noLibrary = root / "nolib";
  MakeDirs(noLibrary);
  struct Case {
    const char* what;
    std::vector<std::string> options;
    std::string updatePath;
    const char* libpath;
    LONG code;
  } cases[] = {
      {"one file refused among many", {"--fail-retr", "B01.ZIP"}, "v4/fix1", nullptr, 9},
      {"login refused", {"--refuse-login"}, "v4/fix1", nullptr, 5},
      {"no such update directory", {}, "v4/nosuch", nullptr, 9},
      {"no FTP service", {}, "v4/fix1", noLibrary.c_str(), -1},
      {"no update name", {}, "v4/ ", nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    outcome = Outcome();
    server.Stop();
    Serve(kUpdateFiles, c.options);
    ScopedEnv libpath("LIBPATH", c.libpath);
    std::string target = work / "update";
    ASSERT_EQ(Download(c.updatePath, target), 1u);
    EXPECT_EQ(outcome.flag, 0u);
    EXPECT_EQ(outcome.code, c.code);
    // The directory made for the download went again, and nothing that
    // was fetched stays beside it.
    EXPECT_TRUE(ListDir(work.path()).empty()) << ::testing::PrintToString(ListDir(work.path()));
    ExpectWorkerGone();
  }
}

// A verified update for another product never reaches the working
// directory of a workstation; the cause names both sides.  A Code Server
// update is left to codepush's checks.
TEST_F(WorkerTest, DownloadOfAnUpdateForAnotherProductIsRefusedWithItsCause) {
  Serve({{"v4/other/BUNDLE.LST", "* 5765XY 4.0.1 EN_US IP21001\r\n"}, {"v4/other/B01.ZIP", "zip"}});
  std::string product = root / "product";
  MakeDirs(product);
  WriteFile(product + "/BUNDLE.LST", "* 5765AB 4.0.0 EN_US BASE\n");
  ScopedEnv productDirectory("ProductDirectory", product.c_str());
  std::string target = work / "update";
  MakeDirs(target);
  WriteFile(target + "/B01.ZIP", "fetched before");
  ASSERT_EQ(Download("v4/other", target), 1u);
  EXPECT_EQ(outcome.flag, 0u);
  EXPECT_EQ(outcome.code, DOWNLOAD_REFUSED);
  EXPECT_EQ(outcome.refusal,
            "the update is for component 5765XY, this product is component 5765AB");
  EXPECT_EQ(outcome.refusalStatus, (ULONG)IDS_REFUSED);
  EXPECT_EQ(outcome.recordLost, "");
  EXPECT_NE(ReadFile(JsonRecordPath(logs / "vx2karv.log")).find("5765XY"), std::string::npos);
  EXPECT_EQ(ListDir(work.path()), std::vector<std::string>{"update"});
  EXPECT_EQ(ReadFile(target + "/B01.ZIP"), "fetched before");
  ExpectWorkerGone();

  outcome = Outcome();
  ASSERT_EQ(Download("v4/other", target, 20000, nullptr, true), 1u);
  EXPECT_EQ(outcome.flag, 1u);
  EXPECT_EQ(outcome.refusal, "");
  EXPECT_EQ(ReadFile(target + "/B01.ZIP"), "zip");
  ExpectWorkerGone();
}

TEST_F(WorkerTest, DownloadWithoutAWorkingDirectoryTouchesNothing) {
  Serve(kUpdateFiles);
  WriteFile(work / "B01.ZIP", "mine");
  WriteFile(work / "keep.txt", "mine too");
  ScopedCwd in(work.path());
  for (const char* typed : {"", "   "}) {
    SCOPED_TRACE(std::string("\"") + typed + "\"");
    outcome = Outcome();
    ASSERT_EQ(Download("v4/fix1", typed), 1u);
    EXPECT_EQ(outcome.flag, 0u);
    EXPECT_EQ(outcome.code, 7);
    EXPECT_EQ(ListDir(work.path()), (std::vector<std::string>{"B01.ZIP", "keep.txt"}));
    EXPECT_EQ(ReadFile(work / "B01.ZIP"), "mine");
    ExpectWorkerGone();
  }
}

// Stopped while the second file is under way, over one connection or
// several: nothing reaches the working directory, and the staging goes
// with the worker.
TEST_F(WorkerTest, StoppedDownloadWritesAndPostsNothingMore) {
  for (const char* connections : {"1", "4"}) {
    SCOPED_TRACE(connections);
    ScopedEnv connectionsSetting("FtpConnections", connections);
    server.Stop();
    // At 200 KB/s the first file takes a moment, the second several seconds.
    Serve({{"v4/fix1/A1.ZIP", std::string(50000, 'a')},
           {"v4/fix1/B2.ZIP", std::string(1500000, 'b')},
           {"v4/fix1/C3.ZIP", "c"}},
          {"--throttle", "200000"});
    std::string target = work / ("update" + std::string(connections));
    MakeDirs(target);
    APIRET stopped = 99;
    bool staged = false;
    outcome = Outcome();
    ULONG result = Download("v4/fix1", target, 6000, [&] {
      staged = WaitUntil([&] {
        for (const std::string& name : ListDir(work.path()))
          if (Exists(work / (name + "/new/A1.ZIP"))) return true;
        return false;
      });
      stopped = DosKillThread(worker);
    });
    EXPECT_TRUE(staged);
    EXPECT_EQ(result, 2u);  // no completion message came
    EXPECT_EQ(outcome.completions, 0);
    EXPECT_EQ(stopped, (APIRET)NO_ERROR);
    ExpectWorkerGone();
    EXPECT_TRUE(ListDir(target).empty()) << ::testing::PrintToString(ListDir(target));
    for (const std::string& name : ListDir(work.path())) EXPECT_EQ(name.rfind("update", 0), 0u);
  }
}

}  // namespace
