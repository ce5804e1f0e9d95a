// Observable behaviour of the file family: open actions and share modes,
// handle types, deletes of read-only files, directories, path information,
// case-insensitive names and the 260-byte limit.
#include "platform/dos/file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "testing/testsupport.h"

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// Opens an existing file for reading and never creates one. The action code is dropped, so tests
// that check it call DosOpen themselves.
APIRET OpenRead(const std::string& path, HFILE* file, ULONG share = OPEN_SHARE_DENYNONE) {
  ULONG action = 0;
  return DosOpen(path.c_str(), file, &action, 0, FILE_NORMAL,
                 OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW, share | OPEN_ACCESS_READONLY,
                 nullptr);
}

TEST(DosOpen, ActionsCreateReplaceAndRefuse) {
  TempDir dir;
  std::string name = dir / "new.txt";
  HFILE file;
  ULONG action = 0;
  // The missing name gives ERROR_OPEN_FAILED, not a file-not-found code, because the refusal comes
  // from the FAIL_IF_NEW action.
  ASSERT_EQ(OpenRead(name, &file), ERROR_OPEN_FAILED);  // fail if new
  ASSERT_EQ(DosOpen(name.c_str(), &file, &action, 0, FILE_NORMAL,
                    OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_FAIL_IF_EXISTS,
                    OPEN_SHARE_DENYNONE | OPEN_ACCESS_WRITEONLY, nullptr),
            NO_ERROR);
  EXPECT_EQ(action, ULONG(FILE_CREATED));
  ULONG written = 0;
  ASSERT_EQ(DosWrite(file, "hello", 5, &written), NO_ERROR);
  DosClose(file);
  EXPECT_EQ(ReadFile(name), "hello");
  // Fail if exists.
  EXPECT_EQ(DosOpen(name.c_str(), &file, &action, 0, FILE_NORMAL,
                    OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_FAIL_IF_EXISTS,
                    OPEN_SHARE_DENYNONE | OPEN_ACCESS_WRITEONLY, nullptr),
            ERROR_OPEN_FAILED);
  // Replace truncates.
  ASSERT_EQ(DosOpen(name.c_str(), &file, &action, 0, FILE_NORMAL, OPEN_ACTION_REPLACE_IF_EXISTS,
                    OPEN_SHARE_DENYNONE | OPEN_ACCESS_READWRITE, nullptr),
            NO_ERROR);
  EXPECT_EQ(action, ULONG(FILE_TRUNCATED));
  DosClose(file);
  // The file held "hello" and nothing was written through the new handle, so emptiness shows that
  // the open itself cut it.
  EXPECT_EQ(ReadFile(name), "");
  // A missing directory on the way.
  EXPECT_EQ(OpenRead(dir / "no/such.txt", &file), ERROR_PATH_NOT_FOUND);
  // A directory cannot be opened as a file.
  EXPECT_EQ(OpenRead(dir.path(), &file), ERROR_ACCESS_DENIED);
}

TEST(DosOpen, ResolvesNamesWithoutRegardToCase) {
  TempDir dir;
  // Both the directory and the file are asked for in another case below, so each component of the
  // path has to be matched, not just the last.
  testing_support::MakeDirs(dir / "Fix");
  WriteFile(dir / "Fix/BUNDLE.LST", "* header\n");
  HFILE file;
  ASSERT_EQ(OpenRead(dir / "fix/bundle.lst", &file), NO_ERROR);
  char buffer[16] = {};
  ULONG got = 0;
  ASSERT_EQ(DosRead(file, buffer, sizeof buffer - 1, &got), NO_ERROR);
  EXPECT_EQ(std::string(buffer, got), "* header\n");
  DosClose(file);
  // The exact name wins; among several case variants the first in byte order.
  WriteFile(dir / "b.zip", "lower");
  // The three names differ in case alone and can exist side by side only on a case-sensitive file
  // system.
  WriteFile(dir / "B.ZIP", "upper");
  WriteFile(dir / "B.zip", "mixed");
  ASSERT_EQ(OpenRead(dir / "b.zip", &file), NO_ERROR);
  // With got at 0, a read that stores no count gives an empty string and fails the comparison
  // instead of reusing the 9 from before.
  got = 0;
  DosRead(file, buffer, sizeof buffer, &got);
  EXPECT_EQ(std::string(buffer, got), "lower");
  DosClose(file);
  // No exact match exists here, so byte order decides: "B" (66) comes before "b" (98), then "I"
  // (73) before "i" (105), which picks B.ZIP.
  ASSERT_EQ(OpenRead(dir / "b.Zip", &file), NO_ERROR);
  got = 0;
  DosRead(file, buffer, sizeof buffer, &got);
  EXPECT_EQ(std::string(buffer, got), "upper");  // "B.ZIP" < "B.zip" < "b.zip"
  DosClose(file);
}

