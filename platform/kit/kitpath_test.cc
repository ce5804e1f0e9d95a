// Kit directories: found from the running executable.
#include "platform/kit/kitpath.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(KitPath, PrefixIsTheParentOfTheExecutablesDirectory) {
  std::string exe = ExecutablePath();
  std::string prefix = exe.substr(0, exe.rfind('/'));
  prefix = prefix.substr(0, prefix.rfind('/'));
  EXPECT_EQ(KitPath(KIT_LIBDIR), prefix + "/lib/vxkit");
  EXPECT_EQ(KitPath(KIT_HELPDIR), prefix + "/share/vxkit/help");
  EXPECT_EQ(KitPath(KIT_LOGDIR), prefix + "/var/log/vxkit");
}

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
