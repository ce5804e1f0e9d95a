// The update run as the dialog starts it: on a thread of its own, with the
// request's Window set, reporting by a posted UM_RUNDONE or UM_STARTFAILED
// and ending its thread.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "platform/dos/thread.h"
#include "platform/pm/dialog.h"
#include "platform/pm/string.h"
#include "platform/pm/window.h"
#include "testing/testsupport.h"
#include "updatemanager/startup.h"
#include "updatemanager/syntaxdialog.h"
#include "updatemanager/updaterun.h"

using namespace testing_support;

namespace {

// Runs RunUpdate on a second thread behind a real modal dialog and checks what comes back. For
// each case the test fills an UpdateRequest and passes a Posted to WinDlgBox; RunnerDlgProc starts
// the thread on WM_INITDLG and copies the posted message into that Posted before it dismisses the
// dialog. Only then does the test compare the message, the request, the log and the working
// directory, and wait for the thread to end.
struct Posted {
  UpdateRequest* request = nullptr;
  TID thread = 0;
  ULONG message = 0;
  ULONG first = 0;
  ULONG second = 0;
};

// Stands in for the Software Update dialog: starts the run when it opens,
// ends with the message that the run posts.
MRESULT RunnerDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  // Only WM_INITDLG carries the pointer, so it is kept here for the message that the run posts
  // later.
  static Posted* posted = nullptr;
  switch (msg) {
    case WM_INITDLG:
      posted = static_cast<Posted*>(PVOIDFROMMP(mp2));
      // Must be set before the thread starts: with no Window, RunUpdate takes the windowless path
      // and posts nothing.
      posted->request->Window = hwnd;
      EXPECT_EQ(DosCreateThread(&posted->thread, RunUpdateThread,
                                reinterpret_cast<ULONG_PTR>(posted->request), CREATE_READY, 40960),
                static_cast<APIRET>(NO_ERROR));
      return MRFROMLONG(FALSE);
    case UM_RUNDONE:
    case UM_STARTFAILED:
      posted->message = msg;
      posted->first = LONGFROMMP(mp1);
      posted->second = LONGFROMMP(mp2);
      WinDismissDlg(hwnd, DID_OK);
      return 0;
  }
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

// Enters a directory and returns to the old one at scope end. The test declares it after its
// TempDir, so the process has left the directory before the TempDir is destroyed.
struct ScopedCwd {
  char saved[PATH_MAX];
  explicit ScopedCwd(const std::string& to) {
    EXPECT_NE(getcwd(saved, sizeof saved), nullptr);
    EXPECT_EQ(chdir(to.c_str()), 0) << to;
  }
  ~ScopedCwd() { EXPECT_EQ(chdir(saved), 0); }
};

// Asks every 5 ms until the thread id is no longer known, and gives up with false after 5 seconds.
bool ThreadEnded(TID tid) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (DosKillThread(tid) != ERROR_INVALID_THREADID) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST(UpdateThread, PostsItsOutcomeAndEnds) {
  TempDir dir;
  std::string programs = dir / "programs", work = dir / "work", records = dir / "records";
  std::string package = dir / "package";
  for (const std::string& d : {programs, work, records, package}) MakeDirs(d);
  WriteFile(package + "/BUNDLE.LST", "* VX2 4.1 ENU KARV042\n");
  // Only vxsetup is installed here; the Code Server case relies on codepush being absent.
  std::filesystem::copy_file(BuildPath("tests/recordsetup"), programs + "/vxsetup");
  chmod((programs + "/vxsetup").c_str(), 0755);
  std::string log = dir / "vx2karv.log";
  std::strcpy(UpdateLogPath, log.c_str());
  std::string savedPath = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", programs.c_str(), 1);
  setenv("RECORD_DIR", records.c_str(), 1);
  setenv("RECORD_STATUS", "8", 1);
  ScopedCwd inside(work);

  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  ASSERT_NE(hmq, NULLHANDLE);

  struct Case {
    const char* what;
    ULONG flags;
    bool blockResponseFile;
    ULONG message;
    ULONG first;
    ULONG second;
    bool logged;
  } cases[] = {
      {"apply that ends with 8", REQ_APPLY, false, UM_RUNDONE, 8, 0, true},
      {"response file cannot be created", REQ_APPLY, true, UM_STARTFAILED, ERROR_ACCESS_DENIED, 0,
       false},
      {"codepush not found", REQ_APPLY | REQ_CODESERVER, false, UM_STARTFAILED,
       ERROR_FILE_NOT_FOUND, REQ_CODESERVER, false},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(log);
    // A directory under the response file's name is not a regular file, so the run does not clear
    // it away and starts no child.
    if (c.blockResponseFile) MakeDirs(work + "/VXFIX.RSP");
    UpdateRequest request;
    request.Flags = c.flags;
    request.Source = package;
    request.CodeServer = dir / "server";
    // A marker: a refused start with a Window leaves Result alone, so 77 survives, while a
    // finished child replaces it with 8.
    request.Result = 77;
    Posted posted;
    posted.request = &request;
    WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, RunnerDlgProc, 0, IDD_SYNTAX, &posted);

    EXPECT_EQ(posted.message, c.message) << c.what;
    EXPECT_EQ(posted.first, c.first) << c.what;
    EXPECT_EQ(posted.second, c.second) << c.what;
    EXPECT_EQ(request.Result, c.message == UM_RUNDONE ? static_cast<LONG>(c.first) : 77) << c.what;
    EXPECT_EQ(Exists(log), c.logged) << c.what;
    // The outcome is posted before DosExit, so a closed dialog does not yet prove that the thread
    // has ended.
    EXPECT_TRUE(ThreadEnded(posted.thread)) << c.what;
    if (c.blockResponseFile) std::filesystem::remove(work + "/VXFIX.RSP");
    EXPECT_EQ(ListDir(work), std::vector<std::string>{}) << c.what;
  }

  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
  setenv("PATH", savedPath.c_str(), 1);
  unsetenv("RECORD_DIR");
  unsetenv("RECORD_STATUS");
}

}  // namespace
