#include "platform/kit/causeline.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "gtest/gtest.h"
#include "testing/testsupport.h"

using namespace testing_support;

namespace {

// Runs this test program as a child that writes each '|'-separated part of
// lines as its cause line in turn (CauseLineChild below).
void RunChild(const std::string& lines) {
  RunOptions options;
  options.setEnv = {{"CAUSE_CHILD_LINES", lines}};
  RunResult run = Run("/proc/self/exe", {"--gtest_filter=CauseLineChild.*"}, options);
  EXPECT_EQ(run.status, 0) << run.err;
}

}  // namespace

// The child's side of the tests here, run by them as a program of its own.
TEST(CauseLineChild, WritesItsLines) {
  const char* lines = std::getenv("CAUSE_CHILD_LINES");
  if (lines == nullptr) GTEST_SKIP() << "run by the tests of CauseLine";
  std::istringstream parts(lines);
  for (std::string part; std::getline(parts, part, '|');) WriteCauseLine(part);
}

TEST(CauseLine, TheChildsLastLineReachesTheParentThroughTheInheritedFile) {
  TempDir dir;
  // A file an outer caller named for this process's own cause: the children
  // of this process never write there.
  std::string outer = dir / "outer";
  WriteFile(outer, "");
  ScopedEnv outerFile(CAUSE_FILE_VARIABLE, outer);
  ScopedEnv descriptor(CAUSE_FD_VARIABLE, nullptr);
  EXPECT_FALSE(OfferCauseFile());  // not prepared yet
  ASSERT_TRUE(PrepareCauseFiles());
  EXPECT_EQ(std::getenv(CAUSE_FILE_VARIABLE), nullptr);
  ASSERT_NE(std::getenv(CAUSE_FD_VARIABLE), nullptr);

  ASSERT_TRUE(OfferCauseFile());
  RunChild("an earlier cause|the product directory /opt/vx does not exist");
  WithdrawCauseFile();
  EXPECT_EQ(ReadCauseFile(), "the product directory /opt/vx does not exist");
  EXPECT_EQ(ReadFile(outer), "");

  // The next child starts with an empty file.
  ASSERT_TRUE(OfferCauseFile());
  RunChild("");
  WithdrawCauseFile();
  EXPECT_EQ(ReadCauseFile(), "");

  // A program started after the withdrawal does not hold the file, and the
  // number it was told names nothing of it.
  RunChild("a program started later");
  EXPECT_EQ(ReadCauseFile(), "");
  EndCauseFiles();
  EXPECT_FALSE(OfferCauseFile());
}

TEST(CauseLine, ControlCharactersNeverMakeASecondLine) {
  ScopedEnv descriptor(CAUSE_FD_VARIABLE, nullptr);
  ASSERT_TRUE(PrepareCauseFiles());
  ASSERT_TRUE(OfferCauseFile());
  WriteCauseLine("first\nVXUPDATETYPE = 21\r\tend");
  EXPECT_EQ(ReadCauseFile(), "first VXUPDATETYPE = 21  end");
  WriteCauseLine(std::string(2000, 'x'));
  EXPECT_EQ(ReadCauseFile().size(), 512u);
  WithdrawCauseFile();
  EndCauseFiles();
}

TEST(CauseLine, AChildNeverCreatesOrFollowsTheNamedFile) {
  TempDir dir;
  std::string victim = dir / "victim";
  WriteFile(victim, "keep");
  std::string link = dir / "link";
  ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
  ScopedEnv descriptor(CAUSE_FD_VARIABLE, nullptr);
  ScopedEnv viaLink(CAUSE_FILE_VARIABLE, link.c_str());
  WriteCauseLine("overwritten");
  EXPECT_EQ(ReadFile(victim), "keep");
  ScopedEnv missing(CAUSE_FILE_VARIABLE, (dir / "missing").c_str());
  WriteCauseLine("created");
  EXPECT_FALSE(Exists(dir / "missing"));
}

// A descriptor number is written to only while it is open on the very file
// named with it: a program that inherited the variable without the
// descriptor may hold a file of its own under that number.
TEST(CauseLine, ADescriptorOfAnotherFileIsLeftAlone) {
  TempDir dir;
  std::string own = dir / "own";
  WriteFile(own, "keep");
  int fd = open(own.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct stat info;
  ASSERT_EQ(fstat(fd, &info), 0);
  std::string number = std::to_string(fd);
  std::string device = std::to_string(info.st_dev);
  std::string inode = std::to_string(info.st_ino);
  std::string fallback = dir / "fallback";
  WriteFile(fallback, "");
  ScopedEnv file(CAUSE_FILE_VARIABLE, fallback);
  const std::string refused[] = {
      number + ":" + device + ":" + std::to_string(info.st_ino + 1),  // another file's identity
      number + ":" + std::to_string(info.st_dev + 1) + ":" + inode,
      number,                                     // no identity
      number + ":" + device + ":" + inode + "x",  // trailing text
      "-1:" + device + ":" + inode,
      "99999:" + device + ":" + inode,  // nothing open under the number
  };
  for (const std::string& value : refused) {
    ScopedEnv descriptor(CAUSE_FD_VARIABLE, value);
    WriteCauseLine("a cause");
    EXPECT_EQ(ReadFile(own), "keep") << value;
    // The caller's file still hears of it.
    EXPECT_EQ(ReadFile(fallback), "a cause\n") << value;
    WriteFile(fallback, "");
  }
  // The very file: written.
  ScopedEnv descriptor(CAUSE_FD_VARIABLE, number + ":" + device + ":" + inode);
  WriteCauseLine("a cause");
  EXPECT_EQ(ReadFile(own), "a cause\n");
  EXPECT_EQ(ReadFile(fallback), "");
  close(fd);
}
