// The update log record, the package header, the response file, a Code
// Server run through the real codepush, and the run on a thread of its own
// as the dialog starts it.
#include "updatemanager/updaterun.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "platform/dos/thread.h"
#include "platform/pm/dialog.h"
#include "platform/pm/strtable.h"
#include "platform/pm/window.h"
#include "testing/testsupport.h"
#include "updatemanager/startup.h"
#include "updatemanager/syntaxdialog.h"

using namespace testing_support;

namespace {

const char kTimeLine[] =
    "(Sun|Mon|Tue|Wed|Thu|Fri|Sat) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
    "( [1-9]|[12][0-9]|3[01]) ([01][0-9]|2[0-3]):[0-5][0-9]:[0-6][0-9] [0-9]{4}\n";

// A log in a fresh directory, named in UpdateLogPath.
struct LogFixture : ::testing::Test {
  TempDir dir;
  std::string log = dir / "vx2karv.log";
  std::string package = dir / "fix";
  void SetUp() override {
    std::strcpy(UpdateLogPath, log.c_str());
    MakeDirs(package);
    WriteFile(package + "/BUNDLE.LST", "* VX2 4.1 ENU KARV042\nbin/prog\n");
  }
  // The log's text with the time line checked and taken out.
  std::string Record() {
    std::string text = ReadFile(log);
    std::smatch found;
    if (!std::regex_search(text, found, std::regex(std::string("\n") + kTimeLine))) return text;
    return text.substr(0, found.position() + 1) + "<time>\n" +
           text.substr(found.position() + found.length());
  }
};

using WriteUpdateLogTest = LogFixture;

TEST_F(WriteUpdateLogTest, WritesHeadingTimeAndDetailForEachOutcome) {
  const std::string head20 = "===== VXFIX: Software Update applied =====\n<time>\n";
  const std::string head23 =
      "===== VXFIX: Software Update install failed or was aborted =====\n<time>\n";
  const std::string local = " Source: @\n Version: 4.1\n KARV: KARV042\n Language: ENU";
  const std::string internet =
      " Source: Internet\n Local: @\n Version: 4.1\n KARV: KARV042\n Language: ENU";
  // Every line ends with a line feed alone; a failure's cause follows on a
  // line of its own.
  const std::string setup8 = "\n Cause: the setup program could not carry out the request";
  struct Case {
    ULONG flags;
    LONG result;
    std::string record;  // "@" stands for the package
  } cases[] = {
      {REQ_APPLY, 0, head20 + local + "\n\n"},
      {REQ_APPLY | REQ_BACKUP, 4, head20 + local + "\n\n"},
      {REQ_APPLY, 0xFE00, head20 + local + "\n\n"},
      {REQ_APPLY, 0xFE04, head20 + local + "\n\n"},
      {REQ_APPLY, 8, head23 + local + "\nReturn code: 0x8" + setup8 + "\n\n"},
      {REQ_APPLY, 0xFFFA,
       head23 + local + "\nReturn code: 0xfffa\n Cause: vxsetup ended with result 65530\n\n"},
      {REQ_APPLY, -6,
       head23 + local + "\nReturn code: 0xfffffffa\n Cause: vxsetup ended with result -6\n\n"},
      {REQ_APPLY, 0xFE01,
       head23 + local + "\nReturn code: 0xfe01\n Cause: vxsetup ended with result 65025\n\n"},
      {REQ_APPLY | REQ_INTERNET, 0, head20 + internet + "\n\n"},
      {REQ_APPLY | REQ_INTERNET, 0xFE04, head20 + internet + "\n\n"},
      {REQ_APPLY | REQ_INTERNET, 8, head23 + internet + "\n Return code: 0x8" + setup8 + "\n\n"},
      {REQ_RESTORE, 0, "===== VXFIX: Backup restored =====\n<time>\n\n\n"},
      {REQ_RESTORE, 0xFE00, "===== VXFIX: Backup restored =====\n<time>\n\n\n"},
      {REQ_RESTORE, 12,
       "===== VXFIX: Backup restore failed or was aborted =====\n<time>\n"
       " Cause: there is no backup to restore or delete\n\n"},
      {REQ_DELETE | REQ_QUIET, 4, "===== VXFIX: Backup deleted =====\n<time>\n\n\n"},
      {REQ_DELETE, 0xFFFA,
       "===== VXFIX: Backup deletion failed or was aborted =====\n<time>\n"
       " Cause: vxsetup ended with result 65530\n\n"},
      // A Code Server run: the detail text only, after codepush's lines.
      {REQ_APPLY | REQ_CODESERVER, 0, local + "\n\n"},
      {REQ_APPLY | REQ_CODESERVER, 0xFFFA,
       local + "\nReturn code: 0xfffa\n Cause: the package is for another version\n\n"},
      {REQ_APPLY | REQ_CODESERVER | REQ_INTERNET, 0xFFFE,
       internet + "\n Return code: 0xfffe\n Cause: the package is not a valid update package\n\n"},
      // No action, or several: which value ran and how it ended.
      {REQ_QUIET, 8,
       "===== VXFIX: Update action 0x0 failed or was aborted =====\n<time>\nReturn code: 0x8" +
           setup8 + "\n\n"},
      {REQ_APPLY | REQ_DELETE, 0,
       "===== VXFIX: Update action 0x9 ended =====\n<time>\nReturn code: 0x0\n\n"},
      {REQ_APPLY | REQ_RESTORE | REQ_DELETE, 0xFE04,
       "===== VXFIX: Update action 0xd ended =====\n<time>\nReturn code: 0xfe04\n\n"},
  };
  for (const Case& c : cases) {
    unlink(log.c_str());
    UpdateRequest request;
    request.Flags = c.flags;
    request.Result = c.result;
    request.Source = package;
    WriteUpdateLog(request);
    std::string expected = c.record;
    if (size_t at = expected.find('@'); at != std::string::npos) expected.replace(at, 1, package);
    EXPECT_EQ(Record(), expected) << "flags " << c.flags << " result " << c.result;
  }
}

TEST_F(WriteUpdateLogTest, PackageHeaderGivesVersionFixIdAndLanguage) {
  struct Case {
    const char* name;  // file in the package; null: none
    std::string content;
    std::string values;  // version | KARV | language as logged
  } cases[] = {
      {"BUNDLE.LST", "* VX2 4.1 ENU KARV042\n", "4.1 | KARV042 | ENU"},
      {"bundle.lst", "*   VX2   4.0.1  *  KARV7  trailing\r\nsecond\n", "4.0.1 | KARV7 | *"},
      {"BUNDLE.LST", "* VX2 4.1 ENU\n", "4.1 | ??? | ENU"},
      {"BUNDLE.LST", "* VX2 4.1 ENU\r\n", "4.1 | ??? | ENU"},
      {"BUNDLE.LST", "* VX2 4.1", "4.1 | ??? | ???"},
      {"BUNDLE.LST", "*VX2 4.1 ENU KARV042\n", "4.1 | KARV042 | ENU"},
      {"BUNDLE.LST", "VX2 4.1 ENU KARV042\n", "??? | ??? | ???"},
      {"BUNDLE.LST", " * VX2 4.1 ENU KARV042\n", "??? | ??? | ???"},
      {"BUNDLE.LST", "*\n", "??? | ??? | ???"},
      {"BUNDLE.LST", "*", "??? | ??? | ???"},
      {"BUNDLE.LST", "", "??? | ??? | ???"},
      {"BUNDLE.LST", "\n* VX2 4.1 ENU KARV042\n", "??? | ??? | ???"},
      // At most 79 characters are read: the language is cut, the fix id lost.
      {"BUNDLE.LST", "* " + std::string(70, 'C') + " 4.1 ENGLISH KARV042\n", "4.1 | ??? | EN"},
      {nullptr, "", "??? | ??? | ???"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(package);
    MakeDirs(package);
    if (c.name) WriteFile(package + "/" + c.name, c.content);
    PackageHeader header = ReadPackageHeader(package);
    EXPECT_EQ(header.Version + " | " + header.FixId + " | " + header.Language, c.values)
        << c.content;
  }
  PackageHeader none = ReadPackageHeader(std::nullopt);
  EXPECT_EQ(none.Version + " | " + none.FixId + " | " + none.Language, "??? | ??? | ???");

  // The same values reach the record; without a source all are "???".
  UpdateRequest request;
  request.Flags = REQ_APPLY;
  WriteUpdateLog(request);
  EXPECT_EQ(Record(),
            "===== VXFIX: Software Update applied =====\n<time>\n"
            " Source: \n Version: ???\n KARV: ???\n Language: ???\n\n");
}

TEST_F(WriteUpdateLogTest, AppendsAndMakesTheLogsMissingDirectories) {
  WriteFile(log, "codepush line\n");
  UpdateRequest request;
  request.Flags = REQ_DELETE;
  EXPECT_TRUE(WriteUpdateLog(request));
  EXPECT_EQ(Record(), "codepush line\n===== VXFIX: Backup deleted =====\n<time>\n\n\n");

  std::string missing = dir / "no/such/dir/vx2karv.log";
  std::strcpy(UpdateLogPath, missing.c_str());
  EXPECT_TRUE(WriteUpdateLog(request));
  EXPECT_TRUE(Exists(missing));
}

// A log that cannot be written is reported to the caller, never silently.
TEST_F(WriteUpdateLogTest, ALogThatCannotBeWrittenIsReported) {
  WriteFile(dir / "file", "");
  std::string underFile = dir / "file/vx2karv.log";
  std::strcpy(UpdateLogPath, underFile.c_str());
  UpdateRequest request;
  request.Flags = REQ_RESTORE;
  EXPECT_FALSE(WriteUpdateLog(request));
  if (access("/dev/full", W_OK) == 0) {
    std::strcpy(UpdateLogPath, "/dev/full");
    EXPECT_FALSE(WriteUpdateLog(request));
  }
}

TEST(WriteResponseFile, WritesFourLinesInTheCurrentDirectory) {
  struct Case {
    ULONG flags;
    std::optional<std::string> source;
    std::string lines;
  } cases[] = {
      {REQ_APPLY | REQ_BACKUP, "/fix", "VXUPDATETYPE = 20\nBACKUP = 1\nVXSOURCE = /fix\n"},
      {REQ_APPLY | REQ_QUIET, "/a b", "VXUPDATETYPE = 20\nBACKUP = 0\nVXSOURCE = /a b\n"},
      {REQ_RESTORE, std::nullopt, "VXUPDATETYPE = 21\nBACKUP = 0\nVXSOURCE = \n"},
      {REQ_DELETE, "/fix", "VXUPDATETYPE = 22\nBACKUP = 0\nVXSOURCE = /fix\n"},
      {0, std::nullopt, "VXUPDATETYPE = 0\nBACKUP = 0\nVXSOURCE = \n"},
      {REQ_RESTORE | REQ_DELETE | REQ_BACKUP, std::nullopt,
       "VXUPDATETYPE = 0\nBACKUP = 1\nVXSOURCE = \n"},
  };
  TempDir dir;
  ScopedCwd inside(dir.path());
  for (const Case& c : cases) {
    UpdateRequest request;
    request.Flags = c.flags;
    request.Source = c.source;
    EXPECT_TRUE(WriteResponseFile(request));
    EXPECT_EQ(ReadFile(dir / "VXFIX.RSP"), "* Response file created by VXFIX\n" + c.lines);
    unlink((dir / "VXFIX.RSP").c_str());
  }
}

// The response file is made new: whatever stands under its name in any
// case (an older file, a directory, a link to a victim) is refused with
// ERROR_FILE_EXISTS and left exactly as it was.
TEST(WriteResponseFile, NeverOverwritesWhatIsAlreadyThere) {
  TempDir dir;
  ScopedCwd inside(dir.path());
  std::string victim = dir / "victim";
  WriteFile(victim, "precious");
  struct Case {
    const char* name;
    char kind;  // f file, d directory, l link to the victim
  } cases[] = {{"VXFIX.RSP", 'f'},
               {"vxfix.rsp", 'f'},
               {"VXFIX.RSP", 'd'},
               {"VXFIX.RSP", 'l'},
               {"vxfix.rsp", 'l'}};
  for (const Case& c : cases) {
    std::string name = dir / c.name;
    if (c.kind == 'f') WriteFile(name, "older");
    if (c.kind == 'd') MakeDirs(name);
    if (c.kind == 'l') {
      ASSERT_EQ(symlink(victim.c_str(), name.c_str()), 0);
    }
    UpdateRequest request;
    request.Flags = REQ_RESTORE;
    APIRET error = NO_ERROR;
    EXPECT_FALSE(WriteResponseFile(request, &error)) << c.name << c.kind;
    EXPECT_EQ(error, static_cast<APIRET>(ERROR_FILE_EXISTS)) << c.name << c.kind;
    EXPECT_EQ(ReadFile(victim), "precious");
    if (c.kind == 'f') {
      EXPECT_EQ(ReadFile(name), "older");
    }
    std::filesystem::remove(name);
  }
}

// A Code Server run gives codepush the log path (relative stays relative),
// the source and the Code Server directory separated by single blanks, and
// writes no response file; a blank in a path makes one more argument.
TEST_F(LogFixture, CodepushReceivesLogSourceAndCodeServer) {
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
    std::strcpy(UpdateLogPath, c.logPath.c_str());
    UpdateRequest request;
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
TEST_F(LogFixture, CodeServerRunLogsAfterCodepush) {
  std::string codepush = BuildPath("bin/codepush");
  if (!Exists(codepush)) GTEST_SKIP() << "codepush is not built";
  std::string server = dir / "server";
  MakeDirs(server);
  WriteFile(server + "/B01.ZIP", "");
  WriteFile(server + "/syslevel.qrt", SystemLevel());
  std::string savedPath = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", BuildPath("bin").c_str(), 1);

  UpdateRequest request;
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
  // The detail text closes with the return code and codepush's cause.
  std::string tail = " Source: " + package +
                     "\n Version: 4.1\n KARV: KARV042\n Language: ENU\nReturn code: 0xfffa\n";
  size_t at = text.rfind(tail);
  ASSERT_NE(at, std::string::npos) << text;
  std::string cause = text.substr(at + tail.size());
  EXPECT_TRUE(std::regex_match(cause, std::regex(" Cause: [^\n]*version[^\n]*\n\n"))) << cause;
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
      {"response file cannot be created", REQ_APPLY, true, UM_STARTFAILED, ERROR_FILE_EXISTS, 0,
       false},
      {"codepush not found", REQ_APPLY | REQ_CODESERVER, false, UM_STARTFAILED,
       ERROR_FILE_NOT_FOUND, REQ_CODESERVER, false},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(log);
    if (c.blockResponseFile) MakeDirs(work + "/VXFIX.RSP");
    UpdateRequest request;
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
