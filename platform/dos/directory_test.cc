// Current directory: its OS/2 form and the errors of a change.
#include "platform/dos/directory.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/testsupport.h"

using testing_support::ScopedCwd;
using testing_support::TempDir;

namespace {

// Reads the directory, retries with a buffer that is too small, then moves to the root, where the
// result is empty.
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
  // The parent exists here, so the general errno translation would answer ERROR_FILE_NOT_FOUND;
  // this pins the special case for ENOENT in DosSetCurrentDir. The path is absolute because the
  // current directory is now the root.
  EXPECT_EQ(DosSetCurrentDir((dir / "missing").c_str()), ERROR_PATH_NOT_FOUND);
}

}  // namespace
