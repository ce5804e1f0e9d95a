// The header line of BUNDLE.LST, read by one rule.
#include "platform/kit/bundleheader.h"

#include <gtest/gtest.h>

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
