/*
 * Checks on real directories and processes that a made name carries this process's id, and that
 * only names of the exact form whose process has ended count as left over.
 */
#include "platform/kit/ownedentry.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "gtest/gtest.h"
#include "testing/testsupport.h"

using namespace testing_support;

namespace {

// The id of a process that has ended and been reaped.
pid_t GonePid() {
  // Reaping matters: until waitpid the ended child still holds its id, and kill would find it.
  // _exit ends the child without running the exit handlers or writing out the buffered output it
  // copied from the parent.
  pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

TEST(OwnedEntry, MadeNewPrivateAndNamedAfterThisProcess) {
  TempDir dir;
  std::string made = CreateOwnedDirectory(dir.path(), ".x-");
  ASSERT_FALSE(made.empty());
  std::string prefix = dir.path() + "/.x-" + std::to_string(getpid()) + "-";
  EXPECT_EQ(made.substr(0, prefix.size()), prefix);
  EXPECT_EQ(made.size(), prefix.size() + 6);
  struct stat st;
  ASSERT_EQ(stat(made.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A where that ends in "/" is accepted too, and a second call gives a new name.
  EXPECT_NE(CreateOwnedDirectory(dir.path() + "/", ".x-"), made);
  EXPECT_TRUE(CreateOwnedDirectory(dir / "nosuch", ".x-").empty());
}

TEST(OwnedEntry, OnlyTheNamesOfGoneProcessesAreLeftOvers) {
  std::string gone = std::to_string(GonePid());
  std::string self = std::to_string(getpid());
  // The rows that hold gone's id and expect false each differ from the first row in one place, so
  // the form alone refuses them.
  struct Case {
    std::string name;
    bool leftOver;
  } cases[] = {
      {".x-" + gone + "-abc123", true},
      {".x-" + self + "-abc123", false},  // this process uses it
      {".x-1-abc123", false},             // init runs
      {".y-" + gone + "-abc123", false},  // another prefix
      {".x-" + gone + "-abc12", false},   // not made by mkdtemp
      {".x-" + gone + "abc123", false},
      {".x--abc123", false},
      {".x-0-abc123", false},
      {".x-" + gone + "-abc123/", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsLeftOverOwnedEntry(c.name.c_str(), ".x-"), c.leftOver);
  }
}

}  // namespace
