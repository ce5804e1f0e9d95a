// Kit directories: found from the running executable.
#include "platform/kit/kitpath.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "testing/testsupport.h"

namespace {

// The executable's path stays the one it was started as when its file is
// replaced under the running program (a package upgrade), where the
// system's link would from then on end in " (deleted)".
TEST(KitPath, TheExecutableStaysKnownWhenItsFileIsReplaced) {
  testing_support::TempDir dir;
  std::string copy = dir / "kitpath_test";
  // The child deletes its own executable, so it runs from a copy and this test's binary stays in
  // place.
  std::filesystem::copy_file("/proc/self/exe", copy);
  chmod(copy.c_str(), 0755);
  testing_support::RunOptions options;
  // Arms the child's test, which skips itself in an ordinary run; otherwise that run would delete
  // the real test binary.
  options.setEnv = {{"KITPATH_CHILD", "1"}};
  testing_support::RunResult run =
      testing_support::Run(copy, {"--gtest_filter=KitPathChild.*"}, options);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  // A skipped test also exits with 0, so only the printed paths show that the replacement took
  // place.
  EXPECT_NE(run.out.find("before " + copy + "\nafter " + copy + "\n"), std::string::npos)
      << run.out;
}

// The program of the test above: replaces its own file between two readings.
TEST(KitPathChild, ReadsItsPathAroundAReplacement) {
  if (std::getenv("KITPATH_CHILD") == nullptr) GTEST_SKIP() << "run by the test above";
  // Must come before the unlink: this call fills the static path that the second call returns.
  std::string before = ExecutablePath();
  // Unlinking first gives the new file its own inode; writing into a running executable would fail
  // with ETXTBSY.
  ASSERT_EQ(unlink(before.c_str()), 0);
  testing_support::WriteFile(before, "the new version\n");
  std::printf("before %s\nafter %s\n", before.c_str(), ExecutablePath().c_str());
}

TEST(KitPath, PrefixIsTheParentOfTheExecutablesDirectory) {
  std::string exe = ExecutablePath();
  // Two cuts, file name then directory: /build/bin/kitpath_test gives /build. This matches
  // KitPrefixOf only while the test does not run from a lib/vxkit/bin directory, where more is
  // cut.
  std::string prefix = exe.substr(0, exe.rfind('/'));
  prefix = prefix.substr(0, prefix.rfind('/'));
  EXPECT_EQ(KitPath(KIT_LIBDIR), prefix + "/lib/vxkit");
  EXPECT_EQ(KitPath(KIT_HELPDIR), prefix + "/share/vxkit/help");
  EXPECT_EQ(KitPath(KIT_LOGDIR), prefix + "/var/log/vxkit");
}

// The tool directory counts only as a whole suffix: /opt/other/lib/tools/bin ends in bin but loses
// just that component, while /lib/vxkit/bin is nothing but the suffix and gives "/".
TEST(KitPath, AProgramInTheToolDirectoryBelongsToTheKitAboveIt) {
  struct Case {
    const char* executable;
    const char* prefix;
  } cases[] = {
      {"/usr/bin/vxfix", "/usr"},
      {"/usr/lib/vxkit/bin/vxfix-window", "/usr"},
      {"/usr/lib/vxkit/bin/vxsetup", "/usr"},
      {"/opt/vxkit/lib/vxkit/bin/pkzip2", "/opt/vxkit"},
      {"/lib/vxkit/bin/vxsetup", "/"},
      {"/opt/vxkit/build/bin/vxsetup", "/opt/vxkit/build"},
      {"/opt/other/lib/tools/bin/vxsetup", "/opt/other/lib/tools"},
  };
  for (const Case& c : cases) EXPECT_EQ(KitPrefixOf(c.executable), c.prefix) << c.executable;
}

// The system locations belong to the exact prefix /usr: /usr/local keeps its own etc. Libraries
// and help stay below /usr even there, and "/" must not produce a double slash.
TEST(KitPath, AKitInUsrKeepsSettingsAndLogWhereTheSystemDoes) {
  struct Case {
    const char* prefix;
    KitDirectory which;
    const char* path;
  } cases[] = {
      {"/usr", KIT_ETCDIR, "/etc/vxkit"},
      {"/usr", KIT_LOGDIR, "/var/log/vxkit"},
      {"/usr", KIT_LOCKDIR, "/run/vxkit"},
      {"/usr", KIT_LIBDIR, "/usr/lib/vxkit"},
      {"/usr", KIT_HELPDIR, "/usr/share/vxkit/help"},
      {"/usr/local", KIT_ETCDIR, "/usr/local/etc"},
      {"/opt/vxkit", KIT_ETCDIR, "/opt/vxkit/etc"},
      {"/opt/vxkit", KIT_LOGDIR, "/opt/vxkit/var/log/vxkit"},
      {"/usr", KIT_STATEDIR, "/var/lib/vxkit"},
      {"/opt/vxkit", KIT_STATEDIR, "/opt/vxkit/var/lib/vxkit"},
      {"/opt/vxkit", KIT_LOCKDIR, "/opt/vxkit/var/lock/vxkit"},
      {"/", KIT_ETCDIR, "/etc"},
  };
  for (const Case& c : cases) EXPECT_EQ(KitPathBelow(c.prefix, c.which), c.path) << c.prefix;
}

}  // namespace
