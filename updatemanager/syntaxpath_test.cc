// The Command Syntax path of the entry function: shown whenever the parsed
// request asks for the syntax, quiet or not, and the exit status is the
// request's result.  The dialog is closed as a user closes it.
#include <stdlib.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/dialogdriver.h"
#include "testing/testsupport.h"
#include "updatemanager/startup.h"
#include "updatemanager/syntaxdialog.h"

using namespace testing_support;

namespace {

TEST(SyntaxPath, ShowsTheCommandSyntaxAndReturnsTheResult) {
  unsetenv("REMOTE_INSTALL_STATE");
  struct Case {
    std::vector<std::string> args;
    LONG result;
  } cases[] = {
      {{"/?"}, 0},    {{"-h"}, 0},          {{"/Q", "/?"}, 0},       {{"/U", "/H"}, 0},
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
