#include "platform/tuf/limits.h"

#include <gtest/gtest.h>

#include "testing/testsupport.h"

namespace {

using testing_support::ScopedEnv;

TEST(TufLimits, ComeFromTheSettingsWithTheirDefaults) {
  struct Case {
    const char* metadata;  // UpdateMaxMetadataSize, null: unset
    const char* targets;   // UpdateMaxTargetsMetadataSize
    long long rootAndTimestamp, snapshotAndTargets;
    const char* why;
  } cases[] = {
      {nullptr, nullptr, 524288, 16777216, "the defaults"},
      {"4096", "2000000", 4096, 2000000, "both set"},
      {"12", "many", 524288, 16777216, "out of range and no number: the defaults"},
  };
  for (const Case& c : cases) {
    ScopedEnv metadata("UpdateMaxMetadataSize", c.metadata);
    ScopedEnv targets("UpdateMaxTargetsMetadataSize", c.targets);
    TufConfig config;
    TufReadLimitSettings(config);
    EXPECT_EQ(config.maxRootLength, c.rootAndTimestamp) << c.why;
    EXPECT_EQ(config.maxTimestampLength, c.rootAndTimestamp) << c.why;
    EXPECT_EQ(config.maxSnapshotLength, c.snapshotAndTargets) << c.why;
    EXPECT_EQ(config.maxTargetsLength, c.snapshotAndTargets) << c.why;
  }
}

}  // namespace
