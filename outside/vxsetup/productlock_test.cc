// One vxsetup at a time per product directory.
#include "outside/vxsetup/productlock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "testing/testsupport.h"

using testing_support::MakeDirs;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

TEST(ProductLock, ASecondHolderIsRefusedAtOnceUntilTheFirstLetsGo) {
  TempDir dir;
  MakeDirs(dir / "product");
  SetupOutcome first;
  int held = OpenProduct(dir / "product", first);
  ASSERT_GE(held, 0) << first.message;
  SetupOutcome second;
  EXPECT_EQ(OpenProduct(dir / "product", second), -1);
  EXPECT_EQ(second.result, VXSETUP_BUSY);
  EXPECT_EQ(second.message,
            "the product directory " + (dir / "product") + " is in use by another vxsetup");
  close(held);
  SetupOutcome third;
  int again = OpenProduct(dir / "product", third);
  EXPECT_GE(again, 0) << third.message;
  close(again);
}

TEST(ProductLock, AProductThatIsNoDirectoryIsRefused) {
  TempDir dir;
  WriteFile(dir / "file", "");
  for (const char* name : {"missing", "file"}) {
    SCOPED_TRACE(name);
    SetupOutcome outcome;
    EXPECT_EQ(OpenProduct(dir / name, outcome), -1);
    EXPECT_EQ(outcome.result, VXSETUP_IO_FAILURE);
    EXPECT_NE(outcome.message.find(dir / name), std::string::npos) << outcome.message;
  }
}

}  // namespace
