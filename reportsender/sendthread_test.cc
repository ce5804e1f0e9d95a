// The server file name of a transfer: the report directory, one slash, the
// file name, in a 264-byte text, refused when it would not fit.
#include "reportsender/sendthread.h"

#include <gtest/gtest.h>

#include <string>

TEST(VxpdsendServerName, JoinsWithExactlyOneSlash) {
  struct Case {
    const char* directory;
    const char* file;
    const char* expected;
  } cases[] = {
      {REPORT_DIRECTORY, "0001.RAM", "/ps/toquarn/vx2/0001.RAM"},
      {"/ps/toquarn/vx2/", "0001.RAM", "/ps/toquarn/vx2/0001.RAM"},
      {"", "0001.RAM", "0001.RAM"},
      {REPORT_DIRECTORY, "my report.RAM", "/ps/toquarn/vx2/my report.RAM"},
  };
  for (const Case& c : cases) {
    char result[SERVER_NAME_SIZE];
    EXPECT_TRUE(BuildServerFileName(c.directory, c.file, result)) << c.file;
    EXPECT_STREQ(c.expected, result);
  }
}

TEST(VxpdsendServerName, RefusesANameThatDoesNotFitItsText) {
  // "/ps/toquarn/vx2/" takes 16 bytes and the terminator one: 247 bytes of
  // file name fill the 264 exactly.
  std::string fits(247, 'a');
  std::string tooLong(248, 'a');
  char result[SERVER_NAME_SIZE];
  EXPECT_TRUE(BuildServerFileName(REPORT_DIRECTORY, fits.c_str(), result));
  EXPECT_EQ(std::string(REPORT_DIRECTORY "/") + fits, result);
  EXPECT_FALSE(BuildServerFileName(REPORT_DIRECTORY, tooLong.c_str(), result));
  EXPECT_STREQ("", result);
}