TEST(DosOpen, ShareModesBetweenHandles) {
  TempDir dir;
  std::string name = dir / "held.dat";
  WriteFile(name, "x");
  HFILE holder, other;
  ASSERT_EQ(OpenRead(name, &holder, OPEN_SHARE_DENYREADWRITE), NO_ERROR);
  // This open asks for no restriction itself; the holder's deny mode alone refuses it, even within
  // one process.
  EXPECT_EQ(OpenRead(name, &other), ERROR_SHARING_VIOLATION);
  DosClose(holder);
  ASSERT_EQ(OpenRead(name, &holder, OPEN_SHARE_DENYNONE), NO_ERROR);
  ASSERT_EQ(OpenRead(name, &other, OPEN_SHARE_DENYNONE), NO_ERROR);
  DosClose(other);
  DosClose(holder);
}

// Data is read from regular files only: a FIFO (with no writer), a device
// or a directory opened for reading fails at once with ERROR_ACCESS_DENIED.
TEST(DosOpen, ReadsOnlyRegularFilesAndNeverWaits) {
  TempDir dir;
  // A plain blocking open of this FIFO for reading would wait for a writer and hang the test.
  ASSERT_EQ(mkfifo((dir / "BUNDLE.LST").c_str(), 0600), 0);
  testing_support::MakeDirs(dir / "b01.zip");
  // The first two are spelled in another case than on disk, so the check has to apply to the
  // resolved name.
  const std::string refused[] = {dir / "bundle.lst", dir / "B01.ZIP", "/dev/null"};
  for (const std::string& name : refused) {
    HFILE file = 0;
    EXPECT_EQ(OpenRead(name, &file), ERROR_ACCESS_DENIED) << name;
  }
}

// Devices and pipes opened for writing: their handle type tells them apart.
APIRET OpenReadWrite(const std::string& path, HFILE* file) {
  ULONG action = 0;
  // Linux opens a FIFO for both reading and writing without waiting for a peer, so this returns
  // although nobody holds the other end.
  return DosOpen(path.c_str(), file, &action, 0, FILE_NORMAL,
                 OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
                 OPEN_SHARE_DENYNONE | OPEN_ACCESS_READWRITE, nullptr);
}

TEST(DosQueryHType, FileDeviceAndPipe) {
  TempDir dir;
  WriteFile(dir / "f", "x");
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  struct Case {
    std::string path;
    ULONG type;
  } cases[] = {
      {dir / "f", HANDTYPE_FILE}, {"/dev/null", HANDTYPE_DEVICE}, {dir / "fifo", HANDTYPE_PIPE}};
  for (const auto& c : cases) {
    HFILE file;
    ASSERT_EQ(OpenReadWrite(c.path, &file), NO_ERROR) << c.path;
    ULONG type = 99, attributes = 99;
    ASSERT_EQ(DosQueryHType(file, &type, &attributes), NO_ERROR);
    EXPECT_EQ(type & 3, c.type) << c.path;
    DosClose(file);
  }
}

