// The backup store's format: manifest paths, manifests cut off by a crash,
// numbering, and removal.
#include "outside/vxsetup/backupstore.h"

#include <gtest/gtest.h>

#include "testing/testsupport.h"

using testing_support::Exists;
using testing_support::MakeDirs;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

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
  for (const char* bad : {"", "%4", "a%zz", "%4a"}) {
    std::string decoded;
    EXPECT_FALSE(DecodePath(bad, decoded)) << bad;
  }
}

TEST(BackupStore, OnlyWholeKnownLinesOfAManifestAreSteps) {
  TempDir dir;
  MakeDirs(dir / "1");
  WriteFile(dir / "1/MANIFEST",
            "VXSETUP BACKUP 1\nD new\nA new/f%0A\nX other\nR bad%zz\nR conf\nA cut-o");
  std::vector<BackupStep> steps;
  SetupOutcome outcome;
  ASSERT_TRUE(ReadManifest(dir / "1", steps, outcome));
  std::vector<BackupStep> expected = {{'D', "new"}, {'A', "new/f\n"}, {'R', "conf"}};
  EXPECT_EQ(steps, expected);

  // A backup cut off before its manifest existed has nothing to undo.
  MakeDirs(dir / "2");
  steps.clear();
  EXPECT_TRUE(ReadManifest(dir / "2", steps, outcome));
  EXPECT_TRUE(steps.empty());
  EXPECT_EQ(outcome.result, VXSETUP_OK);
}

TEST(BackupStore, ANewBackupIsNumberedAboveTheHighest) {
  TempDir dir;
  std::string store = dir / "product/.vxbackup";
  for (const char* name : {"2", "10", "01", "x7", ".removing-40"}) MakeDirs(store + "/" + name);
  EXPECT_EQ(ListBackups(store), (std::vector<long>{2, 10}));

  long number = 0;
  Manifest manifest;
  SetupOutcome outcome;
  ASSERT_TRUE(StartBackup(dir / "product", store, number, manifest, outcome)) << outcome.message;
  EXPECT_EQ(number, 11);
  EXPECT_EQ(ReadFile(store + "/11/MANIFEST"), "VXSETUP BACKUP 1\n");
  EXPECT_TRUE(Exists(store + "/11/files"));
  // The removal that was cut off is finished on the way.
  EXPECT_FALSE(Exists(store + "/.removing-40"));
}

TEST(BackupStore, RemovingTheLastBackupRemovesTheStore) {
  TempDir dir;
  std::string store = dir / "product/.vxbackup";
  MakeDirs(store + "/1/files/sub");
  MakeDirs(store + "/2/files");
  WriteFile(store + "/1/files/sub/saved", "s");
  SetupOutcome outcome;
  ASSERT_TRUE(RemoveBackup(dir / "product", store, 2, outcome));
  EXPECT_EQ(ListBackups(store), std::vector<long>{1});
  ASSERT_TRUE(RemoveBackup(dir / "product", store, 1, outcome));
  EXPECT_FALSE(Exists(store));
  EXPECT_TRUE(Exists(dir / "product"));
  EXPECT_FALSE(RemoveBackup(dir / "product", store, 1, outcome));
  EXPECT_EQ(outcome.result, VXSETUP_IO_FAILURE);
}

}  // namespace
