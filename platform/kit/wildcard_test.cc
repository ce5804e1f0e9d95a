// The OS/2 wildcard rule, one table: the file finder, the FTP listing and
// the zip tools all match by it.
#include "platform/kit/wildcard.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(WildcardMatch, FollowsOs2Rules) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      // "*.*" is every name, with or without a period, hidden ones too.
      {"*.*", "BUNDLE.LST", true},
      {"*.*", "README", true},
      {"*.*", ".hidden", true},
      {"*.*", "", true},
      {"*", "", true},
      {"*.*", "A.DLL", true},
      {"*.dll", "VXCORE.DLL", true},
      {"*.DLL", "vxcore.dll", true},
      {"*.dll", "vxcore.exe", false},
      {"vx?.*", "VX1.HLP", true},
      {"A.*", "a", true},
      {"", "", true},
      {"", "a", false},
      // Case is ignored for ASCII letters only.
      {"*.ZIP", "b01.zip", true},
      {"B0?.ZIP", "b01.zip", true},
      {"\xC3\x84*", "\xC3\xA4x", false},
      // "?" is exactly one character.
      {"b0?.zip", "B1.ZIP", false},
      {"vx?.*", "VX12.HLP", false},
      // A trailing ".*" also matches the name without it.
      {"notes.*", "notes", true},
      {"notes.*", "notes.txt", true},
      {"notes.*", "notesx", false},
      {"x.y.*", "x.y", true},
      // A star is any run, also an empty one, but the rest must follow it.
      {"*.zip", "b01.zip.old", false},
      {"a*b*c", "aXXbYYc", true},
      {"a*b*c", "abc", true},
      {"a*b*c", "abcbd", false},
      {"a*b*c", "aXXbYY", false},
      {"*a", "bab", false},
      {"**a**", "xay", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
}

// Stars followed by a letter that never comes made a recursive matcher try
// every way to split the name: 40 characters took seconds.  This one gives
// its answer after at most pattern-times-name steps.
TEST(WildcardMatch, ManyStarsAgainstALongNameAnswerAtOnce) {
  std::string name(40, 'a');
  EXPECT_FALSE(WildcardMatch("*a*a*a*a*a*a*a*a*b", name));
  EXPECT_TRUE(WildcardMatch("*a*a*a*a*a*a*a*a*a", name));
  std::string longName(100000, 'a');
  EXPECT_FALSE(WildcardMatch("*a*a*a*a*a*a*a*a*b", longName));
}

}  // namespace
