// Reaching entries below a directory without following links, and removing
// trees without following them either.
#include "outside/vxsetup/beneath.h"

#include <fcntl.h>
#include <gtest/gtest.h>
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

// The table covers the walk itself; the checks after it cover how the last name is treated when a
// file is opened or a status is read.
TEST(Beneath, OpensEachLevelWithoutFollowingALink) {
  TempDir dir;
  TempDir outside;
  MakeDirs(dir / "a/b");
  WriteFile(dir / "a/file", "f");
  MakeDirs(outside / "c");
  ASSERT_EQ(symlink(outside.path().c_str(), (dir / "a/linkdir").c_str()), 0);
  ASSERT_EQ(symlink((dir / "a/file").c_str(), (dir / "a/linkfile").c_str()), 0);
  int base = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  struct Case {
    const char* relative;
    bool create;
    int error;  // 0: opens
  };
  // "a/linkdir/c" exists behind the link and create is set, yet the walk must stop at the link.
  // "a/../a" is refused although it would lead back below base.
  const Case cases[] = {
      {"", false, 0},
      {"a/b", false, 0},
      {"a/linkdir", false, ELOOP},
      {"a/linkdir/c", true, ELOOP},
      {"a/linkfile", false, ELOOP},
      {"a/file", false, ENOTDIR},
      {"a/missing", false, ENOENT},
      {"a/../a", false, EINVAL},
      {"a/new/deeper", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.relative);
    int error = 0;
    int fd = OpenDirectoryBeneath(base, c.relative, c.create, error);
    EXPECT_EQ(fd >= 0 ? 0 : error, c.error);
    if (fd >= 0) close(fd);
  }
  EXPECT_TRUE(Exists(dir / "a/new/deeper"));
  // Had the walk with create gone through the link, something could have been made here; only "c"
  // may be left.
  EXPECT_EQ(ListDir(outside.path()), std::vector<std::string>{"c"});

  struct stat st;
  int error = 0;
  EXPECT_EQ(OpenFileBeneath(base, "a/linkfile", st, error), -1);
  EXPECT_EQ(error, ELOOP);
  // A directory can be opened for reading, so it is the file type check that turns it down.
  EXPECT_EQ(OpenFileBeneath(base, "a/b", st, error), -1);
  EXPECT_EQ(error, EINVAL);
  int fd = OpenFileBeneath(base, "a/file", st, error);
  EXPECT_GE(fd, 0);
  if (fd >= 0) close(fd);
  // Only the parent "a" is opened; the link is the last name and is reported, not refused.
  ASSERT_TRUE(StatBeneath(base, "a/linkdir", st, error));
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  close(base);
}

TEST(Beneath, ARemovedTreeTakesItsLinksButNotWhatTheyPointTo) {
  TempDir dir;
  TempDir outside;
  WriteFile(outside / "kept", "k");
  MakeDirs(dir / "tree/sub");
  WriteFile(dir / "tree/sub/file", "f");
  ASSERT_EQ(symlink(outside.path().c_str(), (dir / "tree/sub/linkdir").c_str()), 0);
  // The tree holds a link to a directory and one to a file, at different depths; both must go by
  // unlinking.
  ASSERT_EQ(symlink((outside / "kept").c_str(), (dir / "tree/linkfile").c_str()), 0);
  int base = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  int error = 0;
  EXPECT_TRUE(RemoveTreeAt(base, "tree", error)) << error;
  // The first unlinkat answers ENOENT, which counts as success, so a removal can be repeated.
  EXPECT_TRUE(RemoveTreeAt(base, "tree", error));  // gone already
  close(base);
  EXPECT_FALSE(Exists(dir / "tree"));
  EXPECT_EQ(ReadFile(outside / "kept"), "k");
}

}  // namespace
