/*
 * Checks the name helpers on literal names: a table pairs stored names with the verdict and path
 * each must give, and direct comparisons cover folding and last components.
 */
#include "outside/pkzip/zipnames.h"

#include <gtest/gtest.h>

TEST(PkzipNames, SafeEntryPathAcceptsNamesBelowTheTargetAndRefusesTheRest) {
  struct Case {
    const char* name;
    bool safe;
    const char* path;
  } cases[] = {
      {"a.dll", true, "a.dll"},
      {"vxlib/sub/a.dll", true, "vxlib/sub/a.dll"},
      {"vxlib\\os2\\A.DLL", true, "vxlib/os2/A.DLL"},  // DOS separators
      {"./a//b/./c", true, "a/b/c"},
      {"vxlib/", true, "vxlib"},
      {"./", true, ""},
      {"a..b/..c", true, "a..b/..c"},  // dots inside names are fine
      {"../x", false, ""},
      {"..", false, ""},
      {"a/../../x", false, ""},
      {"a/../b", false, ""},  // any ".." component
      {"a\\..\\..\\x", false, ""},
      {"/abs/x", false, ""},
      {"\\abs\\x", false, ""},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    // Starts non-empty, so that a refused name passes only if the call itself clears path.
    std::string path = "stale";
    EXPECT_EQ(SafeEntryPath(c.name, path), c.safe) << c.name;
    EXPECT_EQ(path, c.path) << c.name;
  }
}

TEST(PkzipNames, FoldNameFoldsAsciiLettersOnly) {
  EXPECT_EQ(FoldName("VXLIB/A.DLL"), "vxlib/a.dll");
  // Two bytes above ASCII must come back unchanged, as does the letter already in lower case.
  EXPECT_EQ(FoldName("\xC3\x84x"), "\xC3\x84x");
  EXPECT_EQ(LastComponent("a/b/C.TXT"), "C.TXT");
  EXPECT_EQ(LastComponent("C.TXT"), "C.TXT");
}
