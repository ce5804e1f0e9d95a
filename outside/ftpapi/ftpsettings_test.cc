// The FTP settings: file, then environment, else defaults.
#include "outside/ftpapi/ftpsettings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "testing/testsupport.h"

namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

struct EnvGuard {
  std::vector<std::string> names;
  ~EnvGuard() {
    for (const auto& name : names) unsetenv(name.c_str());
  }
  void Set(const std::string& name, const std::string& value) {
    names.push_back(name);
    setenv(name.c_str(), value.c_str(), 1);
  }
};

TEST(FtpSettings, FileThenEnvironmentElseDefaults) {
  TempDir dir;
  EnvGuard env;
  WriteFile(dir / "vxkit.conf", "FtpConnectTimeout = 12\nFtpStallTimeout = 0\n");
  env.Set("VXKIT_CONF", dir / "vxkit.conf");
  unsetenv("FtpConnectTimeout");
  unsetenv("FtpStallTimeout");
  FtpSettings timeouts = ReadFtpSettings();
  EXPECT_EQ(timeouts.connectSeconds, 12);
  EXPECT_EQ(timeouts.stallSeconds, 60);  // 0 is no timeout at all: the default stays

  env.Set("FtpStallTimeout", "2");
  env.Set("FtpConnectTimeout", "soon");  // not a number: refused, the default is used
  timeouts = ReadFtpSettings();
  EXPECT_EQ(timeouts.connectSeconds, 30);
  EXPECT_EQ(timeouts.stallSeconds, 2);

  env.Set("VXKIT_CONF", dir / "missing.conf");
  unsetenv("FtpStallTimeout");
  unsetenv("FtpConnectTimeout");
  timeouts = ReadFtpSettings();
  EXPECT_EQ(timeouts.connectSeconds, 30);
  EXPECT_EQ(timeouts.stallSeconds, 60);
}

TEST(FtpSettings, LowSpeedLimit) {
  TempDir dir;
  EnvGuard env;
  unsetenv("FtpLowSpeedLimit");
  // A file of its own for each case: settings are read once per file.
  WriteFile(dir / "empty.conf", "");
  env.Set("VXKIT_CONF", dir / "empty.conf");
  FtpSettings settings = ReadFtpSettings();
  EXPECT_EQ(settings.lowSpeedLimit, 1024);

  WriteFile(dir / "none.conf", "FtpLowSpeedLimit = 0\n");
  env.Set("VXKIT_CONF", dir / "none.conf");
  settings = ReadFtpSettings();
  EXPECT_EQ(settings.lowSpeedLimit, 0);

  env.Set("FtpLowSpeedLimit", "-1");  // not a rate: refused, the default is used
  settings = ReadFtpSettings();
  EXPECT_EQ(settings.lowSpeedLimit, 1024);
}

}  // namespace
