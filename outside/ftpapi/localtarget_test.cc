// The local target of a download: the target changes only on Commit, and
// nothing but the target is ever left in its directory.
#include "outside/ftpapi/localtarget.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "testing/testsupport.h"

namespace {

using testing_support::ListDir;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

TEST(LocalTarget, TheTargetChangesOnlyOnCommit) {
  struct Case {
    const char* what;
    bool existing;  // "old" stands under the target's name first
    bool append;
    bool commit;
    std::vector<std::string> names;  // in the directory afterwards
    const char* content;             // of the target afterwards; null: absent
  } cases[] = {
      {"new file committed", false, false, true, {"target"}, "new"},
      {"new file discarded", false, false, false, {}, nullptr},
      {"replaced", true, false, true, {"target"}, "new"},
      {"replacement discarded", true, false, false, {"target"}, "old"},
      {"appended", true, true, true, {"target"}, "oldnew"},
      {"append discarded", true, true, false, {"target"}, "old"},
      {"append to a missing file", false, true, true, {"target"}, "new"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::string path = dir / "target";
    if (c.existing) WriteFile(path, "old");
    {
      LocalTarget target;
      ASSERT_TRUE(target.Open(path, c.append));
      ASSERT_GE(std::fputs("new", target.file), 0);
      if (c.commit) {
        EXPECT_TRUE(target.Commit());
      }
    }
    EXPECT_EQ(ListDir(dir.path()), c.names);
    if (c.content) {
      EXPECT_EQ(ReadFile(path), c.content);
    }
  }
}

TEST(LocalTarget, AReplacedFileKeepsItsMode) {
  TempDir dir;
  std::string path = dir / "target";
  WriteFile(path, "old");
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  LocalTarget target;
  ASSERT_TRUE(target.Open(path, false));
  ASSERT_TRUE(target.Commit());
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(LocalTarget, RefusesADirectoryOrAMissingParent) {
  TempDir dir;
  LocalTarget target;
  EXPECT_FALSE(target.Open(dir.path(), false));
  EXPECT_FALSE(target.Open(dir / "", false));
  EXPECT_FALSE(target.Open(dir / "no/such/target", false));
  EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{});
}

TEST(LocalTarget, ANameAsLongAsADirectoryHoldsIsWrittenThroughAKitTemporary) {
  TempDir dir;
  for (std::size_t length : {std::size_t{240}, std::size_t{255}}) {
    SCOPED_TRACE(length);
    std::string name(length, 'f');
    LocalTarget target;
    ASSERT_TRUE(target.Open(dir / name, false));
    // While it is written, only a temporary the kit's cleanups know stands
    // beside the other files.
    std::vector<std::string> names = ListDir(dir.path());
    std::size_t temporaries = 0;
    for (const std::string& listed : names) temporaries += IsAtomicFileTemporary(listed.c_str());
    EXPECT_EQ(temporaries, 1u);
    ASSERT_GE(std::fputs("data", target.file), 0);
    ASSERT_TRUE(target.Commit());
    EXPECT_EQ(ReadFile(dir / name), "data");
  }
  EXPECT_EQ(ListDir(dir.path()).size(), 2u);
}

}  // namespace
