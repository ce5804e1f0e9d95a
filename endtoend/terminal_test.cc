// The installed programs seen from a terminal with no display: help and
// version on standard output, a plain line and a status of their own where
// a window would be needed, and vxpdsend /Q sending without one.
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/ftpserver.h"
#include "testing/testsupport.h"
#include "testing/throwawayuser.h"

using namespace testing_support;

namespace {

// The build installed into a scratch prefix once for the whole test.
class InstalledKit : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    prefix_ = new TempDir();
    RunResult installed = testing_support::Run(
        CMAKE_COMMAND, {"--install", VXKIT_BUILD_DIR, "--prefix", prefix_->path()});
    ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
  }
  static void TearDownTestSuite() {
    delete prefix_;
    prefix_ = nullptr;
  }

  // Runs an installed program with no display of any kind.
  static RunResult Terminal(const std::string& program, const std::vector<std::string>& args,
                            std::map<std::string, std::string> env = {}) {
    RunOptions options;
    options.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "REMOTE_INSTALL_STATE"};
    options.setEnv = env;
    return testing_support::Run(Program(program), args, options);
  }

  static std::string Program(const std::string& name) {
    for (const char* dir : {"/bin/", "/lib/vxkit/bin/"})
      if (Exists(prefix_->path() + dir + name)) return prefix_->path() + dir + name;
    return prefix_->path() + "/bin/" + name;
  }

  static TempDir* prefix_;
};

TempDir* InstalledKit::prefix_ = nullptr;

TEST_F(InstalledKit, EveryProgramAnswersHelpAndVersion) {
  for (const char* program :
       {"vxfix", "vxpdsend", "codepush", "vxfetch", "vxrepo", "vxsetup", "pkzip2", "pkunzip2"}) {
    for (const char* option : {"--help", "-h"}) {
      // vxfix's -h is its Command Syntax, as /H is (below).
      if (std::string(program) == "vxfix" && std::string(option) == "-h") continue;
      RunResult help = Terminal(program, {option});
      EXPECT_EQ(help.status, 0) << program << option << help.err;
      EXPECT_EQ(help.out.rfind("Usage: ", 0), 0u) << program << option << help.out;
      EXPECT_NE(help.out.find(program), std::string::npos) << program << help.out;
      EXPECT_EQ(help.err, "") << program << option;
    }
    RunResult version = Terminal(program, {"--version"});
    EXPECT_EQ(version.status, 0) << program;
    EXPECT_EQ(version.out, std::string(program) + " (vxkit) " VXKIT_VERSION "\n") << program;
  }
}

// The dialog keeps its drive-and-backslash words; a terminal here is told of
// the paths this system has.
TEST_F(InstalledKit, VxfixHelpSpeaksOfLinuxPaths) {
  RunResult help = Terminal("vxfix", {"--help"});
  ASSERT_EQ(help.status, 0) << help.err;
  EXPECT_EQ(help.out.find("drive"), std::string::npos) << help.out;
  EXPECT_EQ(help.out.find('\\'), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("/srv/updates/fix1"), std::string::npos) << help.out;
}

// Where a window would be needed, the program says so in one line and ends
// with status 67; /? still gives the command syntax, on standard output.
TEST_F(InstalledKit, WithoutADisplayTheDialogProgramsSaySoAndNeverCrash) {
  struct Case {
    const char* program;
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {"vxfix",
       {},
       67,
       "vxfix: cannot open a window: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); use "
       "/Q for a windowless "
       "run\n"},
      {"vxfix",
       {"/A", "/tmp"},
       67,
       "vxfix: cannot open a window: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); use "
       "/Q for a windowless "
       "run\n"},
      {"vxpdsend",
       {},
       67,
       "vxpdsend: cannot open a window: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); "
       "use /Q FILE to send "
       "without a window\n"},
      {"vxfix", {"/?"}, 0, ""},
      {"vxfix", {"/H"}, 0, ""},
      {"vxfix", {"-h"}, 0, ""},
  };
  for (const Case& c : cases) {
    RunResult result = Terminal(c.program, c.args);
    std::string label = c.program + ::testing::PrintToString(c.args);
    EXPECT_EQ(result.status, c.status) << label << result.err;
    EXPECT_EQ(result.err, c.err) << label;
    if (c.status == 0) {
      EXPECT_EQ(result.out.rfind("The correct syntax for the VXFIX command is:\n VXFIX\n", 0), 0u)
          << result.out;
      EXPECT_NE(result.out.find("        /A update_location [/B]\n"), std::string::npos)
          << result.out;
    }
  }
}

