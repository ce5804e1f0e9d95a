// Durable copies: what a copy carries over, that a failed one leaves
// nothing behind, and that no link is followed on the way.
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

// The caller owns the returned descriptor and closes it. O_DIRECTORY makes the open fail on
// anything but a directory.
int OpenDir(const std::string& path) { return open(path.c_str(), O_RDONLY | O_DIRECTORY); }

TEST(DurableCopy, CarriesContentModeAndWhenAskedTheTime) {
  TempDir dir;
  // The length 8 is given because the content starts with a zero byte: without it the string would
  // end there and the source would be empty.
  WriteFile(dir / "from", std::string("\0binary\n", 8));
  chmod((dir / "from").c_str(), 0751);
  // The first entry is the access time, the second the modification time. The 500 nanoseconds
  // expose a copy that keeps only whole seconds or microseconds. This comes after the write, which
  // would set the time anew.
  struct timespec times[2] = {{1000000000, 0}, {1000000000, 500}};
  utimensat(AT_FDCWD, (dir / "from").c_str(), times, 0);
  int base = OpenDir(dir.path());

  for (bool keepTime : {true, false}) {
    SCOPED_TRACE(keepTime);
    // No directory kept exists yet, so the first round also needs the copy to make two levels of
    // parents.
    std::string to = keepTime ? "kept/deeper/copy" : "fresh";
    int error = 0;
    ASSERT_TRUE(CopyFileBeneath(base, "from", base, to, keepTime, error)) << error;
    EXPECT_EQ(ReadFile(dir / to), std::string("\0binary\n", 8));
    struct stat st;
    ASSERT_EQ(stat((dir / to).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0751u);
    // Works both ways: with keepTime the time must match to the nanosecond, without it the copy
    // must not have the source's time.
    EXPECT_EQ(st.st_mtim.tv_sec == 1000000000 && st.st_mtim.tv_nsec == 500, keepTime);
  }
  close(base);
}

TEST(DurableCopy, AFailedCopyLeavesNothingAndFollowsNoLink) {
  struct Case {
    const char* name;
    const char* from;  // below the test directory
    const char* to;
    int error;
  };
  // The first four rows fail at the source and aim at the free name to; the last two have a good
  // source and meet the link on the target side.
  const Case cases[] = {
      {"missing source", "missing", "to", ENOENT},
      {"a link as source", "link", "to", ELOOP},
      {"a directory as source", "directory", "to", EINVAL},
      {"a linked directory on the source's way", "linkdir/file", "to", ELOOP},
      {"a linked directory on the target's way", "file", "linkdir/to", ELOOP},
      {"a link as target", "file", "link", ELOOP},
  };
  TempDir dir;
  TempDir outside;
  WriteFile(dir / "file", "x");
  // Gives both links something real to reach, so that following one would succeed and show up as a
  // wrong result.
  WriteFile(outside / "file", "outside");
  ASSERT_EQ(symlink((outside / "file").c_str(), (dir / "link").c_str()), 0);
  ASSERT_EQ(symlink(outside.path().c_str(), (dir / "linkdir").c_str()), 0);
  MakeDirs(dir / "directory");
  int base = OpenDir(dir.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int error = 0;
    EXPECT_FALSE(CopyFileBeneath(base, c.from, base, c.to, true, error));
    EXPECT_EQ(error, c.error);
    EXPECT_FALSE(Exists(dir / "to"));
    // Catches a copy that went through linkdir and made a new file there; the next check catches
    // one written through link onto the existing file.
    EXPECT_EQ(ListDir(outside.path()), std::vector<std::string>{"file"});
    EXPECT_EQ(ReadFile(outside / "file"), "outside");
  }
  close(base);
}

TEST(DurableInstall, ReplacesTheFileWholeAndLeavesNoTemporary) {
  TempDir dir;
  MakeDirs(dir / "product/sub");
  WriteFile(dir / "product/sub/file", "old");
  WriteFile(dir / "new", "new contents");
  int in = open((dir / "new").c_str(), O_RDONLY);
  struct stat st;
  fstat(in, &st);
  int product = OpenDir(dir / "product");
  int error = 0;
  ASSERT_TRUE(InstallFile(in, st, product, "sub/file", error)) << error;
  EXPECT_EQ(ReadFile(dir / "product/sub/file"), "new contents");
  // A single entry means the temporary made beside the target is gone too.
  EXPECT_EQ(ListDir(dir / "product/sub"), std::vector<std::string>{"file"});
  // Below a linked directory nothing is written.
  ASSERT_EQ(symlink((dir / "product/sub").c_str(), (dir / "product/link").c_str()), 0);
  // The link leads back into the product itself, and is refused all the same.
  EXPECT_FALSE(InstallFile(in, st, product, "link/other", error));
  EXPECT_EQ(error, ELOOP);
  EXPECT_EQ(ListDir(dir / "product/sub"), std::vector<std::string>{"file"});
  close(product);
  close(in);
}

TEST(DurableInstall, OnlyLeftoverTemporariesAreRemoved) {
  TempDir dir;
  for (const char* name :
       {".vx-0123456789ab.tmp", ".vx-ffffffffffff.tmp", ".vx-keep.tmp", ".vxbackup-notes", "file"})
    WriteFile(dir / name, "x");
  int base = OpenDir(dir.path());
  RemoveTemporaries(base);
  RemoveTemporaries(base);  // a directory read before is read again from its start
  close(base);
  // The name .vx-keep.tmp has the prefix and suffix of a temporary but not the twelve hex digits
  // between them, so it stays.
  EXPECT_EQ(ListDir(dir.path()),
            (std::vector<std::string>{".vx-keep.tmp", ".vxbackup-notes", "file"}));
}

TEST(DurableInstall, MakeParentsCreatesWhatIsMissingAndKeepsWhatIsThere) {
  TempDir dir;
  MakeDirs(dir / "base/a");
  WriteFile(dir / "base/a/keep", "k");
  int base = OpenDir(dir / "base");
  int error = 0;
  // Only a exists: b and c are made, while the last name, file, is taken as the file to come and
  // is not created.
  ASSERT_TRUE(MakeParents(base, "a/b/c/file", error)) << error;
  close(base);
  EXPECT_TRUE(Exists(dir / "base/a/b/c"));
  EXPECT_FALSE(Exists(dir / "base/a/b/c/file"));
  EXPECT_EQ(ReadFile(dir / "base/a/keep"), "k");
}

}  // namespace
