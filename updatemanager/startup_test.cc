// The command line, the working directory and the Command Syntax path of
// the entry function.
#include "updatemanager/startup.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/kit/kitpath.h"
#include "testing/dialogdriver.h"
#include "testing/testsupport.h"
#include "updatemanager/syntaxdialog.h"
#include "updatemanager/updatedialog.h"
#include "updatemanager/workingdirectory.h"

using namespace testing_support;

namespace {

// An argument vector that the parser may change, as main's is.
struct Arguments {
  std::vector<std::string> text;
  std::vector<char*> pointers;
  explicit Arguments(std::vector<std::string> args) : text(std::move(args)) {
    text.insert(text.begin(), "/kit/bin/vxfix");
    for (std::string& t : text) pointers.push_back(t.data());
    pointers.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(text.size()); }
  char** argv() { return pointers.data(); }
};

const std::optional<std::string> kUnset;

TEST(ParseCommandLine, TurnsArgumentsIntoTheRequest) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> remoteState;
    LONG result;
    ULONG flags;
    std::string setupParameters;
    std::optional<std::string> source;
  } cases[] = {
      {{}, kUnset, 0, 0, "/R VXFIX.RSP", {}},
      {{}, "0", 0, REQ_QUIET, "/R VXFIX.RSP", {}},
      {{}, "", 0, REQ_QUIET, "/R VXFIX.RSP", {}},
      {{"/?"}, "8", 3080, 0, "", {}},
      {{"/Q", "/?"}, kUnset, 0, REQ_QUIET | REQ_SYNTAX, "/R VXFIX.RSP /Q", {}},
      {{"/H"}, kUnset, 0, REQ_SYNTAX, "/R VXFIX.RSP", {}},
      {{"-h", "/U"}, kUnset, 0, REQ_SYNTAX | REQ_RESTORE, "/R VXFIX.RSP", {}},
      {{"/Q"}, kUnset, 5632, REQ_QUIET, "/R VXFIX.RSP /Q", {}},
      {{"/B"}, kUnset, 5632, REQ_BACKUP | REQ_SYNTAX, "/R VXFIX.RSP", {}},
      {{"/?", "/B"}, kUnset, 5632, REQ_SYNTAX | REQ_BACKUP, "/R VXFIX.RSP", {}},
      {{"/B", "/U"}, kUnset, 5632, REQ_BACKUP | REQ_RESTORE, "/R VXFIX.RSP", {}},
      {{"/D", "/B"}, "1", 5632, REQ_QUIET | REQ_DELETE | REQ_BACKUP, "/R VXFIX.RSP", {}},
      {{"/A", "/fix", "/B", "/Q"},
       kUnset,
       0,
       REQ_APPLY | REQ_BACKUP | REQ_QUIET,
       "/R VXFIX.RSP /Q",
       "/fix"},
      {{"/Apply", "/fix"}, kUnset, 0, REQ_APPLY, "/R VXFIX.RSP", "/fix"},
      {{"/A", "/fix", "/X", "extra"}, kUnset, 0, REQ_APPLY, "/R VXFIX.RSP /X extra", "/fix"},
      {{"-q", "-a", "/fix"}, kUnset, 0, REQ_QUIET | REQ_APPLY, "/R VXFIX.RSP /q", "/fix"},
      {{"/A"}, kUnset, 5632, REQ_APPLY, "/R VXFIX.RSP", {}},
      {{"/Q", "/A"}, kUnset, 5632, REQ_QUIET | REQ_APPLY, "/R VXFIX.RSP /Q", {}},
      // The argument after /A is the location, even a switch; the walk
      // stops at the error.
      {{"/A", "/U", "/A"}, kUnset, 5632, REQ_APPLY, "/R VXFIX.RSP", "/U"},
      {{"/A", "/one", "/a", "/two"}, kUnset, 0, REQ_APPLY, "/R VXFIX.RSP", "/two"},
      {{"/A", "/fix", "/U"}, kUnset, 0, REQ_APPLY | REQ_RESTORE, "/R VXFIX.RSP", "/fix"},
      {{"-x", "/", "plain", "-"}, kUnset, 5632, REQ_SYNTAX, "/R VXFIX.RSP /x / plain /", {}},
      {{"/d"}, "08", 0, REQ_QUIET | REQ_DELETE, "/R VXFIX.RSP", {}},
      {{"/u", "/Qx"}, kUnset, 0, REQ_RESTORE | REQ_QUIET, "/R VXFIX.RSP /Qx", {}},
      // /V is the setup program's as any other switch; --verbose is vxfix's.
      {{"/Q", "/V", "/A", "dir"}, kUnset, 0, REQ_QUIET | REQ_APPLY, "/R VXFIX.RSP /Q /V", "dir"},
      {{"-v", "/U", "/Vx"}, kUnset, 0, REQ_RESTORE, "/R VXFIX.RSP /v /Vx", {}},
      {{"/Q", "--verbose", "/U"},
       kUnset,
       0,
       REQ_QUIET | REQ_VERBOSE | REQ_RESTORE,
       "/R VXFIX.RSP /Q",
       {}},
      // A control character in any argument could add a line to the
      // response file: "pkg\nVXUPDATETYPE = 21" would turn an apply into a
      // restore.
      {{"/Q", "/A", "pkg\nVXUPDATETYPE = 21"},
       kUnset,
       5632,
       REQ_QUIET | REQ_APPLY,
       "/R VXFIX.RSP /Q",
       "pkg\nVXUPDATETYPE = 21"},
      {{"/Q", "/U", "x\ty"}, kUnset, 5632, REQ_QUIET | REQ_RESTORE, "/R VXFIX.RSP /Q x\ty", {}},
  };
  for (const Case& c : cases) {
    ScopedEnv state("REMOTE_INSTALL_STATE", c.remoteState);
    Arguments arguments(c.args);
    UpdateRequest request;
    request.Result = 99;
    request.CodeServer = "left over";
    bool ok = ParseCommandLine(arguments.argc(), arguments.argv(), request);
    std::string label =
        ::testing::PrintToString(c.args) + " state " + c.remoteState.value_or("unset");
    EXPECT_EQ(ok, c.result == 0) << label;
    EXPECT_EQ(request.Result, c.result) << label;
    EXPECT_EQ(request.Flags, c.flags) << label;
    EXPECT_EQ(request.SetupParameters, c.setupParameters) << label;
    EXPECT_EQ(request.Source, c.source) << label;
    EXPECT_EQ(request.CodeServer, std::nullopt) << label;
    EXPECT_EQ(request.Window, NULLHANDLE) << label;
  }
}

