// A run's record beyond the update log, through the real vxfix in a test
// install: into a journal of the test's own (read back with journalctl),
// into syslog where no journal runs, and to NotifyCommand.  The system logs
// are made by testing/systemlogns in a mount namespace (root only).
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/testsupport.h"

using namespace testing_support;

namespace {

void Install(const std::string& from, const std::string& to) {
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
  chmod(to.c_str(), 0755);
}

// <root>/bin/vxfix with the recording setup program as vxsetup, a product
// at level KARV041, an update package KARV042 and a notify command that
// keeps its standard input.
struct NoticeInstall {
  TempDir root;
  std::string bin = root / "bin";
  std::string work = root / "work";
  std::string records = root / "records";
  std::string package = root / "package";
  std::string product = root / "product";
  std::string json = root / "var/log/vxkit/vx2karv.jsonl";
  std::string notified = root / "notified";
  std::string systemLog = root / "systemlog";

  NoticeInstall() {
    for (const std::string& dir : {bin, work, records, package, product}) MakeDirs(dir);
    Install(BuildPath("bin/vxfix"), bin + "/vxfix");
    Install(BuildPath("tests/recordsetup"), bin + "/vxsetup");
    WriteFile(package + "/BUNDLE.LST", "* VX2 4.1 ENU KARV042\n");
    WriteFile(product + "/BUNDLE.LST", "* VX2 4.1 ENU KARV041\n");
    WriteFile(bin + "/notified", "#!/bin/sh\ncat > " + notified + "\n");
    chmod((bin + "/notified").c_str(), 0755);
  }

  // vxfix /Q /A package, inside a system log of the given kind.
  RunResult Apply(const std::string& logKind, std::map<std::string, std::string> env) {
    RunOptions options;
    options.cwd = work;
    options.unsetEnv = {"REMOTE_INSTALL_STATE", "DPATH", "UpdateLog", "NotifyMail"};
    env.emplace("RECORD_DIR", records);
    env.emplace("ProductDirectory", product);
    env.emplace("VXKIT_CONF", root / "none.conf");
    options.setEnv = env;
    return Run(SourcePath("testing/systemlogns"),
               {logKind, systemLog, bin + "/vxfix", "/Q", "/A", package}, options);
  }

  // The lines of the system log's capture that came from vxfix.
  std::vector<std::string> VxfixEntries() const {
    return testing_support::SystemLogEntries(systemLog, "vxfix");
  }
};

bool CanMakeNamespaces() { return geteuid() == 0; }

TEST(RunNotice, AFailedApplyReachesTheJournalWithItsFieldsAndTheNotifyCommand) {
  if (!CanMakeNamespaces()) GTEST_SKIP() << "a journal of the test's own needs root";
  NoticeInstall install;
  RunResult run = install.Apply("journal", {{"RECORD_STATUS", "16"},
                                            {"RECORD_CAUSE", "the disk is full"},
                                            {"NotifyOn", "failure"},
                                            {"NotifyCommand", install.bin + "/notified"}});
  ASSERT_EQ(run.status, 16) << run.err;
  std::vector<std::string> entries = install.VxfixEntries();
  ASSERT_EQ(entries.size(), 1u) << ReadFile(install.systemLog);
  const std::string& entry = entries[0];
  for (const char* field :
       {"\"PRIORITY\":\"3\"", "\"VXKIT_ACTION\":\"apply\"", "\"VXKIT_RESULT\":\"16\"",
        "\"VXKIT_STATUS\":\"16\"", "\"VXKIT_SUCCESS\":\"false\"", "\"VXKIT_PACKAGE\":\"KARV042\"",
        "\"VXKIT_LEVEL_BEFORE\":\"KARV041\"", "\"VXKIT_LEVEL_AFTER\":\"KARV041\"",
        "\"VXKIT_CAUSE\":\"the disk is full\""})
    EXPECT_NE(entry.find(field), std::string::npos) << field << " in " << entry;
  EXPECT_NE(entry.find("\"MESSAGE\":\"apply of " + install.package +
                       " failed: the disk is full (status 16)\""),
            std::string::npos)
      << entry;
  // The command reads the very record the JSON log holds.
  std::string record = ReadFile(install.json);
  EXPECT_EQ(ReadFile(install.notified), record);
  EXPECT_NE(record.find("\"success\":false"), std::string::npos);
}

TEST(RunNotice, WithoutAJournalTheRecordGoesToSyslogAndNothingIsNotifiedByDefault) {
  if (!CanMakeNamespaces()) GTEST_SKIP() << "a syslog socket of the test's own needs root";
  NoticeInstall install;
  RunResult run = install.Apply(
      "syslog", {{"RECORD_STATUS", "0"}, {"NotifyCommand", install.bin + "/notified"}});
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> entries = install.VxfixEntries();
  ASSERT_EQ(entries.size(), 1u) << ReadFile(install.systemLog);
  // <14>: facility user, priority info.
  EXPECT_EQ(entries[0].rfind("<14>", 0), 0u) << entries[0];
  std::string record = ReadFile(install.json);
  record.pop_back();
  EXPECT_NE(entries[0].find("apply of " + install.package + " done, level KARV041 " + record),
            std::string::npos)
      << entries[0];
  EXPECT_FALSE(Exists(install.notified));
}

}  // namespace
