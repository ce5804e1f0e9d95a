// Path search, current directory and settings: what the programs see.
#include "platform/dos/path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/dos/directory.h"
#include "platform/dos/process.h"
#include "platform/dos/settings.h"
#include "testing/testsupport.h"

using testing_support::ScopedCwd;

using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

TEST(DosSearchPath, CurrentDirectoryThenListCaseInsensitive) {
  TempDir cwd, a, b;
  WriteFile(b / "PKZIP2", "tool");
  WriteFile(cwd / "vx2karv.log", "log");
  ScopedCwd in(cwd.path());
  setenv("VXTEST_PATH", (a.path() + ":" + b.path()).c_str(), 1);
  char found[CCHMAXPATH];
  ASSERT_EQ(DosSearchPath(7, "VXTEST_PATH", "pkzip2", (PBYTE)found, sizeof found), NO_ERROR);
  EXPECT_EQ(std::string(found), b / "PKZIP2");
  ASSERT_EQ(DosSearchPath(7, "VXTEST_PATH", "VX2KARV.LOG", (PBYTE)found, sizeof found), NO_ERROR);
  EXPECT_EQ(std::string(found), cwd / "vx2karv.log");
  // Not in the current directory unless asked.
  EXPECT_EQ(
      DosSearchPath(SEARCH_ENVIRONMENT, "VXTEST_PATH", "vx2karv.log", (PBYTE)found, sizeof found),
      ERROR_FILE_NOT_FOUND);
  // An unset list variable is an empty list; an empty entry is not ".".
  unsetenv("VXTEST_PATH");
  EXPECT_EQ(DosSearchPath(7, "VXTEST_PATH", "pkzip2", (PBYTE)found, sizeof found),
            ERROR_FILE_NOT_FOUND);
  setenv("VXTEST_PATH", ":", 1);
  EXPECT_EQ(
      DosSearchPath(SEARCH_ENVIRONMENT, "VXTEST_PATH", "vx2karv.log", (PBYTE)found, sizeof found),
      ERROR_FILE_NOT_FOUND);
  char tiny[8];
  EXPECT_EQ(DosSearchPath(7, "VXTEST_PATH", "vx2karv.log", (PBYTE)tiny, sizeof tiny),
            ERROR_BUFFER_OVERFLOW);
  unsetenv("VXTEST_PATH");
}

TEST(DosQueryCurrentDir, NoLeadingSeparatorAndOverflow) {
  TempDir dir;
  ScopedCwd in(dir.path());
  char buffer[CCHMAXPATH];
  ULONG length = sizeof buffer;
  ASSERT_EQ(DosQueryCurrentDir(0, (PBYTE)buffer, &length), NO_ERROR);
  EXPECT_EQ("/" + std::string(buffer), dir.path());
  ULONG small = 3;
  EXPECT_EQ(DosQueryCurrentDir(0, (PBYTE)buffer, &small), ERROR_BUFFER_OVERFLOW);
  EXPECT_EQ(small, dir.path().size());  // without "/", with the terminator
  EXPECT_EQ(DosSetCurrentDir("/"), NO_ERROR);
  length = sizeof buffer;
  ASSERT_EQ(DosQueryCurrentDir(0, (PBYTE)buffer, &length), NO_ERROR);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(DosSetCurrentDir((dir / "missing").c_str()), ERROR_PATH_NOT_FOUND);
}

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

TEST(ExitStatusFor, NoFailureReachesTheShellAsZero) {
  struct Case {
    long result;
    int status;
  } cases[] = {{0, 0},    {4, 4},    {255, 255},     {5632, 0x16}, {3080, 0x08},
               {-6, 250}, {-1, 255}, {0xFE00, 0xFE}, {0x10000, 1}, {65530, 0xFA}};
  for (const auto& c : cases) EXPECT_EQ(ExitStatusFor(c.result), c.status) << c.result;
}

TEST(KitPath, PrefixIsTheParentOfTheExecutablesDirectory) {
  std::string exe = ExecutablePath();
  std::string prefix = exe.substr(0, exe.rfind('/'));
  prefix = prefix.substr(0, prefix.rfind('/'));
  EXPECT_EQ(KitPath(KIT_LIBDIR), prefix + "/lib/vxkit");
  EXPECT_EQ(KitPath(KIT_HELPDIR), prefix + "/share/vxkit/help");
}

}  // namespace
