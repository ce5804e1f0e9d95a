#include "platform/kit/causeline.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "gtest/gtest.h"
#include "testing/testsupport.h"

using namespace testing_support;

TEST(CauseLine, TheChildsLineReachesTheParentAndTheFileGoes) {
  std::string path;
  EXPECT_FALSE(CreateCauseFile(&path));  // not prepared yet
  ASSERT_TRUE(PrepareCauseFiles());
  ASSERT_TRUE(CreateCauseFile(&path));
  ASSERT_STREQ(std::getenv(CAUSE_FILE_VARIABLE), path.c_str());
  EXPECT_EQ(ReadCauseFile(path), "");
  WriteCauseLine("an earlier cause");
  WriteCauseLine("the product directory /opt/vx does not exist");
  EXPECT_EQ(ReadCauseFile(path), "the product directory /opt/vx does not exist");
  RemoveCauseFile(path);
  EXPECT_FALSE(Exists(path));
  // The next child gets a new, empty file of the same name.
  ASSERT_TRUE(CreateCauseFile(&path));
  EXPECT_EQ(ReadCauseFile(path), "");
  std::string directory = path.substr(0, path.rfind('/'));
  EndCauseFiles();
  EXPECT_FALSE(Exists(directory));
}

TEST(CauseLine, ControlCharactersNeverMakeASecondLine) {
  std::string path;
  ASSERT_TRUE(PrepareCauseFiles());
  ASSERT_TRUE(CreateCauseFile(&path));
  WriteCauseLine("first\nVXUPDATETYPE = 21\r\tend");
  EXPECT_EQ(ReadCauseFile(path), "first VXUPDATETYPE = 21  end");
  WriteCauseLine(std::string(2000, 'x'));
  EXPECT_EQ(ReadCauseFile(path).size(), 512u);
  RemoveCauseFile(path);
  EndCauseFiles();
}

TEST(CauseLine, AChildNeverCreatesOrFollowsTheNamedFile) {
  TempDir dir;
  std::string victim = dir / "victim";
  WriteFile(victim, "keep");
  std::string link = dir / "link";
  ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
  ScopedEnv viaLink(CAUSE_FILE_VARIABLE, link.c_str());
  WriteCauseLine("overwritten");
  EXPECT_EQ(ReadFile(victim), "keep");
  ScopedEnv missing(CAUSE_FILE_VARIABLE, (dir / "missing").c_str());
  WriteCauseLine("created");
  EXPECT_FALSE(Exists(dir / "missing"));
}