TEST(DosDelete, RefusesReadOnlyFilesAndDirectories) {
  TempDir dir;
  WriteFile(dir / "ro", "x");
  // Linux lets the owner of a directory unlink a file without write permission, so the refusal has
  // to come from DosDelete itself.
  chmod((dir / "ro").c_str(), 0444);
  EXPECT_EQ(DosDelete((dir / "ro").c_str()), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(testing_support::Exists(dir / "ro"));
  EXPECT_EQ(DosDelete(dir.path().c_str()), ERROR_ACCESS_DENIED);
  EXPECT_EQ(DosDelete((dir / "missing").c_str()), ERROR_FILE_NOT_FOUND);
  // A missing last component and a missing directory before it give different codes.
  EXPECT_EQ(DosDelete((dir / "nodir/missing").c_str()), ERROR_PATH_NOT_FOUND);
  WriteFile(dir / "RW.TXT", "x");
  EXPECT_EQ(DosDelete((dir / "rw.txt").c_str()), NO_ERROR);
  EXPECT_FALSE(testing_support::Exists(dir / "RW.TXT"));
}

TEST(DosCreateDir, CreateExistingMissingParentAndRemove) {
  TempDir dir;
  std::string sub = dir / "sub";
  EXPECT_EQ(DosCreateDir(sub.c_str(), nullptr), NO_ERROR);
  EXPECT_EQ(DosCreateDir(sub.c_str(), nullptr), ERROR_ACCESS_DENIED);
  EXPECT_EQ(DosCreateDir((dir / "a/b").c_str(), nullptr), ERROR_PATH_NOT_FOUND);
  WriteFile(sub + "/f", "x");
  EXPECT_EQ(DosDeleteDir(sub.c_str()), ERROR_ACCESS_DENIED);  // not empty
  unlink((sub + "/f").c_str());
  EXPECT_EQ(DosDeleteDir((dir / "SUB").c_str()), NO_ERROR);
  // A directory that is gone counts as a missing path, unlike DosDelete, which reports a missing
  // file.
  EXPECT_EQ(DosDeleteDir(sub.c_str()), ERROR_PATH_NOT_FOUND);
}

TEST(DosQueryPathInfo, StandardAndFullName) {
  TempDir dir;
  WriteFile(dir / "Data.Bin", std::string(1234, 'x'));
  FILESTATUS3 status;
  static_assert(sizeof(FILESTATUS3) == 24);
  ASSERT_EQ(DosQueryPathInfo((dir / "data.bin").c_str(), FIL_STANDARD, &status, sizeof status),
            NO_ERROR);
  EXPECT_EQ(status.cbFile, 1234u);
  EXPECT_EQ(status.attrFile & FILE_DIRECTORY, 0u);
  ASSERT_EQ(DosQueryPathInfo(dir.path().c_str(), FIL_STANDARD, &status, sizeof status), NO_ERROR);
  EXPECT_NE(status.attrFile & FILE_DIRECTORY, 0u);
  EXPECT_EQ(DosQueryPathInfo((dir / "none").c_str(), FIL_STANDARD, &status, sizeof status),
            ERROR_FILE_NOT_FOUND);

  char full[CCHMAXPATH];
  // No "x" exists here: "x/.." is removed from the text, and the last name comes back in its
  // stored case.
  std::string relative = dir.path() + "/./x/../data.bin";
  ASSERT_EQ(DosQueryPathInfo(relative.c_str(), FIL_QUERYFULLNAME, full, sizeof full), NO_ERROR);
  EXPECT_EQ(std::string(full), dir / "Data.Bin");
  // Four bytes cannot hold even "/Data.Bin", so the call has to fail rather than return a
  // shortened path.
  char tiny[4];
  EXPECT_EQ(DosQueryPathInfo(relative.c_str(), FIL_QUERYFULLNAME, tiny, sizeof tiny),
            ERROR_BUFFER_OVERFLOW);
}

TEST(DosOpen, NamesBeyond260BytesAreRefusedNotCut) {
  TempDir dir;
  // The result is 301 bytes long: with a 20-byte directory, 20 + 1 + 280. The directory itself
  // must not exceed 300 bytes, or the unsigned subtraction wraps.
  std::string longName = dir.path() + "/" + std::string(300 - dir.path().size(), 'a');
  HFILE file;
  EXPECT_EQ(OpenRead(longName, &file), ERROR_FILENAME_EXCED_RANGE);
  // A name cut to the limit would be looked up and give ERROR_FILE_NOT_FOUND here.
  EXPECT_EQ(DosDelete(longName.c_str()), ERROR_FILENAME_EXCED_RANGE);
  EXPECT_EQ(DosCreateDir(longName.c_str(), nullptr), ERROR_FILENAME_EXCED_RANGE);
}

}  // namespace
