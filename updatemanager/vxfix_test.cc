// vxfix end to end: the real binary in a test install, with a recording
// setup program (or the real vxsetup) installed beside it as vxsetup.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "testing/testsupport.h"

using namespace testing_support;

namespace {

const char kResponseHeader[] = "* Response file created by VXFIX\n";

void Install(const std::string& from, const std::string& to) {
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
  chmod(to.c_str(), 0755);
}

bool WaitFor(const std::string& path) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!Exists(path)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// <root>/bin/vxfix with a setup program beside it, a working directory, a
// directory for the recorder's records, and an update package.
struct TestInstall {
  enum Setup { RECORDER, REAL_VXSETUP, NO_SETUP };

  TempDir root;
  std::string bin = root / "bin";
  std::string work = root / "work";
  std::string records = root / "records";
  std::string package = root / "package";
  std::string log = bin + "/vx2karv.log";

  explicit TestInstall(Setup setup = RECORDER) {
    MakeDirs(bin);
    MakeDirs(work);
    MakeDirs(records);
    MakeDirs(package);
    Install(BuildPath("bin/vxfix"), bin + "/vxfix");
    if (setup == RECORDER) Install(BuildPath("tests/recordsetup"), bin + "/vxsetup");
    if (setup == REAL_VXSETUP) Install(BuildPath("bin/vxsetup"), bin + "/vxsetup");
    WriteFile(package + "/BUNDLE.LST", "* VX2 4.1 ENU KARV042\n");
  }

  // Runs vxfix in the working directory.  No DPATH and no
  // REMOTE_INSTALL_STATE unless env sets them; PATH holds no setup program.
  RunResult Vxfix(const std::vector<std::string>& args,
                  std::map<std::string, std::string> env = {}) {
    RunOptions options;
    options.cwd = work;
    options.unsetEnv = {"REMOTE_INSTALL_STATE", "DPATH", "RECORD_WAIT", "RECORD_SIGNAL"};
    env.emplace("RECORD_DIR", records);
    env.emplace("PATH", root.path());
    options.setEnv = env;
    return Run(bin + "/vxfix", args, options);
  }

