// A Code Server run through the real codepush, and the run on a thread of
// its own as the dialog starts it.
#include "updatemanager/updaterun.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "platform/dos/thread.h"
#include "platform/pm/dialog.h"
#include "platform/pm/strtable.h"
#include "platform/pm/window.h"
#include "testing/testsupport.h"
#include "updatemanager/syntaxdialog.h"

using namespace testing_support;

namespace {

// A package of fix KARV042 in the directory, which is returned.
std::string Package(const std::string& directory) {
  MakeDirs(directory);
  WriteFile(directory + "/BUNDLE.LST", "* VX2 4.1 ENU KARV042\nbin/prog\n");
  return directory;
}

// A run's log in a fresh directory, and a package to apply.
struct RunFixture : ::testing::Test {
  TempDir dir;
  std::string log = dir / "vx2karv.log";
  std::string package = Package(dir / "fix");
};

// A Code Server run gives codepush the log path (relative stays relative),
// the source and the Code Server directory separated by single blanks, and
// writes no response file; a blank in a path makes one more argument.
TEST_F(RunFixture, CodepushReceivesLogSourceAndCodeServer) {
  std::string programs = dir / "programs", records = dir / "records", work = dir / "work";
  for (const std::string& d : {programs, records, work}) MakeDirs(d);
  std::filesystem::copy_file(BuildPath("tests/recordsetup"), programs + "/codepush");
  chmod((programs + "/codepush").c_str(), 0755);
  std::string savedPath = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", programs.c_str(), 1);
  setenv("RECORD_DIR", records.c_str(), 1);
  setenv("RECORD_STATUS", "0", 1);
  ScopedCwd inside(work);

  struct Case {
    std::string logPath;
    std::string server;
    std::string args;
  } cases[] = {
      {"vx2karv.log", "/srv/code", "vx2karv.log\n" + package + "\n/srv/code\n"},
      {log, "/srv/code server", log + "\n" + package + "\n/srv/code\nserver\n"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(records + "/args");
    UpdateRequest request;
    request.LogPath = c.logPath;
    request.Flags = REQ_APPLY | REQ_CODESERVER;
    request.Source = package;
    request.CodeServer = c.server;
    EXPECT_EQ(RunUpdate(request), 0);
    EXPECT_EQ(ReadFile(records + "/args"), c.args);
    EXPECT_FALSE(Exists(records + "/rsp"));
    EXPECT_EQ(request.CodeServer, std::nullopt);
  }
  // The relative log lies in the current directory: detail text only.
  EXPECT_EQ(ReadFile(work + "/vx2karv.log"),
            " Source: " + package + "\n Version: 4.1\n KARV: KARV042\n Language: ENU\n\n");
  setenv("PATH", savedPath.c_str(), 1);
  unsetenv("RECORD_DIR");
  unsetenv("RECORD_STATUS");
}

// syslevel.qrt of a Code Server at version byte 0x40 for component VX2.
std::string SystemLevel() {
  std::string level(37 + 113, '\0');
  level[33] = 37;
  level[37 + 3] = 0x40;
  std::memcpy(&level[37 + 15], "QZ10000_", 8);
  std::memcpy(&level[37 + 23], "VX2 Product ENU", 15);
  std::memcpy(&level[37 + 103], "VX2", 3);
  return level;
}

// A Code Server run through the real codepush: its lines come first, then
// the detail text of vxfix with no heading or time line; codepush's -6
// arrives as 65530.
TEST_F(RunFixture, CodeServerRunLogsAfterCodepush) {
  std::string codepush = BuildPath("bin/codepush");
  if (!Exists(codepush)) GTEST_SKIP() << "codepush is not built";
  std::string server = dir / "server";
  MakeDirs(server);
  WriteFile(server + "/B01.ZIP", "");
  WriteFile(server + "/syslevel.qrt", SystemLevel());
  std::string savedPath = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", BuildPath("bin").c_str(), 1);

  UpdateRequest request;
  request.LogPath = log;
  request.Flags = REQ_APPLY | REQ_CODESERVER;
  request.Source = package;
  request.CodeServer = server;
  LONG result = RunUpdate(request);
  setenv("PATH", savedPath.c_str(), 1);

  EXPECT_EQ(result, 65530);
  EXPECT_EQ(request.Result, 65530);
  EXPECT_EQ(request.CodeServer, std::nullopt);
  std::string text = ReadFile(log);
  EXPECT_EQ(text.rfind("===== VXFIX: Code Server Update Processing =====\n", 0), 0u) << text;
  // The detail text closes the log with the return code; codepush's cause
  // stays with the run.
  std::string tail = " Source: " + package +
                     "\n Version: 4.1\n KARV: KARV042\n Language: ENU\nReturn code: 0xfffa\n\n";
  size_t at = text.rfind(tail);
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_EQ(at + tail.size(), text.size()) << text;
  EXPECT_NE(request.Cause.find("version"), std::string::npos) << request.Cause;
  EXPECT_EQ(text.find('\r'), std::string::npos);
  EXPECT_EQ(text.find("===== VXFIX: Software"), std::string::npos);
  std::string before = text.substr(0, at);
  EXPECT_EQ(before.substr(before.size() - server.size() - 1), server + "\n") << text;
}

// The update run as the dialog starts it: on a thread of its own, with the
// request's Window set, reporting by a posted UM_RUNDONE or UM_STARTFAILED
// and ending its thread.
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
  static Posted* posted = nullptr;
  switch (msg) {
    case WM_INITDLG:
      posted = static_cast<Posted*>(PVOIDFROMMP(mp2));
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

// Asking only, never stopping the thread: it must end by itself.
bool ThreadEnded(TID tid) { return DosWaitThreadEnd(tid, 30000); }

TEST(UpdateThread, PostsItsOutcomeAndEnds) {
  TempDir dir;
  std::string programs = dir / "programs", work = dir / "work", records = dir / "records";
  std::string package = dir / "package";
  for (const std::string& d : {programs, work, records, package}) MakeDirs(d);
  WriteFile(package + "/BUNDLE.LST", "* VX2 4.1 ENU KARV042\n");
  std::filesystem::copy_file(BuildPath("tests/recordsetup"), programs + "/vxsetup");
  chmod((programs + "/vxsetup").c_str(), 0755);
  std::string log = dir / "vx2karv.log";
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
      {"response file cannot be created", REQ_APPLY, true, UM_STARTFAILED, ERROR_FILE_EXISTS, 0,
       false},
      {"codepush not found", REQ_APPLY | REQ_CODESERVER, false, UM_STARTFAILED,
       ERROR_FILE_NOT_FOUND, REQ_CODESERVER, false},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(log);
    if (c.blockResponseFile) MakeDirs(work + "/VXFIX.RSP");
    UpdateRequest request;
    request.LogPath = log;
    request.Flags = c.flags;
    request.Source = package;
    request.CodeServer = dir / "server";
    request.Result = 77;
    Posted posted;
    posted.request = &request;
    WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, RunnerDlgProc, 0, IDD_SYNTAX, &posted);

    EXPECT_EQ(posted.message, c.message) << c.what;
    EXPECT_EQ(posted.first, c.first) << c.what;
    EXPECT_EQ(posted.second, c.second) << c.what;
    EXPECT_EQ(request.Result, c.message == UM_RUNDONE ? static_cast<LONG>(c.first) : 77) << c.what;
    EXPECT_EQ(Exists(log), c.logged) << c.what;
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
