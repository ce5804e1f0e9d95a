// The working directory's file operations: transfer types by extension,
// creating every level of a path, emptying and removing a directory.
#include "internet/fileops.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/pm/resource.h"
#include "testing/testsupport.h"

using testing_support::ScopedCwd;

const PROGRAMRESOURCES ProgramResources = {};

namespace {

using testing_support::Exists;
using testing_support::ListDir;
using testing_support::MakeDirs;
using testing_support::TempDir;
using testing_support::WriteFile;

TEST(IsTextFile, ByExtensionLetterCaseIgnored) {
  struct Case {
    const char* path;
    bool text;
  } cases[] = {
      {"/w/update/BUNDLE.LST", true},
      {"/w/update/notes.Txt", true},
      {"x.ICF", true},
      {"x.pkg", true},
      {"x.DSC", true},
      {"x.All", true},
      {"x.ins", true},
      {".txt", true},
      {"/w/update/B01.ZIP", false},
      {"/w/update/README", false},
      {"/w/a.txt/README", false},  // a "." in a directory part
      {"x.lst.zip", false},
      {"x.txtx", false},
      {"x.tx", false},
      {"x.", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsTextFile(c.path), c.text) << c.path;
}

TEST(CreatePath, EveryMissingLevelShortestFirst) {
  TempDir root;
  WriteFile(root / "file", "x");
  MakeDirs(root / "have");
  struct Case {
    std::string path;
    std::string mustExist;
  } cases[] = {
      {root / "have/one/two", root / "have/one/two"},  // two levels below an existing one
      {root.path() + "//a//b/", root / "a/b"},         // doubled and trailing separators
      {root / "with blank/x", root / "with blank/x"},  // the name as typed
  };
  for (const auto& c : cases) {
    CreatePath(c.path.c_str());
    struct stat st;
    EXPECT_TRUE(stat(c.mustExist.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) << c.path;
  }
  // A level that cannot be made stops nothing and makes nothing below it.
  CreatePath((root / "file/x/y").c_str());
  EXPECT_FALSE(Exists(root / "file/x"));
}

TEST(CreatePath, FromTheRootNotBelowTheCurrentDirectory) {
  TempDir current, target;
  ScopedCwd in(current.path());
  CreatePath((target / "fix/update").c_str());
  EXPECT_TRUE(Exists(target / "fix/update"));
  EXPECT_TRUE(ListDir(current.path()).empty());
  // A relative path is made below the current directory.
  CreatePath("rel/level");
  EXPECT_TRUE(Exists(current / "rel/level"));
}

// A working directory with one of each kind of entry.
void Populate(const TempDir& dir, const std::string& name) {
  MakeDirs(dir / name);
  WriteFile(dir / (name + "/B01.ZIP"), "zip");
  WriteFile(dir / (name + "/bundle.lst"), "*x");
  WriteFile(dir / (name + "/a b"), "blank in name");
  WriteFile(dir / (name + "/.hidden"), "h");
  WriteFile(dir / (name + "/readonly"), "r");
  chmod((dir / (name + "/readonly")).c_str(), 0444);
  MakeDirs(dir / (name + "/sub"));
  WriteFile(dir / (name + "/sub/inner"), "i");
}

TEST(ClearDirectory, DeletesPlainFilesOnly) {
  TempDir dir;
  Populate(dir, "update");
  ClearDirectory((dir / "update").c_str(), true);  // removal fails: entries are left
  EXPECT_EQ(ListDir(dir / "update"), (std::vector<std::string>{".hidden", "readonly", "sub"}));
  EXPECT_TRUE(Exists(dir / "update/sub/inner"));
}

TEST(ClearDirectory, RemovesTheDirectoryWhenNothingIsLeft) {
  TempDir dir;
  MakeDirs(dir / "update");
  WriteFile(dir / "update/B01.ZIP", "zip");
  WriteFile(dir / "update/README.TXT", "r");
  ClearDirectory((dir / "update/").c_str(), false);
  EXPECT_TRUE(ListDir(dir / "update").empty());
  WriteFile(dir / "update/B01.ZIP", "zip");
  ClearDirectory((dir / "update").c_str(), true);
  EXPECT_FALSE(Exists(dir / "update"));
}

TEST(ClearDirectory, ActsOnTheNameAsGivenOnly) {
  // "my dir" is cleared; "mydir", its name without blanks, is no one's
  // working directory and keeps its files.
  TempDir dir;
  MakeDirs(dir / "my dir");
  MakeDirs(dir / "mydir");
  WriteFile(dir / "my dir/B01.ZIP", "zip");
  WriteFile(dir / "mydir/B01.ZIP", "other");
  ClearDirectory((dir / "my dir").c_str(), true);
  EXPECT_FALSE(Exists(dir / "my dir"));
  EXPECT_TRUE(Exists(dir / "mydir/B01.ZIP"));
}

TEST(ClearDirectory, NoNameTouchesNothingOfTheCurrentDirectory) {
  TempDir current;
  WriteFile(current / "keep.txt", "k");
  ScopedCwd in(current.path());
  for (const char* name : {"", " ", "    "}) ClearDirectory(name, true);
  ClearDirectory(nullptr, true);
  EXPECT_EQ(ListDir(current.path()), std::vector<std::string>{"keep.txt"});
}

}  // namespace