  bool SetupRan() const { return Exists(records + "/args"); }
  std::string Args() const { return ReadFile(records + "/args"); }
  std::string Response() const { return ReadFile(records + "/rsp"); }
};

// The records of a log: heading, asctime time line, detail, blank line.
struct LogRecord {
  std::string heading;
  std::string detail;
};

std::vector<LogRecord> Records(const std::string& log) {
  static const std::regex record(
      "(=====[^\n]*=====)\n"
      "(Sun|Mon|Tue|Wed|Thu|Fri|Sat) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
      "[ 123][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4}\n"
      "([\\s\\S]*?)\n\n");
  std::vector<LogRecord> found;
  size_t consumed = 0;
  for (std::sregex_iterator it(log.begin(), log.end(), record), end; it != end; ++it) {
    if (static_cast<size_t>(it->position()) != consumed) break;
    found.push_back({(*it)[1], (*it)[4]});
    consumed += it->length();
  }
  EXPECT_EQ(consumed, log.size()) << "log holds more than whole records:\n" << log;
  return found;
}

std::string Detail(const std::string& source, const std::string& tail = "") {
  return " Source: " + source + "\r\n Version: 4.1\r\n KARV: KARV042\r\n Language: ENU" + tail;
}

// Exit statuses of command lines that show nothing and start nothing.
TEST(Vxfix, RefusedCommandLinesExitWithTheirStatusAndDoNothing) {
  struct Case {
    std::vector<std::string> args;
    std::string remoteState;  // empty: not set
    int status;
  } cases[] = {
      {{"/?"}, "8", 8},             // 3080 = 0x0C08
      {{"/Q", "/A", "x"}, "8", 8},  // nothing else is parsed
      {{"/A"}, "", 22},             // 5632 = 0x1600
      {{"/Q", "/A"}, "", 22},
      {{"/Q"}, "", 22},
      {{"/Q", "/X", "extra"}, "", 22},
      {{"/B", "/U"}, "", 22},
      {{"/Q", "/D", "/B"}, "", 22},
      {{"/Q", "/B"}, "", 22},
      {{"/U", "/B"}, "0", 22},
  };
  for (const Case& c : cases) {
    TestInstall install;
    std::map<std::string, std::string> env;
    if (!c.remoteState.empty()) env["REMOTE_INSTALL_STATE"] = c.remoteState;
    RunResult result = install.Vxfix(c.args, env);
    std::string label = ::testing::PrintToString(c.args) + " state " + c.remoteState;
    EXPECT_EQ(result.status, c.status) << label;
    EXPECT_EQ(result.out + result.err, "") << label;
    EXPECT_FALSE(install.SetupRan()) << label;
    EXPECT_FALSE(Exists(install.log)) << label;
    EXPECT_EQ(ListDir(install.work), std::vector<std::string>{}) << label;
  }
}

// The Software Update path (no arguments, or a valid request that is not
// quiet) opens the dialog; updatedialog_test drives it through VxfixMain.

// What the setup program is given: its parameter string, the response file
// in its (inherited) current directory; the response file is gone after.
TEST(Vxfix, SetupProgramReceivesParametersAndResponseFile) {
  struct Case {
    std::vector<std::string> args;
    std::string remoteState;
    std::string setupArgs;
    std::string response;  // after the header line; "@" stands for the package
  } cases[] = {
      {{"/Q", "/A", "@", "/B"},
       "",
       "/R\nVXFIX.RSP\n/Q\n",
       "VXUPDATETYPE = 20\nBACKUP = 1\nVXSOURCE = @\n"},
      {{"-a", "@", "-q"},
       "",
       "/R\nVXFIX.RSP\n/q\n",
       "VXUPDATETYPE = 20\nBACKUP = 0\nVXSOURCE = @\n"},
      {{"/A", "@", "/B"}, "1", "/R\nVXFIX.RSP\n", "VXUPDATETYPE = 20\nBACKUP = 1\nVXSOURCE = @\n"},
      {{"/Q", "/U", "-x", "extra"},
       "",
       "/R\nVXFIX.RSP\n/Q\n/x\nextra\n",
       "VXUPDATETYPE = 21\nBACKUP = 0\nVXSOURCE = \n"},
      {{"/d", "/Q"}, "", "/R\nVXFIX.RSP\n/Q\n", "VXUPDATETYPE = 22\nBACKUP = 0\nVXSOURCE = \n"},
      // No arguments under REMOTE_INSTALL_STATE: the empty action runs.
      {{}, "0", "/R\nVXFIX.RSP\n", "VXUPDATETYPE = 0\nBACKUP = 0\nVXSOURCE = \n"},
      // Several actions run as one with update type 0.
      {{"/Q", "/A", "@", "/D"},
       "",
       "/R\nVXFIX.RSP\n/Q\n",
       "VXUPDATETYPE = 0\nBACKUP = 0\nVXSOURCE = @\n"},
  };
  for (Case& c : cases) {
    TestInstall install;
    for (std::string& arg : c.args)
      if (arg == "@") arg = install.package;
    std::string response = c.response;
    if (size_t at = response.find('@'); at != std::string::npos)
      response.replace(at, 1, install.package);
    std::map<std::string, std::string> env;
    if (!c.remoteState.empty()) env["REMOTE_INSTALL_STATE"] = c.remoteState;
    std::string label = ::testing::PrintToString(c.args);
    RunResult result = install.Vxfix(c.args, env);
    EXPECT_EQ(result.status, 0) << label;
    ASSERT_TRUE(install.SetupRan()) << label;
    EXPECT_EQ(install.Args(), c.setupArgs) << label;
    EXPECT_EQ(install.Response(), kResponseHeader + response) << label;
    EXPECT_EQ(ReadFile(install.records + "/cwd"), install.work) << label;
    EXPECT_EQ(ListDir(install.work), std::vector<std::string>{}) << label;
  }
}

// The windowless run ends with the setup program's result, and the log
// record says what ran and how it ended.
TEST(Vxfix, WindowlessRunReturnsSetupResultAndLogsIt) {
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    int status;
    std::string heading;
    std::string detail;  // "@" stands for the package
  } cases[] = {
      {{"/Q", "/A", "@", "/B"},
       {{"RECORD_STATUS", "0"}},
       0,
       "===== VXFIX: Software Update applied =====",
       Detail("@")},
      {{"/Q", "/A", "@"},
       {{"RECORD_STATUS", "4"}},
       4,
       "===== VXFIX: Software Update applied =====",
       Detail("@")},
      {{"/Q", "/A", "@"},
       {{"RECORD_STATUS", "8"}},
       8,
       "===== VXFIX: Software Update install failed or was aborted =====",
       Detail("@", "\r\nReturn code: 0x8")},
      // codepush's -6 and any status above 127 come back widened.
      {{"/Q", "/A", "@"},
       {{"RECORD_STATUS", "250"}},
       250,
       "===== VXFIX: Software Update install failed or was aborted =====",
       Detail("@", "\r\nReturn code: 0xfffa")},
      // A setup program killed by a signal never counts as a success.
      {{"/Q", "/A", "@"},
       {{"RECORD_SIGNAL", "9"}},
       0x89,
       "===== VXFIX: Software Update install failed or was aborted =====",
       Detail("@", "\r\nReturn code: 0xff89")},
      {{"/Q", "/U"}, {}, 0, "===== VXFIX: Backup restored =====", ""},
      {{"/Q", "/U"},
       {{"RECORD_STATUS", "12"}},
       12,
       "===== VXFIX: Backup restore failed or was aborted =====",
       ""},
      {{"/Q", "/D"}, {}, 0, "===== VXFIX: Backup deleted =====", ""},
      {{"/Q", "/D"},
       {{"RECORD_SIGNAL", "15"}},
       0x8f,
       "===== VXFIX: Backup deletion failed or was aborted =====",
       ""},
      {{},
       {{"REMOTE_INSTALL_STATE", ""}, {"RECORD_STATUS", "8"}},
       8,
       "===== VXFIX: Update action 0x0 failed or was aborted =====",
       "Return code: 0x8"},
      {{"/Q", "/A", "@", "/U"},
       {},
       0,
       "===== VXFIX: Update action 0x5 ended =====",
       "Return code: 0x0"},
  };
  for (Case& c : cases) {
    TestInstall install;
    for (std::string& arg : c.args)
      if (arg == "@") arg = install.package;
    std::string detail = c.detail;
    if (size_t at = detail.find('@'); at != std::string::npos)
      detail.replace(at, 1, install.package);
    std::string label = ::testing::PrintToString(c.args) + " " + ::testing::PrintToString(c.env);
    RunResult result = install.Vxfix(c.args, c.env);
    EXPECT_EQ(result.status, c.status) << label;
    std::vector<LogRecord> records = Records(ReadFile(install.log));
    ASSERT_EQ(records.size(), 1u) << label;
    EXPECT_EQ(records[0].heading, c.heading) << label;
    EXPECT_EQ(records[0].detail, detail) << label;
    EXPECT_EQ(ListDir(install.work), std::vector<std::string>{}) << label;
  }
}

