// The response file: its four lines, and nothing already there overwritten.
#include "updatemanager/responsefile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "gtest/gtest.h"
#include "platform/dos/error.h"
#include "testing/testsupport.h"

using namespace testing_support;

namespace {

TEST(WriteResponseFile, WritesFourLinesInTheCurrentDirectory) {
  struct Case {
    ULONG flags;
    std::optional<std::string> source;
    std::string lines;
  } cases[] = {
      {REQ_APPLY | REQ_BACKUP, "/fix", "VXUPDATETYPE = 20\nBACKUP = 1\nVXSOURCE = /fix\n"},
      {REQ_APPLY | REQ_QUIET, "/a b", "VXUPDATETYPE = 20\nBACKUP = 0\nVXSOURCE = /a b\n"},
      {REQ_RESTORE, std::nullopt, "VXUPDATETYPE = 21\nBACKUP = 0\nVXSOURCE = \n"},
      {REQ_DELETE, "/fix", "VXUPDATETYPE = 22\nBACKUP = 0\nVXSOURCE = /fix\n"},
      {0, std::nullopt, "VXUPDATETYPE = 0\nBACKUP = 0\nVXSOURCE = \n"},
      {REQ_RESTORE | REQ_DELETE | REQ_BACKUP, std::nullopt,
       "VXUPDATETYPE = 0\nBACKUP = 1\nVXSOURCE = \n"},
  };
  TempDir dir;
  ScopedCwd inside(dir.path());
  for (const Case& c : cases) {
    UpdateRequest request;
    request.Flags = c.flags;
    request.Source = c.source;
    EXPECT_TRUE(WriteResponseFile(request));
    EXPECT_EQ(ReadFile(dir / "VXFIX.RSP"), "* Response file created by VXFIX\n" + c.lines);
    unlink((dir / "VXFIX.RSP").c_str());
  }
}

// The response file is made new: whatever stands under its name in any
// case (an older file, a directory, a link to a victim) is refused with
// ERROR_FILE_EXISTS and left exactly as it was.
TEST(WriteResponseFile, NeverOverwritesWhatIsAlreadyThere) {
  TempDir dir;
  ScopedCwd inside(dir.path());
  std::string victim = dir / "victim";
  WriteFile(victim, "precious");
  struct Case {
    const char* name;
    char kind;  // f file, d directory, l link to the victim
  } cases[] = {{"VXFIX.RSP", 'f'},
               {"vxfix.rsp", 'f'},
               {"VXFIX.RSP", 'd'},
               {"VXFIX.RSP", 'l'},
               {"vxfix.rsp", 'l'}};
  for (const Case& c : cases) {
    std::string name = dir / c.name;
    if (c.kind == 'f') WriteFile(name, "older");
    if (c.kind == 'd') MakeDirs(name);
    if (c.kind == 'l') {
      ASSERT_EQ(symlink(victim.c_str(), name.c_str()), 0);
    }
    UpdateRequest request;
    request.Flags = REQ_RESTORE;
    APIRET error = NO_ERROR;
    EXPECT_FALSE(WriteResponseFile(request, &error)) << c.name << c.kind;
    EXPECT_EQ(error, static_cast<APIRET>(ERROR_FILE_EXISTS)) << c.name << c.kind;
    EXPECT_EQ(ReadFile(victim), "precious");
    if (c.kind == 'f') {
      EXPECT_EQ(ReadFile(name), "older");
    }
    std::filesystem::remove(name);
  }
}

}  // namespace
