// Durable copies: what a copy carries over, and that a failed one leaves
// nothing behind.
#include "outside/vxsetup/durable.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "testing/testsupport.h"

using testing_support::Exists;
using testing_support::ListDir;
using testing_support::MakeDirs;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

TEST(DurableCopy, CarriesContentModeAndWhenAskedTheTime) {
  TempDir dir;
  WriteFile(dir / "from", std::string("\0binary\n", 8));
  chmod((dir / "from").c_str(), 0751);
  struct timespec times[2] = {{1000000000, 0}, {1000000000, 500}};
  utimensat(AT_FDCWD, (dir / "from").c_str(), times, 0);

  for (bool keepTime : {true, false}) {
    SCOPED_TRACE(keepTime);
    std::string to = dir / (keepTime ? "kept" : "fresh");
    int error = 0;
    ASSERT_TRUE(CopyFile(dir / "from", to, keepTime, error)) << error;
    EXPECT_EQ(ReadFile(to), std::string("\0binary\n", 8));
    struct stat st;
    ASSERT_EQ(stat(to.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0751u);
    EXPECT_EQ(st.st_mtim.tv_sec == 1000000000 && st.st_mtim.tv_nsec == 500, keepTime);
  }
}

TEST(DurableCopy, AFailedCopyLeavesNothingUnderTheTarget) {
  struct Case {
    const char* name;
    const char* from;  // below the test directory
    int error;
  };
  const Case cases[] = {
      {"missing source", "missing", ENOENT},
      {"a link as source", "link", ELOOP},
      {"a directory as source", "directory", EINVAL},
  };
  TempDir dir;
  WriteFile(dir / "file", "x");
  ASSERT_EQ(symlink("file", (dir / "link").c_str()), 0);
  MakeDirs(dir / "directory");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int error = 0;
    EXPECT_FALSE(CopyFile(dir / c.from, dir / "to", true, error));
    EXPECT_EQ(error, c.error);
    EXPECT_FALSE(Exists(dir / "to"));
  }
}

TEST(DurableInstall, ReplacesTheFileWholeAndLeavesNoTemporary) {
  TempDir dir;
  MakeDirs(dir / "product/sub");
  WriteFile(dir / "product/sub/file", "old");
  WriteFile(dir / "new", "new contents");
  int error = 0;
  ASSERT_TRUE(InstallFile(dir / "new", dir / "product", "sub/file", error)) << error;
  EXPECT_EQ(ReadFile(dir / "product/sub/file"), "new contents");
  EXPECT_EQ(ListDir(dir / "product/sub"), std::vector<std::string>{"file"});
}

TEST(DurableInstall, OnlyLeftoverTemporariesAreRemoved) {
  TempDir dir;
  for (const char* name :
       {".vx-0123456789ab.tmp", ".vx-ffffffffffff.tmp", ".vx-keep.tmp", ".vxbackup-notes", "file"})
    WriteFile(dir / name, "x");
  RemoveTemporaries(dir.path());
  EXPECT_EQ(ListDir(dir.path()),
            (std::vector<std::string>{".vx-keep.tmp", ".vxbackup-notes", "file"}));
}

TEST(DurableInstall, MakeParentsCreatesWhatIsMissingAndKeepsWhatIsThere) {
  TempDir dir;
  MakeDirs(dir / "base/a");
  WriteFile(dir / "base/a/keep", "k");
  int error = 0;
  ASSERT_TRUE(MakeParents(dir / "base", "a/b/c/file", error)) << error;
  EXPECT_TRUE(Exists(dir / "base/a/b/c"));
  EXPECT_FALSE(Exists(dir / "base/a/b/c/file"));
  EXPECT_EQ(ReadFile(dir / "base/a/keep"), "k");
}

}  // namespace
