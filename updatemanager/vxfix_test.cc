// vxfix end to end: the real binary in a test install, with a recording
// setup program (or the real vxsetup) installed beside it as vxsetup.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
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
  return testing_support::WaitUntil([&] { return Exists(path); });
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
  std::string log = root / "var/log/vxkit/vx2karv.log";
  std::string json = root / "var/log/vxkit/vx2karv.jsonl";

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
    options.unsetEnv = {
        "REMOTE_INSTALL_STATE", "DPATH",     "RECORD_WAIT", "RECORD_SIGNAL",
        "RECORD_CAUSE",         "UpdateLog", "VXKIT_CONF",  "VXKIT_SETTINGS_WARNED"};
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
  return " Source: " + source + "\n Version: 4.1\n KARV: KARV042\n Language: ENU" + tail;
}

// Exit statuses of command lines that show nothing and start nothing; one
// line on standard error says why.
TEST(Vxfix, RefusedCommandLinesExitWithTheirStatusAndDoNothing) {
  struct Case {
    std::vector<std::string> args;
    std::string remoteState;  // empty: not set
    int status;
  } cases[] = {
      {{"/?"}, "8", 65},             // REMOTE_INSTALL_STATE 8 has a status of its own
      {{"/Q", "/A", "x"}, "8", 65},  // nothing else is parsed
      {{"/A"}, "", 22},              // 5632 = 0x1600
      {{"/Q", "/A"}, "", 22},
      {{"/Q"}, "", 22},
      {{"/Q", "/X", "extra"}, "", 22},
      {{"/B", "/U"}, "", 22},
      {{"/Q", "/D", "/B"}, "", 22},
      {{"/Q", "/B"}, "", 22},
      {{"/U", "/B"}, "0", 22},
      {{"/Q", "/A", "pkg\nVXUPDATETYPE = 21"}, "", 22},
  };
  for (const Case& c : cases) {
    TestInstall install;
    std::map<std::string, std::string> env;
    if (!c.remoteState.empty()) env["REMOTE_INSTALL_STATE"] = c.remoteState;
    RunResult result = install.Vxfix(c.args, env);
    std::string label = ::testing::PrintToString(c.args) + " state " + c.remoteState;
    EXPECT_EQ(result.status, c.status) << label;
    EXPECT_EQ(result.out, "") << label;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << label << result.err;
    EXPECT_EQ(result.err.rfind("vxfix: ", 0), 0u) << label << result.err;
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
  const std::string setup8 = "the setup program could not carry out the request";
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    int status;
    std::string heading;
    std::string detail;  // "@" stands for the package
    std::string err;     // the standard error line, "@" for the package
  } cases[] = {
      {{"/Q", "/A", "@", "/B"},
       {{"RECORD_STATUS", "0"}},
       0,
       "===== VXFIX: Software Update applied =====",
       Detail("@"),
       ""},
      // Warnings (an empty package) are said, with the setup program's words.
      {{"/Q", "/A", "@"},
       {{"RECORD_STATUS", "4"}},
       4,
       "===== VXFIX: Software Update applied =====",
       Detail("@"),
       "vxfix: apply of @ finished with warnings: the setup program finished with warnings "
       "(vxsetup result 4)\n"},
      {{"/Q", "/A", "@"},
       {{"RECORD_STATUS", "4"}, {"RECORD_CAUSE", "the package holds no files"}},
       4,
       "===== VXFIX: Software Update applied =====",
       Detail("@"),
       "vxfix: apply of @ finished with warnings: the package holds no files (vxsetup result "
       "4)\n"},
      {{"/Q", "/A", "@"},
       {{"RECORD_STATUS", "8"}},
       8,
       "===== VXFIX: Software Update install failed or was aborted =====",
       Detail("@", "\nReturn code: 0x8"),
       "vxfix: apply of @ failed: " + setup8 + " (vxsetup result 8)\n"},
      // The child's own cause line wins over what its result says.
      {{"/Q", "/A", "@"},
       {{"RECORD_STATUS", "16"}, {"RECORD_CAUSE", "the product directory /opt/vx does not exist"}},
       16,
       "===== VXFIX: Software Update install failed or was aborted =====",
       Detail("@", "\nReturn code: 0x10"),
       "vxfix: apply of @ failed: the product directory /opt/vx does not exist (vxsetup result "
       "16)\n"},
      // codepush's -6 and any status above 127 come back widened.
      {{"/Q", "/A", "@"},
       {{"RECORD_STATUS", "250"}},
       250,
       "===== VXFIX: Software Update install failed or was aborted =====",
       Detail("@", "\nReturn code: 0xfffa"),
       "vxfix: apply of @ failed: vxsetup ended with result 65530 (vxsetup result 65530)\n"},
      // A setup program killed by a signal never counts as a success.
      {{"/Q", "/A", "@"},
       {{"RECORD_SIGNAL", "9"}},
       0x89,
       "===== VXFIX: Software Update install failed or was aborted =====",
       Detail("@", "\nReturn code: 0xff89"),
       "vxfix: apply of @ failed: vxsetup was ended by signal 9 (Killed) (vxsetup result "
       "0xff89)\n"},
      {{"/Q", "/U"}, {}, 0, "===== VXFIX: Backup restored =====", "", ""},
      {{"/Q", "/U"},
       {{"RECORD_STATUS", "12"}},
       12,
       "===== VXFIX: Backup restore failed or was aborted =====",
       "",
       "vxfix: restore failed: there is no backup to restore or delete (vxsetup result 12)\n"},
      {{"/Q", "/D"}, {}, 0, "===== VXFIX: Backup deleted =====", "", ""},
      {{"/Q", "/D"},
       {{"RECORD_SIGNAL", "15"}},
       0x8f,
       "===== VXFIX: Backup deletion failed or was aborted =====",
       "",
       "vxfix: delete failed: vxsetup was ended by signal 15 (Terminated) (vxsetup result "
       "0xff8f)\n"},
      {{},
       {{"REMOTE_INSTALL_STATE", ""}, {"RECORD_STATUS", "8"}},
       8,
       "===== VXFIX: Update action 0x0 failed or was aborted =====",
       "Return code: 0x8",
       "vxfix: update action failed: " + setup8 + " (vxsetup result 8)\n"},
      {{"/Q", "/A", "@", "/U"},
       {},
       0,
       "===== VXFIX: Update action 0x5 ended =====",
       "Return code: 0x0",
       ""},
  };
  for (Case& c : cases) {
    TestInstall install;
    for (std::string& arg : c.args)
      if (arg == "@") arg = install.package;
    for (std::string* text : {&c.detail, &c.err})
      if (size_t at = text->find('@'); at != std::string::npos)
        text->replace(at, 1, install.package);
    std::string label = ::testing::PrintToString(c.args) + " " + ::testing::PrintToString(c.env);
    RunResult result = install.Vxfix(c.args, c.env);
    EXPECT_EQ(result.status, c.status) << label;
    EXPECT_EQ(result.err, c.err) << label;
    std::string log = ReadFile(install.log);
    EXPECT_EQ(log.find('\r'), std::string::npos) << label;
    std::vector<LogRecord> records = Records(log);
    ASSERT_EQ(records.size(), 1u) << label;
    EXPECT_EQ(records[0].heading, c.heading) << label;
    EXPECT_EQ(records[0].detail, c.detail) << label;
    EXPECT_EQ(ListDir(install.work), std::vector<std::string>{}) << label;
  }
}