// vxpdsend /Q FILE sends without a window to the problem report host and
// says by its status whether the file arrived.
TEST_F(InstalledKit, QuietSendArrivesOrSaysWhyNot) {
  TempDir data;
  std::string root = data / "server";
  MakeDirs(root + "/ps/toquarn/vx2");
  std::string report = data / "0001.RAM";
  WriteFile(report, std::string("problem data\n") + std::string(70000, 'x'));

  FtpServer server;
  ASSERT_TRUE(server.Start(root));
  RunResult sent = Terminal("vxpdsend", {"/Q", report}, {{"ProblemReportHost", server.Host()}});
  EXPECT_EQ(sent.status, 0) << sent.err;
  EXPECT_EQ(sent.err, "");
  EXPECT_EQ(ReadFile(root + "/ps/toquarn/vx2/0001.RAM"), ReadFile(report));

  FtpServer refusing;
  ASSERT_TRUE(refusing.Start(root, {"--refuse-login"}));
  RunResult refused =
      Terminal("vxpdsend", {"/Q", report}, {{"ProblemReportHost", refusing.Host()}});
  EXPECT_EQ(refused.status, 5);  // the FTP service's code for a refused login
  EXPECT_EQ(refused.err, "vxpdsend: " + report + " was not sent: FTP: login failed\n");

  struct Case {
    std::vector<std::string> args;
    int status;
    std::string errStart;
  } cases[] = {
      {{"/Q", data / "missing.RAM"}, 64, "vxpdsend: " + data / "missing.RAM" + " was not sent"},
      {{"/Q", data.path()}, 64, "vxpdsend: " + data.path() + " was not sent"},
      {{"/Q"}, 22, "vxpdsend: /Q takes exactly one file"},
      {{"-q", report, "extra"}, 22, "vxpdsend: /Q takes exactly one file"},
  };
  for (const Case& c : cases) {
    RunResult result = Terminal("vxpdsend", c.args, {{"ProblemReportHost", server.Host()}});
    EXPECT_EQ(result.status, c.status) << ::testing::PrintToString(c.args);
    EXPECT_EQ(result.err.rfind(c.errStart, 0), 0u) << result.err;
  }

  // No FTP service to load: said in words, with a status of its own.
  RunResult noService =
      Terminal("vxpdsend", {"/Q", report},
               {{"ProblemReportHost", server.Host()}, {"LIBPATH", data / "none"}});
  EXPECT_EQ(noService.status, 70) << noService.err;
  EXPECT_NE(noService.err.find("FTP service not available"), std::string::npos) << noService.err;
}

// A windowless vxfix that fails says why on standard error and in the
// JSON record; the status names the failure.
TEST_F(InstalledKit, FailedWindowlessRunsSayWhy) {
  TempDir work;
  std::string product = work / "product";
  std::string log = work / "log/vx2karv.log";
  // An empty settings file: every run reads its notification settings.
  WriteFile(work / "vxkit.conf", "");
  std::map<std::string, std::string> env = {{"UpdateLog", log},
                                            {"VXKIT_CONF", work / "vxkit.conf"}};

  // A missing package: vxsetup refuses it and vxfix passes the cause on.
  MakeDirs(product);
  env["ProductDirectory"] = product;
  RunResult missing = Terminal("vxfix", {"/Q", "/A", work / "nosuch"}, env);
  EXPECT_NE(missing.status, 0);
  EXPECT_EQ(missing.err.rfind("vxfix: apply of " + work / "nosuch" + " failed: ", 0), 0u)
      << missing.err;
  EXPECT_TRUE(std::regex_search(missing.err, std::regex(R"(\(vxsetup result \d+\)\n$)")))
      << missing.err;
  // The text record ends with the return code; the cause goes to the JSON
  // record beside it.
  std::string record = ReadFile(log);
  EXPECT_TRUE(std::regex_search(record, std::regex("\nReturn code: 0x[0-9a-f]+\n\n$"))) << record;
  std::string cause = missing.err.substr(missing.err.find("failed: ") + 8);
  cause = cause.substr(0, cause.rfind(" (vxsetup result"));
  EXPECT_EQ(record.find(cause), std::string::npos) << record;
  std::string json = ReadFile(work / "log/vx2karv.jsonl");
  EXPECT_NE(json.find("\"cause\":\"" + cause + "\""), std::string::npos) << json;

  // A missing product directory.
  env["ProductDirectory"] = work / "noproduct";
  MakeDirs(work / "package");
  WriteFile(work / "package/BUNDLE.LST", "* VX2 4.1 ENU KARV042\n");
  RunResult noProduct = Terminal("vxfix", {"/Q", "/A", work / "package"}, env);
  EXPECT_NE(noProduct.status, 0);
  EXPECT_NE(noProduct.err.find(work / "noproduct"), std::string::npos) << noProduct.err;
}

