// What B05.ZIP's entry table tells about the files it writes, and which
// zips it may be unpacked beside.
#include "codepush/besideb05.h"

#include <gtest/gtest.h>

#include "testing/testsupport.h"
#include "testing/ziptesting.h"

using namespace testing_support;

TEST(CodepushBesideB05, DirectNamesAreTheLastComponentsOfEveryEntry) {
  TempDir tmp;
  ASSERT_TRUE(ziptesting::MakeZip(
      tmp / "b05.zip",
      {{"Top.TXT", "t"}, {"vxlib\\sub\\B02.Zip", "z"}, {"dir/", ""}, {"a/b/", ""}}));
  WriteFile(tmp / "damaged.zip", "PK\x03\x04 not a zip at all");
  std::vector<std::string> names;
  EXPECT_TRUE(ReadDirectNames(tmp / "b05.zip", names));
  EXPECT_EQ(names, (std::vector<std::string>{"top.txt", "b02.zip", "dir", "b"}));
  for (const char* unreadable : {"damaged.zip", "missing.zip", ""}) {
    EXPECT_FALSE(ReadDirectNames(tmp / unreadable, names)) << unreadable;
    EXPECT_EQ(names, std::vector<std::string>{}) << unreadable;
  }
}

TEST(CodepushBesideB05, RunsBesideOnlyZipsWhoseFilesItCannotReach) {
  struct Case {
    std::vector<std::string> names;
    std::vector<std::string> zips;
    bool beside;
  } cases[] = {
      {{"top.txt", "b02.dll"}, {"B02.ZIP", "b03.zip"}, true},
      {{"top.txt", "b03.zip"}, {"B02.ZIP", "B03.ZIP"}, false},  // a Code Server zip, any case
      {{"b02.zip"}, {}, true},                                  // nothing runs beside yet
      {{".VX-0123456789AB.TMP"}, {"B02.ZIP"}, false},           // a temporary's name
      {{"B02.ZIP.A1b2C3"}, {}, false},                          // an older one's
      {{".vx-", "b02.zip.a1"}, {}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(MayRunBeside(c.names, c.zips), c.beside) << c.names.front();
}
