// Path search: the current directory, then a list, names matched without
// regard to case.
#include "platform/dos/path.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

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

}  // namespace
