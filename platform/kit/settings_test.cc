// Settings: the file, the environment and the defaults.
#include "platform/kit/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "testing/testsupport.h"

using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

TEST(KitSetting, FileEnvironmentAndDefault) {
  TempDir dir;
  WriteFile(dir / "vxkit.conf",
            "# comment\nUpdateRepositoryHost = ftp.example:2121 \nFtpStallTimeout=7\n");
  setenv("VXKIT_CONF", (dir / "vxkit.conf").c_str(), 1);
  EXPECT_EQ(KitSetting("UpdateRepositoryHost", "x"), "ftp.example:2121");
  EXPECT_EQ(KitSettingNumber("FtpStallTimeout", 60), 7);
  EXPECT_EQ(KitSetting("PasswordLocalPart", "pcguest"), "pcguest");
  setenv("UpdateRepositoryHost", "127.0.0.1:21", 1);
  EXPECT_EQ(KitSetting("UpdateRepositoryHost", "x"), "127.0.0.1:21");
  unsetenv("UpdateRepositoryHost");
  unsetenv("VXKIT_CONF");
}

}  // namespace