// The log only grows: a second run appends its record after the first.
TEST(Vxfix, RecordsAreAppended) {
  TestInstall install;
  WriteFile(install.log, "earlier line\n");
  EXPECT_EQ(install.Vxfix({"/Q", "/U"}).status, 0);
  EXPECT_EQ(install.Vxfix({"/Q", "/D"}, {{"RECORD_STATUS", "12"}}).status, 12);
  std::string log = ReadFile(install.log);
  ASSERT_EQ(log.rfind("earlier line\n", 0), 0u);
  std::vector<LogRecord> records = Records(log.substr(13));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].heading, "===== VXFIX: Backup restored =====");
  EXPECT_EQ(records[1].heading, "===== VXFIX: Backup deletion failed or was aborted =====");
}

// The log is found in the current directory, then along DPATH, else beside
// the program.
TEST(Vxfix, UpdateLogIsLocated) {
  {
    TestInstall install;
    WriteFile(install.work + "/vx2karv.log", "");
    EXPECT_EQ(install.Vxfix({"/Q", "/U"}).status, 0);
    EXPECT_EQ(Records(ReadFile(install.work + "/vx2karv.log")).size(), 1u);
    EXPECT_FALSE(Exists(install.log));
  }
  {
    TestInstall install;
    std::string listed = install.root / "logs";
    MakeDirs(listed);
    WriteFile(listed + "/VX2KARV.LOG", "");
    EXPECT_EQ(install.Vxfix({"/Q", "/U"}, {{"DPATH", install.root / "none;" + listed}}).status, 0);
    EXPECT_EQ(Records(ReadFile(listed + "/VX2KARV.LOG")).size(), 1u);
    EXPECT_FALSE(Exists(install.log));
  }
}

// No setup program to start: the start error is the exit status, nothing
// is logged, and the response file is gone.
TEST(Vxfix, FailedStartEndsWithTheStartError) {
  TestInstall install(TestInstall::NO_SETUP);
  RunResult result = install.Vxfix({"/Q", "/A", install.package});
  EXPECT_EQ(result.status, 2);  // ERROR_FILE_NOT_FOUND
  EXPECT_FALSE(Exists(install.log));
  EXPECT_EQ(ListDir(install.work), std::vector<std::string>{});
}

// A response file that cannot be created starts nothing and is reported as
// a failure (ERROR_ACCESS_DENIED here), never as 0.
TEST(Vxfix, UncreatableResponseFileIsAFailure) {
  TestInstall install;
  MakeDirs(install.work + "/VXFIX.RSP");
  RunResult result = install.Vxfix({"/Q", "/A", install.package});
  EXPECT_EQ(result.status, 5);
  EXPECT_FALSE(install.SetupRan());
  EXPECT_FALSE(Exists(install.log));
  EXPECT_TRUE(std::filesystem::is_directory(install.work + "/VXFIX.RSP"));
}

