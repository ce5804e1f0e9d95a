// The search family: OS/2 patterns without regard to case, attribute
// filtering, the one system handle, and the end-of-search codes.
#include "platform/dos/find.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/testsupport.h"

using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// Walks a whole search one record at a time on HDIR_SYSTEM and returns the names in the order
// delivered. The directory must exist: any end other than ERROR_NO_MORE_FILES fails the test. The
// opening call's code goes to first, which tells an empty search from one that ran out.
std::vector<std::string> FindAll(const std::string& spec, ULONG attributes,
                                 APIRET* first = nullptr) {
  std::vector<std::string> names;
  HDIR dir = HDIR_SYSTEM;
  FILEFINDBUF3 found;
  ULONG count = 1;
  APIRET rc =
      DosFindFirst(spec.c_str(), &dir, attributes, &found, sizeof found, &count, FIL_STANDARD);
  if (first) *first = rc;
  while (rc == NO_ERROR) {
    names.push_back(found.achName);
    EXPECT_EQ(found.cchName, names.back().size());
    // The count is written back by the calls, so it is set again before the next one.
    count = 1;
    rc = DosFindNext(dir, &found, sizeof found, &count);
  }
  EXPECT_EQ(rc, ERROR_NO_MORE_FILES);
  // After a search that found nothing there is no stored search to close, so the result is not
  // checked.
  DosFindClose(dir);
  return names;
}

class DosFind : public ::testing::Test {
 protected:
  // sub.zip is a directory that looks like an archive and .hidden begins with a dot, so the
  // pattern alone cannot decide the results.
  void SetUp() override {
    WriteFile(dir / "B01.ZIP", "z");
    WriteFile(dir / "b05.zip", "z");
    WriteFile(dir / "BUNDLE.LST", "l");
    WriteFile(dir / "README", "r");
    WriteFile(dir / ".hidden", "h");
    testing_support::MakeDirs(dir / "sub.zip");
  }
  TempDir dir;
};

TEST_F(DosFind, PatternsAndAttributes) {
  struct Case {
    const char* pattern;
    ULONG attributes;
    std::vector<std::string> names;
  } cases[] = {
      {"*.ZIP", FILE_NORMAL, {"B01.ZIP", "b05.zip"}},
      {"*.zip", FILE_DIRECTORY, {"B01.ZIP", "b05.zip", "sub.zip"}},
      {"*.*", FILE_NORMAL, {"B01.ZIP", "BUNDLE.LST", "README", "b05.zip"}},
      {"*.*", FILE_DIRECTORY, {".", "..", "B01.ZIP", "BUNDLE.LST", "README", "b05.zip", "sub.zip"}},
      {"*.*",
       FILE_DIRECTORY | FILE_HIDDEN,
       {".", "..", ".hidden", "B01.ZIP", "BUNDLE.LST", "README", "b05.zip", "sub.zip"}},
      {"b0?.zip", FILE_NORMAL, {"B01.ZIP", "b05.zip"}},
      {"bundle.lst", FILE_NORMAL, {"BUNDLE.LST"}},
  };
  // Comparing vectors checks the order too: "." (46) sorts before "B" (66), and "b" (98) comes
  // after "R" (82), which puts b05.zip behind README.
  for (const auto& c : cases)
    EXPECT_EQ(FindAll(dir / c.pattern, c.attributes), c.names) << c.pattern << " " << c.attributes;
}

TEST_F(DosFind, NoMatchAndMissingDirectory) {
  APIRET first = 0;
  EXPECT_TRUE(FindAll(dir / "*.EXE", FILE_NORMAL, &first).empty());
  EXPECT_EQ(first, ERROR_NO_MORE_FILES);
  HDIR handle = HDIR_SYSTEM;
  FILEFINDBUF3 found;
  ULONG count = 1;
  EXPECT_EQ(DosFindFirst((dir / "none/*.*").c_str(), &handle, FILE_NORMAL, &found, sizeof found,
                         &count, FIL_STANDARD),
            ERROR_PATH_NOT_FOUND);
  // No search was opened under this number.
  EXPECT_EQ(DosFindNext(12345, &found, sizeof found, &count), ERROR_INVALID_HANDLE);
}

TEST_F(DosFind, SystemHandleIsReplacedByANewSearch) {
  HDIR handle = HDIR_SYSTEM;
  FILEFINDBUF3 found;
  ULONG count = 1;
  ASSERT_EQ(DosFindFirst((dir / "*.ZIP").c_str(), &handle, FILE_NORMAL, &found, sizeof found,
                         &count, FIL_STANDARD),
            NO_ERROR);
  HDIR again = HDIR_SYSTEM;
  ASSERT_EQ(DosFindFirst((dir / "README").c_str(), &again, FILE_NORMAL, &found, sizeof found,
                         &count, FIL_STANDARD),
            NO_ERROR);
  EXPECT_EQ(std::string(found.achName), "README");
  // The earlier search on the same handle is gone: the next entry belongs
  // to the new one, which has ended.
  count = 1;
  // README was the single match and is used up. Were the *.ZIP search still there, b05.zip would
  // come back here.
  EXPECT_EQ(DosFindNext(HDIR_SYSTEM, &found, sizeof found, &count), ERROR_NO_MORE_FILES);
  DosFindClose(HDIR_SYSTEM);
}

}  // namespace