// The log only grows: a second run appends its record after the first.
TEST(Vxfix, RecordsAreAppended) {
  TestInstall install;
  MakeDirs(install.root / "var/log/vxkit");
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
  {
    // One beside the program comes before the setting; the current
    // directory's before that.
    TestInstall install;
    WriteFile(install.bin + "/vx2karv.log", "");
    std::map<std::string, std::string> env = {{"UpdateLog", install.root / "setting.log"}};
    EXPECT_EQ(install.Vxfix({"/Q", "/U"}, env).status, 0);
    EXPECT_EQ(Records(ReadFile(install.bin + "/vx2karv.log")).size(), 1u);
    WriteFile(install.work + "/vx2karv.log", "");
    EXPECT_EQ(install.Vxfix({"/Q", "/U"}, env).status, 0);
    EXPECT_EQ(Records(ReadFile(install.work + "/vx2karv.log")).size(), 1u);
    EXPECT_EQ(Records(ReadFile(install.bin + "/vx2karv.log")).size(), 1u);
    EXPECT_FALSE(Exists(install.root / "setting.log"));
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

// A package directory that an interrupted download left unfinished is
// never handed to the setup program.
TEST(Vxfix, APackageAnUnfinishedDownloadLeftIsRefused) {
  struct Case {
    const char* entry;
    bool directory;
  } cases[] = {
      {".B01.ZIP.part-4242-0-1f2e3d", false},
      {".vx-0123456789ab.tmp", false},
      {".vxkit-fetch-4242-Ab12Cd", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    TestInstall install;
    if (c.directory)
      MakeDirs(install.package + "/" + c.entry);
    else
      WriteFile(install.package + "/" + c.entry, "partial");
    RunResult result = install.Vxfix({"/Q", "/A", install.package});
    EXPECT_EQ(result.status, 8);
    EXPECT_NE(result.err.find(std::string("holds ") + c.entry), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("did not finish"), std::string::npos) << result.err;
    EXPECT_FALSE(install.SetupRan());
  }
}

// A response file that cannot be created new starts nothing and ends with a
// status of its own, never 0; what stood under the name is left alone.
TEST(Vxfix, UncreatableResponseFileIsAFailure) {
  struct Case {
    const char* what;
  } cases[] = {{"directory"}, {"link"}, {"fifo"}};
  for (const Case& c : cases) {
    TestInstall install;
    std::string victim = install.root / "victim";
    WriteFile(victim, "precious");
    std::string what = c.what;
    if (what == "directory") MakeDirs(install.work + "/VXFIX.RSP");
    if (what == "link") symlink(victim.c_str(), (install.work + "/vxfix.rsp").c_str());
    if (what == "fifo") mkfifo((install.work + "/VXFIX.RSP").c_str(), 0600);
    RunResult result = install.Vxfix({"/Q", "/A", install.package});
    EXPECT_EQ(result.status, 68) << what;
    EXPECT_NE(result.err.find("VXFIX.RSP"), std::string::npos) << what << result.err;
    EXPECT_FALSE(install.SetupRan()) << what;
    EXPECT_FALSE(Exists(install.log)) << what;
    EXPECT_EQ(ReadFile(victim), "precious") << what;
    if (what == "directory") {
      EXPECT_TRUE(std::filesystem::is_directory(install.work + "/VXFIX.RSP"));
    }
  }
}

// A regular VXFIX.RSP that a killed run left is stale while this run holds
// the termination queue: it is replaced, and the run goes on.
TEST(Vxfix, AResponseFileThatAKilledRunLeftIsReplaced) {
  TestInstall install;
  WriteFile(install.work + "/vxfix.rsp", "* Response file created by VXFIX\nVXUPDATETYPE = 21\n");
  RunResult result = install.Vxfix({"/Q", "/A", install.package});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(install.Response(),
            "* Response file created by VXFIX\nVXUPDATETYPE = 20\nBACKUP = 0\nVXSOURCE = " +
                install.package + "\n");
  EXPECT_EQ(ListDir(install.work), std::vector<std::string>{});
}

// While one vxfix holds the termination queue, a second one could not learn
// how its child ends: it starts nothing, writes no record, says why, and
// ends with a status of its own; the first still gets its own child's
// result.
TEST(Vxfix, SecondVxfixIsRefusedWhileTheFirstHoldsTheQueue) {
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
  WriteFile(release, "");
  firstRun.join();

  ASSERT_TRUE(started);
  EXPECT_EQ(second.status, 66);
  // The refusal names the holder.
  EXPECT_TRUE(
      std::regex_match(second.err, std::regex("vxfix: restore failed: another vxfix run holds the "
                                              "termination queue \\(.* is held by vxfix \\(pid "
                                              "[0-9]+, user [^)]+\\) since .* UTC\\); nothing was "
                                              "started\n")))
      << second.err;
  EXPECT_FALSE(Exists(secondRecords + "/args"));
  EXPECT_EQ(ListDir(secondWork), std::vector<std::string>{});
  EXPECT_EQ(first.status, 8);
  std::vector<LogRecord> records = Records(ReadFile(install.log));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].heading, "===== VXFIX: Software Update install failed or was aborted =====");
}

// Twenty runs at once on twenty product directories: each one either
// applied its update and ended with 0, or was refused with 66 and left its
// product untouched; no run reports a success it did not have.
TEST(Vxfix, RunsAtOnceEitherApplyOrAreRefusedNeverFalselySucceed) {
  TestInstall install(TestInstall::REAL_VXSETUP);
  WriteFile(install.package + "/new.txt", "new\n");
  const int kRuns = 20;
  std::vector<std::string> products;
  for (int i = 0; i < kRuns; ++i) {
    std::string product = install.root / ("product" + std::to_string(i));
    MakeDirs(product);
    WriteFile(product + "/old.txt", "old\n");
    products.push_back(product);
  }
  std::vector<RunResult> results(kRuns);
  std::vector<std::thread> runs;
  for (int i = 0; i < kRuns; ++i) {
    runs.emplace_back([&, i] {
      std::string work = install.root / ("work" + std::to_string(i));
      MakeDirs(work);
      RunOptions options;
      options.cwd = work;
      options.unsetEnv = {"REMOTE_INSTALL_STATE", "DPATH", "UpdateLog"};
      options.setEnv = {{"PATH", install.root.path()}, {"ProductDirectory", products[i]}};
      results[i] =
          testing_support::Run(install.bin + "/vxfix", {"/Q", "/A", install.package}, options);
    });
  }
  for (std::thread& run : runs) run.join();
  int applied = 0;
  for (int i = 0; i < kRuns; ++i) {
    bool arrived = Exists(products[i] + "/new.txt");
    if (results[i].status == 0) {
      EXPECT_TRUE(arrived) << i;
      ++applied;
    } else {
      EXPECT_EQ(results[i].status, 66) << i << results[i].err;
      EXPECT_FALSE(arrived) << i;
      EXPECT_EQ(ListDir(products[i]), std::vector<std::string>{"old.txt"}) << i;
    }
  }
  EXPECT_GE(applied, 1);
  EXPECT_EQ(static_cast<int>(Records(ReadFile(install.log)).size()), applied);
}

// SIGTERM or SIGINT to a windowless run is passed on to the setup program;
// the run waits for it, logs it as ended by that signal and removes
// VXFIX.RSP.  A hang-up (a dropped ssh session) is ignored: the run goes on
// and logs the setup program's own result.
TEST(Vxfix, SignalsArePassedOnAndHangUpsIgnored) {
  struct Case {
    int signo;
    int status;
    std::string heading;
    std::string cause;
  } cases[] = {
      {SIGTERM, 128 + SIGTERM, "===== VXFIX: Software Update install failed or was aborted =====",
       "vxsetup was ended by signal 15 (Terminated)"},
      {SIGINT, 128 + SIGINT, "===== VXFIX: Software Update install failed or was aborted =====",
       "vxsetup was ended by signal 2 (Interrupt)"},
      {SIGHUP, 0, "===== VXFIX: Software Update applied =====", ""},
  };
  for (const Case& c : cases) {
    TestInstall install;
    std::string release = install.root / "release";
    RunResult run;
    std::thread vxfix([&] {
      run = install.Vxfix({"/Q", "/A", install.package}, {{"RECORD_WAIT", release}});
    });
    ASSERT_TRUE(WaitFor(install.records + "/args"));
    pid_t pid = std::stoi(ReadFile(install.records + "/ppid"));
    ASSERT_EQ(kill(pid, c.signo), 0);
    if (c.signo == SIGHUP) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      WriteFile(release, "");
    }
    vxfix.join();
    EXPECT_EQ(run.status, c.status) << c.signo << run.err;
    std::vector<LogRecord> records = Records(ReadFile(install.log));
    ASSERT_EQ(records.size(), 1u) << c.signo;
    EXPECT_EQ(records[0].heading, c.heading) << c.signo;
    if (!c.cause.empty()) {
      EXPECT_NE(run.err.find(c.cause), std::string::npos) << run.err;
    }
    EXPECT_EQ(ListDir(install.work), std::vector<std::string>{}) << c.signo;
  }
}

