// Files replaced whole or not at all: what a commit leaves, what a failure
// or a drop leaves, and names as long as a directory allows.
#include "platform/kit/atomicfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "testing/testsupport.h"

using testing_support::Exists;
using testing_support::ListDir;
using testing_support::MakeDirs;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

int WriteAll(AtomicFile& file, const std::string& text) {
  return write(file.fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : errno;
}

TEST(AtomicFile, ACommitPutsTheWholeNewVersionInPlaceAndNothingElse) {
  struct Case {
    const char* name;
    void (*before)(const TempDir&);  // what the directory holds first
  };
  const Case cases[] = {
      {"no file yet", [](const TempDir&) {}},
      {"an old version", [](const TempDir& d) { WriteFile(d / "dir/target", "old contents"); }},
      {"a link to a file outside",
       [](const TempDir& d) {
         ASSERT_EQ(symlink((d / "outside").c_str(), (d / "dir/target").c_str()), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    MakeDirs(dir / "dir");
    WriteFile(dir / "outside", "outside");
    c.before(dir);
    AtomicFile file;
    ASSERT_EQ(AtomicFileBegin(file, dir / "dir/target", 0640), 0);
    ASSERT_EQ(WriteAll(file, "new"), 0);
    EXPECT_EQ(ListDir(dir / "dir").size(), Exists(dir / "dir/target") ? 2u : 1u);
    ASSERT_EQ(AtomicFileCommit(file), 0);
    EXPECT_EQ(ReadFile(dir / "dir/target"), "new");
    EXPECT_EQ(ListDir(dir / "dir"), std::vector<std::string>{"target"});
    EXPECT_EQ(ReadFile(dir / "outside"), "outside");
    struct stat st;
    ASSERT_EQ(lstat((dir / "dir/target").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
  }
}

TEST(AtomicFile, ADroppedOrFailedVersionLeavesTheTargetAsItWas) {
  TempDir dir;
  WriteFile(dir / "target", "old");
  {
    AtomicFile file;
    ASSERT_EQ(AtomicFileBegin(file, dir / "target", 0644), 0);
    ASSERT_EQ(WriteAll(file, "half"), 0);
  }  // dropped without a commit
  EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"target"});

  AtomicFile file;
  ASSERT_EQ(AtomicFileBegin(file, dir / "target", 0644), 0);
  AtomicFileDiscard(file);
  EXPECT_EQ(AtomicFileCommit(file), EBADF);
  EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"target"});

  // The rename fails: a non-empty directory took the target's place.
  ASSERT_EQ(AtomicFileBegin(file, dir / "moved", 0644), 0);
  MakeDirs(dir / "moved/inside");
  EXPECT_NE(AtomicFileCommit(file), 0);
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"moved", "target"}));
  EXPECT_EQ(ReadFile(dir / "target"), "old");
}

