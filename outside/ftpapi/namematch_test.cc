// Listing patterns matched the OS/2 way.
#include "outside/ftpapi/namematch.h"

#include <gtest/gtest.h>

namespace {

// Case is ignored, "*.*" also takes a name without a dot, and the pattern must cover the whole
// name: "a*b*c" fails on the last letter of "abcbd".
TEST(NameMatches, FollowsOs2Wildcards) {
  struct Case {
    const char* name;
    const char* pattern;
    bool matches;
  } cases[] = {
      {"BUNDLE.LST", "*.*", true},  {"README", "*.*", true},         {".hidden", "*.*", true},
      {"b01.zip", "*.ZIP", true},   {"b01.zip.old", "*.zip", false}, {"B01.ZIP", "b0?.zip", true},
      {"B1.ZIP", "b0?.zip", false}, {"notes", "notes.*", true},      {"notes.txt", "notes.*", true},
      {"notesx", "notes.*", false}, {"anything", "", true},          {"aXbXc", "a*b*c", true},
      {"abcbd", "a*b*c", false},
  };
  // A mismatch does not end the loop, so the streamed pair tells which row failed.
  for (const auto& c : cases)
    EXPECT_EQ(NameMatches(c.name, c.pattern), c.matches) << c.name << " " << c.pattern;
}

}  // namespace
