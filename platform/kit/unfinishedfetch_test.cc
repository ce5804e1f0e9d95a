// Which entries mark a directory as an unfinished download.
#include "platform/kit/unfinishedfetch.h"

#include <gtest/gtest.h>

#include "testing/testsupport.h"

using testing_support::MakeDirs;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

TEST(UnfinishedFetch, HiddenLeftoversOfADownloadAreFoundAndNothingElse) {
  struct Case {
    std::vector<std::string> files;
    std::vector<std::string> directories;
    const char* found;  // null: the directory is a finished download
  } cases[] = {
      {{"BUNDLE.LST", "B01.ZIP"}, {}, nullptr},
      // Names like these belong to the update itself or to its user.
      {{"BUNDLE.LST", "B01.part", ".profile", ".vx-0123456789ab.tm"}, {"sub"}, nullptr},
      {{"BUNDLE.LST", ".B01.ZIP.part-7-1-ab"}, {}, ".B01.ZIP.part-7-1-ab"},
      {{"BUNDLE.LST", ".vx-0123456789ab.tmp"}, {}, ".vx-0123456789ab.tmp"},
      {{"BUNDLE.LST"}, {".vxkit-fetch-12-Ab12Cd"}, ".vxkit-fetch-12-Ab12Cd"},
      {{".zz.part", ".b.part"}, {}, ".b.part"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    for (const std::string& file : c.files) WriteFile(dir / file, "x");
    for (const std::string& directory : c.directories) MakeDirs(dir / directory);
    std::string name;
    bool found = FindUnfinishedFetch(dir.path(), &name);
    SCOPED_TRACE(c.files.back());
    EXPECT_EQ(found, c.found != nullptr);
    EXPECT_EQ(found ? name : "", c.found ? c.found : "");
  }
  std::string name;
  EXPECT_FALSE(FindUnfinishedFetch("/nonexistent/dir", &name));
}

}  // namespace
