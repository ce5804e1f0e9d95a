// The backup store's format: manifest paths, manifests cut off by a crash,
// numbering, and removal.
#include "outside/vxsetup/backupstore.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "testing/testsupport.h"

using testing_support::Exists;
using testing_support::MakeDirs;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// A raw newline in an encoded path would split its manifest line in two, so the encoded text is
// checked for control characters before it is decoded again.
TEST(BackupStore, ManifestPathsSurviveEncoding) {
  const std::string paths[] = {"a/b.txt", "100%/x", std::string("new\nline\r\t", 10), "del\x7f",
                               "blank name"};
  for (const std::string& path : paths) {
    std::string encoded = EncodePath(path);
    EXPECT_EQ(encoded.find_first_of("\n\r\t\x7f"), std::string::npos) << encoded;
    std::string decoded;
    ASSERT_TRUE(DecodePath(encoded, decoded)) << encoded;
    EXPECT_EQ(decoded, path);
  }
  // In turn: nothing to decode, a missing second digit, letters that are not hex digits, and a
  // lower-case digit that EncodePath would not write.
  for (const char* bad : {"", "%4", "a%zz", "%4a"}) {
    std::string decoded;
    EXPECT_FALSE(DecodePath(bad, decoded)) << bad;
  }
}

int OpenDir(const std::string& path) { return open(path.c_str(), O_RDONLY | O_DIRECTORY); }

TEST(BackupStore, OnlyWholeKnownLinesOfAManifestAreSteps) {
  TempDir dir;
  MakeDirs(dir / "1");
  // Three lines must drop out: 'X' is no known letter, "bad%zz" does not decode, and "A cut-o" has
  // no newline. The "%0A" comes back as a real newline in "new/f\n".
  WriteFile(dir / "1/MANIFEST",
            "VXSETUP BACKUP 1\nD new\nA new/f%0A\nX other\nR bad%zz\nR conf\nA cut-o");
  int store = OpenDir(dir.path());
  std::vector<BackupStep> steps;
  SetupOutcome outcome;
  ASSERT_TRUE(ReadManifest(store, dir.path(), 1, steps, outcome));
  std::vector<BackupStep> expected = {{'D', "new"}, {'A', "new/f\n"}, {'R', "conf"}};
  EXPECT_EQ(steps, expected);

  // A backup cut off before its manifest existed has nothing to undo.
  MakeDirs(dir / "2");
  // ReadManifest adds to steps without clearing it, so the three steps read above have to go
  // first.
  steps.clear();
  EXPECT_TRUE(ReadManifest(store, dir.path(), 2, steps, outcome));
  EXPECT_TRUE(steps.empty());
  EXPECT_EQ(outcome.result, VXSETUP_OK);
  close(store);
}

// Each case puts a link at a different depth, leading to a backup that would read well if it were
// followed. The step "A x" in steps would show that it was.
TEST(BackupStore, ALinkInTheStoreIsRefusedAndNotFollowed) {
  struct Case {
    const char* name;
    const char* link;    // below the product, pointing to the outside directory
    const char* target;  // below the outside directory
  };
  const Case cases[] = {
      {"the store itself", ".vxbackup", ""},
      {"a backup", ".vxbackup/1", "1"},
      {"its manifest", ".vxbackup/1/MANIFEST", "1/MANIFEST"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    TempDir outside;
    MakeDirs(outside / "1/files");
    WriteFile(outside / "1/MANIFEST", "VXSETUP BACKUP 1\nA x\n");
    MakeDirs(dir / ".vxbackup/1");
    std::string link = dir / c.link;
    std::error_code ignored;
    // Makes room for the link by removing the real entry: the whole store or backup 1. For the
    // manifest there is nothing to remove yet.
    std::filesystem::remove_all(link, ignored);
    ASSERT_EQ(symlink((outside / c.target).c_str(), link.c_str()), 0);
    int product = OpenDir(dir.path());
    SetupOutcome outcome;
    int store = OpenBackupStore(product, dir.path(), true, outcome);
    // Only the first case fails in OpenBackupStore, where mkdirat meets the link as EEXIST and the
    // open refuses it. In the others the store opens, and ReadManifest has to refuse.
    if (store >= 0) {
      std::vector<BackupStep> steps;
      EXPECT_FALSE(ReadManifest(store, dir / ".vxbackup", 1, steps, outcome));
      EXPECT_TRUE(steps.empty());
      close(store);
    }
    // The manifest case shows that a link there is not mistaken for a missing manifest, which
    // would count as a backup without steps.
    EXPECT_EQ(outcome.result, VXSETUP_LINK_REFUSED) << outcome.message;
    close(product);
  }
}

TEST(BackupStore, ANewBackupIsNumberedAboveTheHighest) {
  TempDir dir;
  std::string store = dir / "product/.vxbackup";
  // Only "2" and "10" are names BackupName would give: it writes 1 as "1", not "01". The
  // leftover's 40 must not raise the next number to 41.
  for (const char* name : {"2", "10", "01", "x7", ".removing-40"}) MakeDirs(store + "/" + name);
  int product = OpenDir(dir / "product");
  SetupOutcome outcome;
  int storeFd = OpenBackupStore(product, dir / "product", true, outcome);
  ASSERT_GE(storeFd, 0) << outcome.message;
  EXPECT_EQ(ListBackups(storeFd), (std::vector<long>{2, 10}));

  long number = 0;
  Manifest manifest;
  ASSERT_TRUE(StartBackup(storeFd, store, number, manifest, outcome)) << outcome.message;
  EXPECT_EQ(number, 11);
  EXPECT_EQ(ReadFile(store + "/11/MANIFEST"), "VXSETUP BACKUP 1\n");
  EXPECT_TRUE(Exists(store + "/11/files"));
  // The removal that was cut off is finished on the way.
  EXPECT_FALSE(Exists(store + "/.removing-40"));
  close(storeFd);
  close(product);
}

TEST(BackupStore, RemovingTheLastBackupRemovesTheStore) {
  TempDir dir;
  TempDir outside;
  WriteFile(outside / "kept", "outside");
  std::string store = dir / "product/.vxbackup";
  MakeDirs(store + "/1/files/sub");
  MakeDirs(store + "/2/files");
  WriteFile(store + "/1/files/sub/saved", "s");
  // A link inside a backup goes with it; what it points to stays.
  ASSERT_EQ(symlink(outside.path().c_str(), (store + "/1/files/sub/link").c_str()), 0);
  int product = OpenDir(dir / "product");
  SetupOutcome outcome;
  int storeFd = OpenBackupStore(product, dir / "product", false, outcome);
  // Backup 1 is still there, so the attempt to drop the store fails quietly and storeFd can be
  // listed. Removing 1 afterwards empties the store, and it goes too.
  ASSERT_TRUE(RemoveBackup(product, storeFd, store, 2, outcome));
  EXPECT_EQ(ListBackups(storeFd), std::vector<long>{1});
  ASSERT_TRUE(RemoveBackup(product, storeFd, store, 1, outcome));
  EXPECT_FALSE(Exists(store));
  EXPECT_TRUE(Exists(dir / "product"));
  EXPECT_EQ(ReadFile(outside / "kept"), "outside");
  // storeFd still refers to the deleted directory, in which the rename finds no "1".
  EXPECT_FALSE(RemoveBackup(product, storeFd, store, 1, outcome));
  EXPECT_EQ(outcome.result, VXSETUP_IO_FAILURE);
  close(storeFd);
  close(product);
}

}  // namespace
