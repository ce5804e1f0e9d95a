// The system level file of a Code Server: found without regard to case,
// read only when it is a regular file, and its version in a package's form.
#include "platform/kit/systemlevel.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testing/codeserverfixture.h"
#include "testing/testsupport.h"

using codeserver_fixture::SysLevel;
using codeserver_fixture::SysLevelBytes;
using testing_support::MakeDirs;
using testing_support::TempDir;
using testing_support::WriteFile;

TEST(SystemLevel, TheFileIsReadOnlyWhenItIsARegularFileOfTheRecordsSize) {
  TempDir dir;
  SysLevel whole;
  SysLevel cut;
  cut.cut = 100;
  struct Case {
    const char* what;
    const char* name;  // nullptr: no file; "fifo": a FIFO named syslevel.qrt
    std::string content;
    int result;
  } cases[] = {
      {"no file", nullptr, "", SYSTEM_LEVEL_MISSING},
      {"name in another case", "SysLevel.QRT", SysLevelBytes(whole), SYSTEM_LEVEL_OK},
      {"cut short", "syslevel.qrt", SysLevelBytes(cut), SYSTEM_LEVEL_SHORT},
      {"a FIFO never holds the reader up", "fifo", "", SYSTEM_LEVEL_UNREADABLE},
      {"a directory", "dir", "", SYSTEM_LEVEL_UNREADABLE},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string server = dir / std::to_string(++n);
    MakeDirs(server);
    std::string name = c.name ? c.name : "";
    if (name == "fifo")
      ASSERT_EQ(mkfifo((server + "/syslevel.qrt").c_str(), 0600), 0);
    else if (name == "dir")
      MakeDirs(server + "/syslevel.qrt");
    else if (!name.empty())
      WriteFile(server + "/" + name, c.content);
    SystemLevelRecord record{};
    EXPECT_EQ(ReadCodeServerLevel(server, &record), c.result) << c.what;
  }
}

TEST(SystemLevel, VersionInTheFormAPackageThatFitsItNames) {
  struct Case {
    unsigned char versionByte, modification, refresh;
    const char* version;
  } cases[] = {
      {0x40, 0, 1, "4.0.1"},
      {0x41, 0, 0, "4.1.0"},
      {0x41, 5, 3, "4.21.3"},  // minor 0x15: its high four bits in the version byte
  };
  for (const Case& c : cases) {
    SystemLevelRecord record{};
    record.versionByte = c.versionByte;
    record.modificationLevel = c.modification;
    record.refreshLevel = c.refresh;
    EXPECT_EQ(StoredVersion(record), c.version);
  }
}