// A record that cannot be written is said on standard error; the run's
// status stays the run's.
TEST(Vxfix, ALogThatCannotBeWrittenIsSaidAndTheStatusStays) {
  TestInstall install;
  WriteFile(install.root / "file", "");
  std::string log = install.root / "file/vx2karv.log";
  RunResult result = install.Vxfix({"/Q", "/U"}, {{"UpdateLog", log}});
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.err.find("vxfix: the record could not be added to the update log " + log),
            std::string::npos)
      << result.err;
  EXPECT_TRUE(install.SetupRan());
}

// Each run adds one JSON object on a line of vx2karv.jsonl beside the log,
// with the levels of the product before and after.
TEST(Vxfix, EachRunAddsOneJsonRecordBesideTheLog) {
  TestInstall install(TestInstall::REAL_VXSETUP);
  std::string product = install.root / "product";
  MakeDirs(product);
  WriteFile(product + "/BUNDLE.LST", "* VX2 4.0 ENU KARV041\n");
  std::map<std::string, std::string> env = {{"ProductDirectory", product}};
  EXPECT_EQ(install.Vxfix({"/Q", "/A", install.package, "/B"}, env).status, 0);
  EXPECT_EQ(install.Vxfix({"/Q", "/D"}, env).status, 0);
  EXPECT_EQ(install.Vxfix({"/Q", "/U"}, env).status, 12);
  std::string json = ReadFile(install.json);
  std::vector<std::string> lines;
  for (size_t start = 0, end; (end = json.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(json.substr(start, end - start));
  ASSERT_EQ(lines.size(), 3u) << json;
  const std::string q = "\"";
  struct Check {
    size_t line;
    std::string field;
  } checks[] = {
      {0, q + "action" + q + ":" + q + "apply" + q},
      {0, q + "source" + q + ":" + q + install.package + q},
      {0, q + "product_directory" + q + ":" + q + product + q},
      {0, q + "package" + q + ":{" + q + "version" + q + ":" + q + "4.1" + q + "," + q + "karv" +
              q + ":" + q + "KARV042" + q + "," + q + "language" + q + ":" + q + "ENU" + q + "}"},
      {0, q + "level_before" + q + ":{" + q + "version" + q + ":" + q + "4.0" + q},
      {0, q + "level_after" + q + ":{" + q + "version" + q + ":" + q + "4.1" + q},
      {0, q + "result" + q + ":0," + q + "status" + q + ":0," + q + "success" + q + ":true," + q +
              "cause" + q + ":null}"},
      {1, q + "action" + q + ":" + q + "delete" + q},
      {2, q + "action" + q + ":" + q + "restore" + q},
      {2, q + "status" + q + ":12," + q + "success" + q + ":false," + q + "cause" + q + ":" + q},
  };
  for (const Check& c : checks)
    EXPECT_NE(lines[c.line].find(c.field), std::string::npos) << c.field << "\n" << lines[c.line];
  for (const std::string& line : lines) {
    EXPECT_EQ(line.front(), '{');
    EXPECT_EQ(line.back(), '}');
    EXPECT_TRUE(std::regex_search(
        line, std::regex(R"("time":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d")")))
        << line;
  }
}

// A package of another product, refused by the setup program, is recorded
// as a refusal: its kind and the cause that names both sides.  Other runs
// have no refusal.
TEST(Vxfix, APackageOfAnotherProductIsRecordedAsARefusal) {
  TestInstall install(TestInstall::REAL_VXSETUP);
  std::string product = install.root / "product";
  MakeDirs(product);
  WriteFile(product + "/BUNDLE.LST", "* VX3 4.0 ENU KARV041\n");
  std::map<std::string, std::string> env = {{"ProductDirectory", product}};
  EXPECT_EQ(install.Vxfix({"/Q", "/A", install.package}, env).status, 32);
  WriteFile(product + "/BUNDLE.LST", "* VX2 4.0 ENU KARV041\n");
  EXPECT_EQ(install.Vxfix({"/Q", "/A", install.package}, env).status, 0);
  std::string json = ReadFile(install.json);
  std::vector<nlohmann::json> records;
  for (size_t start = 0, end; (end = json.find('\n', start)) != std::string::npos; start = end + 1)
    records.push_back(nlohmann::json::parse(json.substr(start, end - start)));
  ASSERT_EQ(records.size(), 2u) << json;
  const nlohmann::json& refusal = records[0]["refusal"];
  EXPECT_EQ(refusal["kind"], "product") << json;
  EXPECT_TRUE(refusal["role"].is_null());
  EXPECT_EQ(refusal["detail"], records[0]["cause"]);
  std::string detail = refusal["detail"].get<std::string>();
  EXPECT_NE(detail.find("VX2"), std::string::npos) << detail;
  EXPECT_NE(detail.find("VX3"), std::string::npos) << detail;
  EXPECT_FALSE(records[1].contains("refusal")) << json;
}

// Whatever bytes a package's path and header hold, each JSON record is
// valid UTF-8 JSON (a field that is not UTF-8 is its Latin-1 reading,
// listed in "latin1", and gives its bytes back), the text log shows control
// characters as visible escapes, and no record is cut, however long the
// package's path.
TEST(Vxfix, HostileHeadersAndLongPathsKeepEveryRecordWholeAndValid) {
  TestInstall install;
  std::string odd = install.root / "pack\xff";
  MakeDirs(odd);
  std::string version = "4.1\xe9";
  std::string karv = "KARV\x1b[31m42";
  WriteFile(odd + "/BUNDLE.LST", "* VX2 " + version + " ENU " + karv + "\n");
  std::string deep = install.root.path();
  while (deep.size() < 1765) deep += "/" + std::string(120, 'd');
  MakeDirs(deep);
  WriteFile(deep + "/BUNDLE.LST", "* VX2 4.1 ENU KARV042\n");
  EXPECT_EQ(install.Vxfix({"/Q", "/A", odd}).status, 0);
  EXPECT_EQ(install.Vxfix({"/Q", "/A", deep}).status, 0);

  std::string json = ReadFile(install.json);
  std::vector<nlohmann::json> records;
  for (size_t start = 0, end; (end = json.find('\n', start)) != std::string::npos;
       start = end + 1) {
    nlohmann::json record = nlohmann::json::parse(json.substr(start, end - start), nullptr, false);
    ASSERT_FALSE(record.is_discarded()) << json.substr(start, end - start);
    records.push_back(record);
  }
  ASSERT_EQ(records.size(), 2u);
  auto bytes = [](const std::string& latin1) {
    std::string out;
    for (size_t at = 0; at < latin1.size(); ++at) {
      unsigned char c = static_cast<unsigned char>(latin1[at]);
      if (c < 0x80) {
        out += latin1[at];
      } else {  // a two-byte UTF-8 sequence of U+0080 to U+00FF
        out += static_cast<char>(((c & 0x03) << 6) | (latin1[at + 1] & 0x3f));
        ++at;
      }
    }
    return out;
  };
  EXPECT_EQ(records[0]["latin1"], (nlohmann::json{"source", "package.version"}));
  EXPECT_EQ(bytes(records[0]["source"].get<std::string>()), odd);
  EXPECT_EQ(bytes(records[0]["package"]["version"].get<std::string>()), version);
  EXPECT_EQ(records[0]["package"]["karv"], karv);
  EXPECT_FALSE(records[1].contains("latin1"));
  EXPECT_EQ(records[1]["source"], deep);

  std::string log = ReadFile(install.log);
  EXPECT_EQ(log.find('\x1b'), std::string::npos);
  EXPECT_NE(log.find("KARV\\x1B[31m42"), std::string::npos) << log;
  EXPECT_NE(log.find(deep), std::string::npos);
  EXPECT_NE(log.find("KARV: KARV042\n"), std::string::npos) << log;
}

// A product whose journal says a change was cut off is at no level: the
// JSON record and standard error say it is half-applied, whatever its
// BUNDLE.LST names.
TEST(Vxfix, AHalfAppliedProductIsRecordedAsSuchAndAtNoLevel) {
  TestInstall install(TestInstall::REAL_VXSETUP);
  std::string product = install.root / "product";
  MakeDirs(product);
  WriteFile(product + "/BUNDLE.LST", "* VX2 4.1 ENU KARV042\n");
  WriteFile(product + "/.vxjournal",
            "VXSETUP JOURNAL 1\napply\nbackup 0\nsource /srv/fix\nfile BUNDLE.LST\nend\n");
  RunResult run = install.Vxfix({"/Q", "/U"}, {{"ProductDirectory", product}});
  EXPECT_EQ(run.status, 28) << run.err;
  EXPECT_NE(run.err.find("is half-applied"), std::string::npos) << run.err;
  std::string json = ReadFile(install.json);
  for (const char* field :
       {"\"level_before\":null", "\"level_after\":null", "\"half_applied\":true"})
    EXPECT_NE(json.find(field), std::string::npos) << field << "\n" << json;
  EXPECT_NE(json.find("half-applied"), std::string::npos) << json;  // in its cause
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

// A fault of the settings is said once per run, by vxfix, and never again
// by the setup program it starts, which reads the same file.
TEST(Vxfix, ASettingsFaultIsWarnedOnceByTheProgramUsersStart) {
  TestInstall install(TestInstall::REAL_VXSETUP);
  std::string product = install.root / "product";
  MakeDirs(product);
  MakeDirs(install.root / "etc");
  WriteFile(install.root / "etc/vxkit.conf",
            "ProductDirectory = " + product + "\nProductDirectry = /x\x1b[31m\n");
  RunResult run = install.Vxfix({"/Q", "/U"});
  EXPECT_EQ(run.status, 12) << run.err;
  std::string warning =
      "vxfix: " + install.root.path() + "/etc/vxkit.conf:2: unknown key ProductDirectry\n";
  EXPECT_EQ(run.err.find(warning), 0u) << run.err;
  EXPECT_EQ(run.err.find("ProductDirectry", warning.size()), std::string::npos) << run.err;
}

// --settings shows every key's value in effect and its origin, and its
// status says whether the settings have a fault.
TEST(Vxfix, SettingsShowsEachValueWithItsOrigin) {
  TestInstall install;
  MakeDirs(install.root / "etc");
  std::string conf = install.root / "etc/vxkit.conf";
  struct Case {
    std::string content;
    std::map<std::string, std::string> env;
    int status;
    std::vector<std::string> lines;
  } cases[] = {
      {"# a comment\nProductDirectory = /opt/p\n",
       {{"FtpConnections", "2"}},
       0,
       {"ProductDirectory = /opt/p  (" + conf + ":2)", "FtpConnections = 2  (environment)",
        "UpdateRepositoryHost = localhost  (default)"}},
      {"FtpStallTimeout = 0\nNoSuchKey = 1\n", {}, 1, {"FtpStallTimeout = 60  (default)"}},
  };
  for (const Case& c : cases) {
    WriteFile(conf, c.content);
    RunResult run = install.Vxfix({"--settings"}, c.env);
    EXPECT_EQ(run.status, c.status) << c.content << run.err;
    for (const std::string& line : c.lines)
      EXPECT_NE(run.out.find(line + "\n"), std::string::npos) << line << "\n" << run.out;
    EXPECT_EQ(run.err.empty(), c.status == 0) << run.err;
    EXPECT_FALSE(install.SetupRan());
  }
}

}  // namespace
