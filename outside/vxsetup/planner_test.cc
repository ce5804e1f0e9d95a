// The install planner: what a package holds, and what applying it will do
// to a product, decided before the product changes.
#include "outside/vxsetup/planner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "testing/testsupport.h"

using testing_support::MakeDirs;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// The caller closes the descriptor.
int OpenDir(const std::string& path) { return open(path.c_str(), O_RDONLY | O_DIRECTORY); }

TEST(Planner, ListsRegularFilesInByteOrderAndPassesOverTheRest) {
  TempDir dir;
  std::string package = dir / "package";
  MakeDirs(package + "/sub/deeper");
  // "B" and "b" differ only in case: byte order puts the capital first, which a case-blind sort
  // would not settle.
  WriteFile(package + "/b", "");
  WriteFile(package + "/B", "");
  WriteFile(package + "/sub/deeper/f", "");
  // The link leads to a regular file of the package, so it would be listed if links were followed.
  ASSERT_EQ(symlink("b", (package + "/link").c_str()), 0);
  MakeDirs(package + "/.vxbackup/1");
  // A regular file too, kept out of the list only by the name of the directory above it.
  WriteFile(package + "/.vxbackup/1/MANIFEST", "forged");

  std::vector<std::string> files;
  SetupOutcome outcome;
  ASSERT_TRUE(ListPackage(package, "", files, outcome));
  EXPECT_EQ(files, (std::vector<std::string>{"B", "b", "sub/deeper/f"}));
  EXPECT_EQ(outcome.result, VXSETUP_WARNING);
}

TEST(Planner, SaysWhichFilesReplaceAndWhichDirectoriesAreNew) {
  TempDir dir;
  std::string product = dir / "product";
  MakeDirs(product + "/bin");
  WriteFile(product + "/bin/prog", "old");
  std::vector<Planned> plan;
  SetupOutcome outcome;
  int productFd = OpenDir(product);
  // The order of the files matters here: "new/a/x" is the first to need "new" and "new/a", so it
  // gets both, and the two files after it get none.
  ASSERT_TRUE(PlanApply(productFd, product, {"bin/prog", "bin/tool", "new/a/x", "new/a/y", "new/b"},
                        plan, outcome));
  close(productFd);
  // Asserted, not just expected, because the lines below index the plan.
  ASSERT_EQ(plan.size(), 5u);
  EXPECT_TRUE(plan[0].replaces);
  EXPECT_FALSE(plan[1].replaces);
  EXPECT_TRUE(plan[1].newDirectories.empty());
  EXPECT_EQ(plan[2].newDirectories, (std::vector<std::string>{"new", "new/a"}));
  EXPECT_TRUE(plan[3].newDirectories.empty());
  EXPECT_TRUE(plan[4].newDirectories.empty());
  EXPECT_EQ(outcome.result, VXSETUP_OK);
}

TEST(Planner, RefusesAFileWhereTheProductHasSomethingElse) {
  struct Case {
    const char* name;
    const char* file;  // the package's file
    int result;
  };
  // Each file meets a single obstacle. The last one passes two real directories before the link,
  // so it fails only if every parent is checked.
  const Case cases[] = {
      {"a file where a directory is needed", "plain/x", VXSETUP_IO_FAILURE},
      {"a directory where the file goes", "dir", VXSETUP_IO_FAILURE},
      {"a link to a directory outside where a directory is needed", "linkdir/x",
       VXSETUP_LINK_REFUSED},
      {"a link where the file goes", "linkfile", VXSETUP_LINK_REFUSED},
      {"a link further up the way", "dir/inner/linkdir/x", VXSETUP_LINK_REFUSED},
  };
  TempDir dir;
  TempDir outside;
  std::string product = dir / "product";
  MakeDirs(product + "/dir/inner");
  WriteFile(product + "/plain", "");
  // The target is a real directory, so a planner that followed the link would find nothing wrong
  // and accept the file.
  ASSERT_EQ(symlink(outside.path().c_str(), (product + "/linkdir").c_str()), 0);
  ASSERT_EQ(symlink(outside.path().c_str(), (product + "/dir/inner/linkdir").c_str()), 0);
  // This link leads to a regular file inside the product; followed, it would look like an ordinary
  // replacement.
  ASSERT_EQ(symlink((product + "/plain").c_str(), (product + "/linkfile").c_str()), 0);
  int productFd = OpenDir(product);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh for each case: a result only rises, so a 24 left from one case would hide a 16 in the
    // next.
    std::vector<Planned> plan;
    SetupOutcome outcome;
    EXPECT_FALSE(PlanApply(productFd, product, {c.file}, plan, outcome));
    EXPECT_EQ(outcome.result, c.result);
    // The message has to name the product by the path that was passed in, as the descriptor alone
    // tells a user nothing.
    EXPECT_NE(outcome.message.find(product), std::string::npos) << outcome.message;
  }
  close(productFd);
}

TEST(Planner, FindsBundleListAtTheTopInAnyCase) {
  EXPECT_TRUE(HasBundleList({"a", "bundle.lst"}));
  EXPECT_TRUE(HasBundleList({"BUNDLE.LST"}));
  // The first name lies below the top level, and the second is one character short.
  EXPECT_FALSE(HasBundleList({"sub/BUNDLE.LST", "BUNDLE.LS"}));
}

}  // namespace
