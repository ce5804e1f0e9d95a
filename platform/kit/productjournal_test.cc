// Which journals make a product half-applied.
#include "platform/kit/productjournal.h"

#include <gtest/gtest.h>

#include "testing/testsupport.h"

using testing_support::MakeDirs;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

TEST(ProductJournal, AnUnfinishedApplyOrRestoreOrAnUnreadableJournalIsHalfApplied) {
  struct Case {
    const char* name;
    // A null writes no file, while an empty text writes an empty one, which counts as unreadable
    // and so as half-applied.
    const char* journal;  // null: none
    bool half;
  };
  const Case cases[] = {
      {"no journal", nullptr, false},
      {"an apply", "VXSETUP JOURNAL 1\napply\nbackup 0\nend\n", true},
      {"a restore", "VXSETUP JOURNAL 1\nrestore\nbackup 3\nend\n", true},
      // A delete changes backups only.
      {"a delete", "VXSETUP JOURNAL 1\ndelete\nbackup 3\nend\n", false},
      {"an empty file", "", true},
      {"not a journal", "something else\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh directory for each case keeps an earlier case's journal from being read.
    TempDir dir;
    MakeDirs(dir / "product");
    if (c.journal) WriteFile(dir / "product/.vxjournal", c.journal);
    EXPECT_EQ(ProductIsHalfApplied(dir / "product"), c.half);
  }
  // Neither an empty name nor a missing directory is half-applied: there is no product whose files
  // could be in doubt.
  EXPECT_FALSE(ProductIsHalfApplied(""));
  TempDir dir;
  EXPECT_FALSE(ProductIsHalfApplied(dir / "missing"));
}

}  // namespace
