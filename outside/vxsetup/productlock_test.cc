// One vxsetup at a time per product directory.
#include "outside/vxsetup/productlock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "testing/testsupport.h"

using testing_support::MakeDirs;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// Both holders are in one process, so the lock has to refuse even a second taking by its own
// process.
TEST(ProductLock, ASecondHolderIsRefusedAtOnceUntilTheFirstLetsGo) {
  TempDir dir;
  MakeDirs(dir / "product");
  SetupOutcome first;
  KitLock firstLock;
  int held = OpenProduct(dir / "product", firstLock, first);
  ASSERT_GE(held, 0) << first.message;
  // Another path to the same directory meets the same lock.
  ASSERT_EQ(symlink((dir / "product").c_str(), (dir / "alias").c_str()), 0);
  SetupOutcome second;
  KitLock secondLock;
  EXPECT_EQ(OpenProduct(dir / "alias", secondLock, second), -1);
  EXPECT_EQ(second.result, VXSETUP_BUSY);
  // The message names the path the second caller gave, not the one the holder used.
  std::string busy = "the product directory " + (dir / "alias") + " is in use by another vxsetup: ";
  EXPECT_EQ(second.message.substr(0, busy.size()), busy);
  // The holder is this very process, so its own pid must appear in the cause.
  EXPECT_NE(second.message.find("(pid " + std::to_string(getpid()) + ", user "), std::string::npos)
      << second.message;
  CloseProduct(held, firstLock);
  SetupOutcome third;
  KitLock thirdLock;
  int again = OpenProduct(dir / "product", thirdLock, third);
  // Only expected, so that the test goes on to CloseProduct, which also takes -1.
  EXPECT_GE(again, 0) << third.message;
  CloseProduct(again, thirdLock);
}

TEST(ProductLock, AProductThatIsNoDirectoryIsRefused) {
  TempDir dir;
  WriteFile(dir / "file", "");
  // "missing" is never created and "file" is a regular file, so the open fails for two different
  // reasons that share one result code.
  for (const char* name : {"missing", "file"}) {
    SCOPED_TRACE(name);
    SetupOutcome outcome;
    KitLock lock;
    EXPECT_EQ(OpenProduct(dir / name, lock, outcome), -1);
    EXPECT_EQ(outcome.result, VXSETUP_IO_FAILURE);
    EXPECT_NE(outcome.message.find(dir / name), std::string::npos) << outcome.message;
  }
}

}  // namespace