TEST(ParseCommandLine, RewritesTheSwitchCharacterInPlace) {
  ScopedEnv state("REMOTE_INSTALL_STATE", kUnset);
  Arguments arguments({"-a", "-fix", "-Q", "-zz"});
  UpdateRequest request;
  ParseCommandLine(arguments.argc(), arguments.argv(), request);
  EXPECT_STREQ(arguments.argv()[1], "/a");
  EXPECT_STREQ(arguments.argv()[2], "-fix");  // the location is no switch
  EXPECT_STREQ(arguments.argv()[3], "/Q");
  EXPECT_STREQ(arguments.argv()[4], "/zz");
}

// The entry function sets the defaults whatever the command line; "/Q"
// alone ends at once with 5632.
TEST(VxfixMain, WorkingDirectoryIsBelowTheCurrentDirectoryWithoutBlanks) {
  TempDir dir;
  std::string blanks = dir / "my  update dir";
  std::string deep = dir.path();
  while (deep.size() < 262) deep += "/" + std::string(40, 'x');
  MakeDirs(blanks);
  MakeDirs(deep);
  ScopedEnv state("REMOTE_INSTALL_STATE", kUnset);
  struct Case {
    std::string cwd;
    std::string expected;
  } cases[] = {
      {blanks, dir.path() + "/myupdatedir/update"},
      {"/", "/update"},
      {deep, ""},  // does not fit the buffer
  };
  for (const Case& c : cases) {
    ScopedCwd inside(c.cwd);
    Arguments arguments({"/Q"});
    RemoveAfterInstall = false;
    std::strcpy(WorkingDirectory, "stale");
    EXPECT_EQ(VxfixMain(arguments.argc(), arguments.argv()), 5632);
    EXPECT_EQ(std::string(WorkingDirectory), c.expected) << c.cwd;
    EXPECT_TRUE(RemoveAfterInstall);
  }
}

// The Command Syntax path of the entry function: shown whenever the parsed
// request asks for the syntax, quiet or not, and the exit status is the
// request's result.  The dialog is closed as a user closes it.
TEST(SyntaxPath, ShowsTheCommandSyntaxAndReturnsTheResult) {
  unsetenv("REMOTE_INSTALL_STATE");
  struct Case {
    std::vector<std::string> args;
    LONG result;
  } cases[] = {
      {{"/?"}, 0},    {{"-?"}, 0},          {{"/Q", "/?"}, 0},       {{"/U", "/H"}, 0},
      {{"/B"}, 5632}, {{"/?", "/B"}, 5632}, {{"/X", "extra"}, 5632},
  };
  dialogdriver::DialogDriver driver;
  for (const Case& c : cases) {
    std::vector<std::string> text = c.args;
    text.insert(text.begin(), "/kit/bin/vxfix");
    std::vector<char*> argv;
    for (std::string& t : text) argv.push_back(t.data());
    argv.push_back(nullptr);
    std::string label = ::testing::PrintToString(c.args);
    bool shown = false;
    std::string title, helpFile;
    long result = driver.Run(
        [&] { return static_cast<long>(VxfixMain(static_cast<int>(text.size()), argv.data())); },
        [&] {
          HWND dialog = driver.WaitForDialog(IDD_SYNTAX);
          shown = dialog != 0;
          if (!shown) return;
          title = driver.Title(dialog);
          helpFile = HelpFileName;  // set on the dialog paths, unchanged while shown
          driver.Click(dialog, DID_SYNTAX_CLOSE);
          driver.WaitForDialogGone(dialog);
        });
    EXPECT_TRUE(shown) << label;
    EXPECT_EQ(title, "VXFIX Command Syntax") << label;
    EXPECT_EQ(result, c.result) << label;
    EXPECT_EQ(helpFile, "vxfix.HLP") << label;
    EXPECT_EQ(HelpFileName, "") << label;  // released at the end of the path
  }
}

}  // namespace
