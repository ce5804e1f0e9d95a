// Whether a package fits a product: component, language, level.
#include "platform/kit/packagefit.h"

#include <gtest/gtest.h>

namespace {

// A line that does not parse fails the test and is shown, but the header is still returned and the
// case runs on.
BundleHeader Header(const char* line) {
  BundleHeader header;
  EXPECT_TRUE(ParseBundleHeader(line, &header)) << line;
  return header;
}

TEST(PackageFit, EachRefusalNamesBothSides) {
  struct Case {
    // Both are header lines in the order component, version, language, fix id. The package "*
    // 5765AB" stops after the component, so its language is none and the language check refuses it
    // before the level is looked at.
    const char* package;
    const char* product;
    // The same pair, IP21001 onto IP21002, is refused as older without this flag and fits with it;
    // the flag does not lift the component check.
    bool allowOlder;
    int result;
    const char* cause;
  } cases[] = {
      {"* 5765AB 4.0.2 EN_US IP21002", "* 5765AB 4.0.1 EN_US IP21001", false, PACKAGE_FITS, ""},
      {"* 5765AB 4.0.1 EN_US IP21001", "* 5765AB 4.0.1 EN_US IP21001", false, PACKAGE_FITS, ""},
      {"* 5765AB 4.0.1 * IP21003", "* 5765AB 4.0.1 DE_DE IP21002", false, PACKAGE_FITS, ""},
      {"* 5765XY 4.0.2 EN_US IP21002", "* 5765AB 4.0.1 EN_US IP21001", false,
       PACKAGE_OTHER_COMPONENT,
       "the update is for component 5765XY, this product is component 5765AB"},
      {"* 5765AB 4.0.2 DE_DE IP21002", "* 5765AB 4.0.1 EN_US IP21001", false,
       PACKAGE_OTHER_LANGUAGE,
       "the update is for language DE_DE, this product's language is EN_US"},
      {"* 5765AB", "* 5765AB 4.0.1 EN_US IP21001", false, PACKAGE_OTHER_LANGUAGE,
       "the update is for language none, this product's language is EN_US"},
      {"* 5765AB 4.0.1 EN_US IP21001", "* 5765AB 4.0.1 EN_US IP21002", false, PACKAGE_OLDER_LEVEL,
       "the update's level 4.0.1 IP21001 is older than this product's level 4.0.1 IP21002"},
      {"* 5765AB 4.0.1 EN_US IP21009", "* 5765AB 4.1 EN_US IP21001", false, PACKAGE_OLDER_LEVEL,
       "the update's level 4.0.1 IP21009 is older than this product's level 4.1 IP21001"},
      // Going back when asked for; the component still counts.
      {"* 5765AB 4.0.1 EN_US IP21001", "* 5765AB 4.0.1 EN_US IP21002", true, PACKAGE_FITS, ""},
      {"* 5765XY 4.0.1 EN_US IP21001", "* 5765AB 4.0.1 EN_US IP21002", true,
       PACKAGE_OTHER_COMPONENT,
       "the update is for component 5765XY, this product is component 5765AB"},
  };
  for (const Case& c : cases) {
    std::string cause;
    EXPECT_EQ(PackageFits(Header(c.package), Header(c.product), c.allowOlder, cause), c.result)
        << c.package << " on " << c.product;
    // For a package that fits, the cause must be empty.
    EXPECT_EQ(cause, c.cause) << c.package << " on " << c.product;
  }
}

TEST(PackageFit, LevelsOrderByVersionNumbersThenFixNumbers) {
  struct Case {
    const char* a;
    const char* b;
    // 4.0.10 against 4.0.9 gives 10 over 9 in the third part, so the order is 1 although IP1 is
    // below IP9. ip21002 is read as the letters IP and the number 21002, which is above 21001.
    int order;
  } cases[] = {
      {"* C 4.0.10 L IP1", "* C 4.0.9 L IP9", 1},  // numbers, not text
      {"* C 4.0 L IP21001", "* C 4.0.0 L IP21001", 0},
      {"* C 4.0.1 L IP21010", "* C 4.0.1 L IP21009", 1},
      {"* C 4.0.1 L ip21002", "* C 4.0.1 L IP21001", 1},
      {"* C 4.0.1 L XY21001", "* C 4.0.1 L IP21009", 0},  // other letters: not ordered
      {"* C 4.0.1 L", "* C 4.0.1 L IP21001", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareBundleLevels(Header(c.a), Header(c.b)), c.order) << c.a << " / " << c.b;
    // The reversed pair must give the opposite sign, and pairs that are equal or not ordered give
    // 0 both ways.
    EXPECT_EQ(CompareBundleLevels(Header(c.b), Header(c.a)), -c.order) << c.b << " / " << c.a;
  }
}

}  // namespace