// While one vxfix holds the termination queue, a second one starts its setup
// program without it, does not wait, and logs and returns the result it
// already holds (0); the first still gets its own child's result.
TEST(Vxfix, SecondVxfixRunsWithoutTheTerminationQueue) {
  TestInstall install;
  std::string secondWork = install.root / "work2";
  std::string secondRecords = install.root / "records2";
  std::string release = install.root / "release";
  MakeDirs(secondWork);
  MakeDirs(secondRecords);

  RunResult first;
  std::thread firstRun([&] {
    first = install.Vxfix({"/Q", "/A", install.package},
                          {{"RECORD_WAIT", release}, {"RECORD_STATUS", "8"}});
  });
  bool started = WaitFor(install.records + "/args");

  RunOptions options;
  options.cwd = secondWork;
  options.unsetEnv = {"REMOTE_INSTALL_STATE", "DPATH", "RECORD_WAIT", "RECORD_SIGNAL"};
  options.setEnv = {
      {"RECORD_DIR", secondRecords}, {"RECORD_STATUS", "12"}, {"PATH", install.root.path()}};
  RunResult second = testing_support::Run(install.bin + "/vxfix", {"/Q", "/U"}, options);
  bool secondStarted = WaitFor(secondRecords + "/args");
  WriteFile(release, "");
  firstRun.join();

  ASSERT_TRUE(started);
  EXPECT_TRUE(secondStarted);
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(first.status, 8);
  std::vector<LogRecord> records = Records(ReadFile(install.log));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].heading, "===== VXFIX: Backup restored =====");
  EXPECT_EQ(records[1].heading, "===== VXFIX: Software Update install failed or was aborted =====");
  EXPECT_EQ(records[1].detail, Detail(install.package, "\r\nReturn code: 0x8"));
}

// The real vxsetup: apply with a backup, restore, apply again, delete.
TEST(Vxfix, AppliesRestoresAndDeletesThroughVxsetup) {
  TestInstall install(TestInstall::REAL_VXSETUP);
  std::string product = install.root / "product";
  MakeDirs(product + "/bin");
  WriteFile(product + "/bin/prog", "old program\n");
  WriteFile(product + "/keep.txt", "kept\n");
  MakeDirs(install.package + "/bin");
  MakeDirs(install.package + "/new");
  WriteFile(install.package + "/bin/prog", "new program\n");
  WriteFile(install.package + "/new/added.txt", "added\n");
  std::map<std::string, std::string> env = {{"ProductDirectory", product}};

  RunResult apply = install.Vxfix({"/Q", "/A", install.package, "/B"}, env);
  EXPECT_EQ(apply.status, 0) << apply.err;
  EXPECT_EQ(apply.err, "");
  EXPECT_EQ(ReadFile(product + "/bin/prog"), "new program\n");
  EXPECT_EQ(ReadFile(product + "/new/added.txt"), "added\n");

  RunResult restore = install.Vxfix({"/Q", "/U"}, env);
  EXPECT_EQ(restore.status, 0) << restore.err;
  EXPECT_EQ(ReadFile(product + "/bin/prog"), "old program\n");
  EXPECT_EQ(ReadFile(product + "/keep.txt"), "kept\n");
  EXPECT_FALSE(Exists(product + "/new"));

  EXPECT_EQ(install.Vxfix({"/Q", "/A", install.package, "/B"}, env).status, 0);
  EXPECT_EQ(install.Vxfix({"/Q", "/D"}, env).status, 0);
  EXPECT_EQ(ReadFile(product + "/bin/prog"), "new program\n");
  RunResult nothingLeft = install.Vxfix({"/Q", "/U"}, env);
  EXPECT_NE(nothingLeft.status, 0);

  std::vector<LogRecord> records = Records(ReadFile(install.log));
  ASSERT_EQ(records.size(), 5u);
  EXPECT_EQ(records[0].heading, "===== VXFIX: Software Update applied =====");
  EXPECT_EQ(records[0].detail, Detail(install.package));
  EXPECT_EQ(records[1].heading, "===== VXFIX: Backup restored =====");
  EXPECT_EQ(records[3].heading, "===== VXFIX: Backup deleted =====");
  EXPECT_EQ(records[4].heading, "===== VXFIX: Backup restore failed or was aborted =====");
  EXPECT_EQ(ListDir(install.work), std::vector<std::string>{});
}

}  // namespace
