/*
 * Checks the time's format under a fixed zone, and that names are present.
 */
#include "platform/kit/identity.h"

#include <regex>

#include "gtest/gtest.h"
#include "testing/testsupport.h"

using namespace testing_support;

TEST(Identity, TimeIsIso8601WithTheZoneInItsExtendedForm) {
  // POSIX zones count westward, so CET-1 lies one hour east of UTC.
  ScopedEnv zone("TZ", "CET-1");
  EXPECT_TRUE(
      std::regex_match(IsoLocalTime(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\+01:00)")))
      << IsoLocalTime();
}

TEST(Identity, HostAndUserAreNeverEmpty) {
  EXPECT_FALSE(HostName().empty());
  EXPECT_FALSE(UserName().empty());
}
