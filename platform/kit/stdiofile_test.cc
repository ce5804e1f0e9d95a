#include "platform/kit/stdiofile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "gtest/gtest.h"
#include "testing/testsupport.h"

using namespace testing_support;

TEST(OpenStdioFile, FindsANameInAnotherCase) {
  TempDir dir;
  WriteFile(dir / "BUNDLE.LST", "* VX2\n");
  FILE* file = OpenStdioFile((dir / "bundle.lst").c_str(), "r");
  ASSERT_NE(file, nullptr);
  std::fclose(file);
}

// A file read as data (BUNDLE.LST, syslevel.qrt, b01.zip) must be a regular
// file: anything else fails at once, a FIFO with no writer included.
TEST(OpenStdioFile, ReadsOnlyRegularFilesAndNeverWaits) {
  TempDir dir;
  ASSERT_EQ(mkfifo((dir / "BUNDLE.LST").c_str(), 0600), 0);
  MakeDirs(dir / "b01.zip");
  const std::string refused[] = {dir / "bundle.lst", dir / "B01.ZIP", "/dev/null"};
  for (const std::string& name : refused) {
    for (const char* mode : {"r", "rt", "rb"}) {
      errno = 0;
      EXPECT_EQ(OpenStdioFile(name.c_str(), mode), nullptr) << name << " " << mode;
      EXPECT_EQ(errno, EINVAL) << name << " " << mode;
    }
  }
  // A FIFO without a reader is not waited for when written either.
  EXPECT_EQ(OpenStdioFile((dir / "BUNDLE.LST").c_str(), "a"), nullptr);
  EXPECT_EQ(errno, ENXIO);
  // Writing to a device still works, and reads of files read whole.
  FILE* sink = OpenStdioFile("/dev/null", "a");
  ASSERT_NE(sink, nullptr);
  std::fclose(sink);
  WriteFile(dir / "syslevel.qrt", "level");
  FILE* file = OpenStdioFile((dir / "SYSLEVEL.QRT").c_str(), "rb");
  ASSERT_NE(file, nullptr);
  char text[8] = {};
  EXPECT_EQ(std::fread(text, 1, sizeof text, file), 5u);
  EXPECT_STREQ(text, "level");
  std::fclose(file);
}

// Whatever already stands under the name, in any case, is refused and left
// exactly as it was.
TEST(CreateNewStdioFile, RefusesEveryExistingNameAndNeverFollowsALink) {
  TempDir dir;
  std::string victim = dir / "victim";
  struct Case {
    const char* existing;
    bool link;
  } cases[] = {
      {"VXFIX.RSP", false}, {"vxfix.rsp", false}, {"VXFIX.RSP", true}, {"vxfix.rsp", true}};
  for (const Case& c : cases) {
    WriteFile(victim, "keep");
    std::string existing = dir / c.existing;
    if (c.link) {
      ASSERT_EQ(symlink(victim.c_str(), existing.c_str()), 0);
    } else {
      WriteFile(existing, "old");
    }
    errno = 0;
    EXPECT_EQ(CreateNewStdioFile((dir / "VXFIX.RSP").c_str()), nullptr) << c.existing;
    EXPECT_EQ(errno, EEXIST) << c.existing;
    EXPECT_EQ(ReadFile(victim), "keep");
    if (!c.link) {
      EXPECT_EQ(ReadFile(existing), "old");
    }
    unlink(existing.c_str());
  }
  std::string dangling = dir / "VXFIX.RSP";
  ASSERT_EQ(symlink((dir / "nowhere").c_str(), dangling.c_str()), 0);
  EXPECT_EQ(CreateNewStdioFile(dangling.c_str()), nullptr);
  EXPECT_FALSE(Exists(dir / "nowhere"));
  unlink(dangling.c_str());

  FILE* file = CreateNewStdioFile(dangling.c_str());
  ASSERT_NE(file, nullptr);
  std::fputs("new\n", file);
  std::fclose(file);
  EXPECT_EQ(ReadFile(dangling), "new\n");
}