// Started through a symbolic link, vxfix still belongs to the kit it was
// installed with: its record goes to that kit's log directory, never beside
// the link.
TEST_F(InstalledKit, ThroughALinkTheLogGoesToTheKitsLogDirectory) {
  TempDir work;
  std::string link = work / "vxfix";
  ASSERT_EQ(symlink(Program("vxfix").c_str(), link.c_str()), 0);
  std::string kitLog = prefix_->path() + "/var/log/vxkit/vx2karv.log";
  std::string before = Exists(kitLog) ? ReadFile(kitLog) : "";
  RunOptions options;
  options.cwd = work.path();
  options.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "UpdateLog", "DPATH"};
  options.setEnv = {{"ProductDirectory", work / "product"}};
  MakeDirs(work / "product");
  RunResult run = testing_support::Run(link, {"/Q", "/D"}, options);
  EXPECT_EQ(run.status, 12) << run.err;  // there is no backup to delete
  EXPECT_FALSE(Exists(work / "vx2karv.log"));
  ASSERT_TRUE(Exists(kitLog));
  EXPECT_EQ(ReadFile(kitLog)
                .substr(before.size())
                .rfind("===== VXFIX: Backup deletion failed or was aborted =====\n", 0),
            0u);
}

// A user who is neither root nor in the kit's group may not use the kit's
// locks: vxfix and codepush start nothing and end with the status kept for
// it, saying why, and leave the lock directory as it was.
TEST_F(InstalledKit, AUserOutsideTheKitsGroupIsRefusedItsLocksWithTheirStatus) {
  ThrowawayGroup group;
  ThrowawayUser user;
  if (!group.made || !user.made) GTEST_SKIP() << "needs root to make a user and a group";
  chmod(prefix_->path().c_str(), 0755);
  // The lock directory as the package makes it: root's and the group's.
  TempDir lockRoot;
  chmod(lockRoot.path().c_str(), 0755);
  std::string locks = lockRoot / "vxkit";
  ASSERT_EQ(mkdir(locks.c_str(), 0775), 0);
  ASSERT_EQ(chown(locks.c_str(), 0, group.gid), 0);
  chmod(locks.c_str(), 0775);
  // Everything else is the user's own.
  TempDir home;
  chmod(home.path().c_str(), 0755);
  std::string package = home / "package", product = home / "product", server = home / "server";
  for (const std::string& dir : {package + "/bin", product, server}) MakeDirs(dir);
  WriteFile(package + "/BUNDLE.LST", "* 5765AB 4.0.2 EN_US IP21002\n");
  WriteFile(package + "/bin/tool", "new\n");
  WriteFile(server + "/B01.ZIP", "PK");
  WriteFile(server + "/CPYRIGHT.DAT", "(c)");
  RunResult owned = testing_support::Run(
      "/bin/chown", {"-R", std::to_string(user.uid) + ":" + std::to_string(user.gid), home.path()});
  ASSERT_EQ(owned.status, 0) << owned.err;

  const std::string vxkitRefusal =
      "are for root and the group " + group.name + " only; " + user.name + " is in neither";
  struct Case {
    std::string program;
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {"vxfix", {"/Q", "/A", package}, 70},
      {"codepush", {home / "codepush.log", package, server}, 245},  // -11
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    RunOptions options;
    options.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY", "REMOTE_INSTALL_STATE", "LockWait"};
    options.setEnv = {{"VXKIT_LOCK_DIR", locks},
                      {"ProductDirectory", product},
                      {"UpdateLog", home / "vx2karv.log"},
                      {"VXKIT_CONF", home / "none.conf"}};
    options.cwd = home.path();
    RunResult run =
        testing_support::Run("/usr/bin/setpriv", user.As(Program(c.program), c.args), options);
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    std::string said =
        run.out + run.err +
        (Exists(home / "codepush.log") ? ReadFile(home / "codepush.log") : std::string());
    EXPECT_NE(said.find(vxkitRefusal), std::string::npos) << said;
    EXPECT_EQ(ListDir(locks), std::vector<std::string>{});
  }
  EXPECT_FALSE(Exists(product + "/bin/tool"));
}

}  // namespace
