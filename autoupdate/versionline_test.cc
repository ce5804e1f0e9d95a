// Which updates an unattended run may take for a product.
#include "autoupdate/versionline.h"

#include <gtest/gtest.h>

namespace {

// A line that does not parse fails the test through EXPECT_TRUE but does not stop it, so the
// header is still returned.
BundleHeader Header(const char* line) {
  BundleHeader header;
  EXPECT_TRUE(ParseBundleHeader(line, &header)) << line;
  return header;
}

// "14.0" and "4.00" both contain the text "4.0", yet their parts are "14" and "00" where the line
// has "4" and "0". "4" has fewer parts than "4.0" and so lies outside it.
TEST(VersionLine, ThePartsOfTheLineBeginTheVersion) {
  EXPECT_EQ(DefaultVersionLine("4.0.1"), "4.0");
  EXPECT_EQ(DefaultVersionLine("4.0"), "4.0");
  EXPECT_EQ(DefaultVersionLine("4"), "4");
  struct Case {
    const char* version;
    const char* line;
    bool within;
  } cases[] = {
      {"4.0.2", "4.0", true}, {"4.0", "4.0", true},      {"4.0.2", "4", true},
      {"4.1", "4.0", false},  {"4.0.2", "4.0.1", false}, {"4", "4.0", false},
      {"14.0", "4.0", false}, {"4.00", "4.0", false},    {"", "4.0", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(InVersionLine(c.version, c.line), c.within) << c.version << " in " << c.line;
}

// The 3.9 package would fail all three checks; expecting "older" pins that the fit check answers
// first. The 4.1 package passes fit and level, so the line alone refuses it.
TEST(VersionLine, AnUpdateFitsStandsAboveTheProductAndWithinTheLine) {
  BundleHeader product = Header("* 5765AB 4.0 EN_US IP21000");
  struct Case {
    const char* package;
    bool taken;
    const char* reason;  // a part of the reason for a refusal
  } cases[] = {
      {"* 5765AB 4.0.1 EN_US IP21001", true, ""},
      {"* 5765AB 4.0 EN_US IP21002", true, ""},  // the same version, a newer fix
      {"* 5765AB 4.0.1 * IP21001", true, ""},    // every language
      {"* 5765XY 4.0.1 EN_US IP21001", false, "component 5765XY"},
      {"* 5765AB 4.0.1 DE_DE IP21001", false, "language DE_DE"},
      {"* 5765AB 4.0 EN_US IP21000", false, "is not above"},
      {"* 5765AB 3.9 EN_US IP21009", false, "older"},
      {"* 5765AB 4.1 EN_US IP22001", false, "not within the version line 4.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.package);
    std::string reason;
    EXPECT_EQ(IsUpdateFor(Header(c.package), product, "4.0", reason), c.taken);
    // For a package that is taken the expected text is empty, which find meets at position 0
    // whatever reason holds.
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
  }
  std::string reason;
  // The package refused above under "4.0" is taken here, since the line "4" asks only for the
  // first part.
  EXPECT_TRUE(IsUpdateFor(Header("* 5765AB 4.1 EN_US IP22001"), product, "4", reason)) << reason;
}

}  // namespace