TEST(AtomicFile, RefusesWhatCannotBecomeAFile) {
  TempDir dir;
  MakeDirs(dir / "directory");
  struct Case {
    std::string path;
    int error;
  };
  const Case cases[] = {
      {dir / "directory", EISDIR},
      {dir / "missing/target", ENOENT},
      {dir / "directory/", EINVAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    AtomicFile file;
    EXPECT_EQ(AtomicFileBegin(file, c.path, 0644), c.error);
    EXPECT_EQ(file.fd, -1);
  }
  EXPECT_EQ(ListDir(dir / "directory"), std::vector<std::string>{});
}

TEST(AtomicFile, NamesAsLongAsADirectoryHoldsCanBeWritten) {
  TempDir dir;
  for (size_t length : {size_t{1}, size_t{250}, size_t{255}}) {
    SCOPED_TRACE(length);
    std::string name(length, 'n');
    AtomicFile file;
    ASSERT_EQ(AtomicFileBegin(file, dir / name, 0644), 0);
    EXPECT_EQ(std::strlen(file.temporary), size_t{ATOMICFILE_TEMP_LENGTH});
    EXPECT_TRUE(IsAtomicFileTemporary(file.temporary)) << file.temporary;
    ASSERT_EQ(WriteAll(file, name), 0);
    ASSERT_EQ(AtomicFileCommit(file), 0);
    EXPECT_EQ(ReadFile(dir / name), name);
  }
  for (const char* other : {".vx-0123456789ab.tm", ".vx-0123456789AB.tmp", ".vx-0123456789abc.tmp",
                            "vx-0123456789ab.tmp", ".vxbackup"})
    EXPECT_FALSE(IsAtomicFileTemporary(other)) << other;
}

TEST(AtomicFile, WritesThroughAStreamAndBelowAnOpenDirectory) {
  TempDir dir;
  MakeDirs(dir / "dir");
  int directory = open((dir / "dir").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(directory, 0);
  AtomicFile file;
  ASSERT_EQ(AtomicFileBeginAt(file, directory, "target", 0600), 0);
  FILE* stream = AtomicFileStream(file);
  ASSERT_NE(stream, nullptr);
  std::fputs("through stdio\n", stream);
  ASSERT_EQ(AtomicFileCommit(file), 0);
  // The caller's directory stays open and usable.
  struct stat st;
  EXPECT_EQ(fstatat(directory, "target", &st, 0), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  close(directory);
  EXPECT_EQ(ReadFile(dir / "dir/target"), "through stdio\n");
  EXPECT_EQ(AtomicFileBeginAt(file, AT_FDCWD, "a/b", 0600), EINVAL);
}

TEST(AtomicFile, ABatchPutsEveryFileInPlaceAndReportsAFailedCommit) {
  TempDir dir;
  MakeDirs(dir / "one");
  MakeDirs(dir / "two");
  AtomicBatch batch;
  for (const char* name : {"one/a", "one/b", "two/c", "one/d"}) {
    AtomicFile file;
    ASSERT_EQ(AtomicFileBegin(file, dir / name, 0644), 0);
    ASSERT_EQ(WriteAll(file, name), 0);
    ASSERT_EQ(AtomicFileCommitBatched(file, batch), 0);
    EXPECT_EQ(file.directory, -1);
  }
  EXPECT_EQ(batch.directories.size(), 2u);  // each directory once
  EXPECT_EQ(AtomicBatchSync(batch), 0);
  EXPECT_TRUE(batch.directories.empty());
  EXPECT_EQ(ListDir(dir / "one"), (std::vector<std::string>{"a", "b", "d"}));
  EXPECT_EQ(ReadFile(dir / "two/c"), "two/c");

  // A commit that fails leaves its target untouched and fails the batch,
  // even when later ones succeed.
  WriteFile(dir / "one/a", "old");
  AtomicFile failing;
  ASSERT_EQ(AtomicFileBegin(failing, dir / "one/moved", 0644), 0);
  MakeDirs(dir / "one/moved/inside");
  EXPECT_NE(AtomicFileCommitBatched(failing, batch), 0);
  AtomicFile later;
  ASSERT_EQ(AtomicFileBegin(later, dir / "one/e", 0644), 0);
  ASSERT_EQ(AtomicFileCommitBatched(later, batch), 0);
  EXPECT_NE(AtomicBatchSync(batch), 0);
  EXPECT_EQ(ListDir(dir / "one"), (std::vector<std::string>{"a", "b", "d", "e", "moved"}));
  EXPECT_EQ(AtomicBatchSync(batch), 0);  // reported once
}

// A new file's version has no name until its commit: nothing of it is in
// the directory before, a dropped one leaves nothing, and a target that
// appeared meanwhile is replaced whole; a target already there is begun
// as AtomicFileBegin begins it.
TEST(AtomicFile, ANewFilesVersionHasNoNameUntilItsCommit) {
  TempDir dir;
  {
    AtomicFile dropped;
    ASSERT_EQ(AtomicFileBeginNew(dropped, dir / "dropped", 0644), 0);
    ASSERT_EQ(WriteAll(dropped, "never"), 0);
    EXPECT_TRUE(ListDir(dir.path()).empty());
  }
  EXPECT_TRUE(ListDir(dir.path()).empty());

  AtomicFile file;
  ASSERT_EQ(AtomicFileBeginNew(file, dir / "new", 0640), 0);
  EXPECT_TRUE(file.unnamed) << "O_TMPFILE on this file system";
  ASSERT_EQ(WriteAll(file, "whole"), 0);
  EXPECT_TRUE(ListDir(dir.path()).empty());
  ASSERT_EQ(AtomicFileCommit(file), 0);
  EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"new"});
  EXPECT_EQ(ReadFile(dir / "new"), "whole");
  mode_t mask = umask(0);
  umask(mask);
  struct stat st;
  ASSERT_EQ(stat((dir / "new").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u & ~mask);

  AtomicFile raced;
  ASSERT_EQ(AtomicFileBeginNew(raced, dir / "raced", 0644), 0);
  ASSERT_EQ(WriteAll(raced, "mine"), 0);
  WriteFile(dir / "raced", "appeared meanwhile");
  ASSERT_EQ(AtomicFileCommit(raced), 0);
  EXPECT_EQ(ReadFile(dir / "raced"), "mine");

  AtomicFile existing;
  ASSERT_EQ(AtomicFileBeginNew(existing, dir / "new", 0644), 0);
  EXPECT_FALSE(existing.unnamed);
  ASSERT_EQ(WriteAll(existing, "again"), 0);
  ASSERT_EQ(AtomicFileCommit(existing), 0);
  EXPECT_EQ(ReadFile(dir / "new"), "again");
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"new", "raced"}));
}

// Commits whose syncs are owed still put each file in place whole, and the
// owed sync takes every regular file of the directory (more than it syncs
// at once), passes over what is no file without following it, and reports
// a directory it cannot read.
TEST(AtomicFile, DeferredSyncsPutFilesInPlaceWholeAndAreOwedTogether) {
  TempDir dir;
  MakeDirs(dir / "staged/sub");
  AtomicBatch batch;
  batch.deferFileSyncs = true;
  for (int i = 0; i < 100; ++i) {
    AtomicFile file;
    std::string name = "staged/f" + std::to_string(i);
    ASSERT_EQ(AtomicFileBegin(file, dir / name, 0644), 0);
    ASSERT_EQ(WriteAll(file, name), 0);
    ASSERT_EQ(AtomicFileCommitBatched(file, batch), 0);
    EXPECT_EQ(ReadFile(dir / name), name);
  }
  ASSERT_EQ(symlink("/no/such/file", (dir / "staged/link").c_str()), 0);
  ASSERT_EQ(mkfifo((dir / "staged/fifo").c_str(), 0600), 0);
  EXPECT_EQ(SyncDirectoryFiles(dir / "staged"), 0);
  EXPECT_EQ(AtomicBatchSync(batch), 0);
  EXPECT_EQ(ListDir(dir / "staged").size(), 103u);
  EXPECT_EQ(SyncDirectoryFiles(dir / "missing"), ENOENT);
  EXPECT_EQ(SyncDirectoryFiles(dir / "staged/f0"), ENOTDIR);
}

}  // namespace
