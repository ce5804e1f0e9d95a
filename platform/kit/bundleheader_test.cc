// The header line of BUNDLE.LST, read by one rule.
#include "platform/kit/bundleheader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testing/testsupport.h"

namespace {

using namespace testing_support;

TEST(BundleHeader, ReadFromTheFileInAnyCase) {
  TempDir dir;
  BundleHeader header;
  EXPECT_EQ(ReadBundleHeader(dir.path(), &header), BUNDLE_HEADER_MISSING);
  WriteFile(dir.path() + "/bundle.lst", "* 5765AB 4.0.1 EN_US IP21001\nB01.ZIP\n");
  ASSERT_EQ(ReadBundleHeader(dir.path(), &header), BUNDLE_HEADER_OK);
  EXPECT_EQ(header.fixId, "IP21001");
  WriteFile(dir.path() + "/bundle.lst", "B01.ZIP\n");
  EXPECT_EQ(ReadBundleHeader(dir.path(), &header), BUNDLE_HEADER_BAD);
  WriteFile(dir.path() + "/bundle.lst", "");
  EXPECT_EQ(ReadBundleHeader(dir.path(), &header), BUNDLE_HEADER_BAD);
}

}  // namespace

// A package directory whose name is too long for the platform's 260-byte
// file calls still has its header read, by the same rules: its name in any
// case, a regular file only (a FIFO there is missing, never waited on).
TEST(BundleHeader, ReadBelowANameLongerThanThePlatformsBuffers) {
  TempDir tmp;
  std::string deep = tmp.path();
  while (deep.size() < 600) deep += "/" + std::string(100, 'd');
  MakeDirs(deep + "/fifo");
  WriteFile(deep + "/bundle.lst", "* VX2 4.1 ENU KARV042\n");
  BundleHeader header;
  ASSERT_EQ(ReadBundleHeader(deep, &header), BUNDLE_HEADER_OK);
  EXPECT_EQ(header.fixId, "KARV042");
  ASSERT_EQ(mkfifo((deep + "/fifo/BUNDLE.LST").c_str(), 0600), 0);
  EXPECT_EQ(ReadBundleHeader(deep + "/fifo", &header), BUNDLE_HEADER_MISSING);
}
