// The path and text helpers, with the documented examples as a table.
#include "common/pathtext.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "platform/pm/resource.h"
#include "testing/testsupport.h"

// The tests here load no strings or dialogs, so every table is null with a count of zero.
const PROGRAMRESOURCES ProgramResources = {};

namespace {

TEST(SqueezeBlanks, RemovesEveryRunOfBlanks) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {" a  b   c ", "abc"}, {"", ""}, {"    ", ""}, {"a\tb", "a\tb"}, {"x  y   z    w", "xyzw"}};
  for (const auto& c : cases) {
    // SqueezeBlanks writes into its argument, so it gets a copy and not the literal. The row with
    // a tab shows that only code 32 is removed.
    std::string text = c.in;
    EXPECT_STREQ(SqueezeBlanks(text.data()), c.out) << '"' << c.in << '"';
  }
}

// Only the end of base is checked for a separator, so "/A" and "/B" give "/A//B". A missing tail
// still leaves the separator after "/DIR", while an empty base adds none.
TEST(JoinPath, DocumentedExamples) {
  struct Case {
    const char* base;
    const char* tail;
    char separator;
    const char* out;
  } cases[] = {
      {"/UPD  ", "X", '/', "/UPD/X"}, {"C:", "FIX", '/', "C:/FIX"},
      {"/", "FIX", '/', "/FIX"},      {"", "FIX", '/', "FIX"},
      {nullptr, "FIX", '/', "FIX"},   {"/DIR", nullptr, '/', "/DIR/"},
      {nullptr, nullptr, '/', ""},    {"/ps/x", "a b", '/', "/ps/x/ab"},
      {"/A", "/B", '/', "/A//B"},     {"/OS2 APPS", "update", '/', "/OS2APPS/update"},
  };
  for (const auto& c : cases) {
    char* joined = JoinPath(c.base, c.tail, c.separator, nullptr);
    EXPECT_STREQ(joined, c.out) << (c.base ? c.base : "(none)") << " + "
                                << (c.tail ? c.tail : "(none)");
    delete[] joined;
  }
}

// JoinPath is not told the size of result, so the caller's buffer must have room: here 15
// characters and a terminator.
TEST(JoinPath, InPlaceIntoTheBasesOwnBuffer) {
  char buffer[260] = "/OS2 APPS";
  EXPECT_EQ(JoinPath(buffer, "update", '/', buffer), buffer);
  EXPECT_STREQ(buffer, "/OS2APPS/update");
}

// A path that ends in a separator gives the empty text at its terminator, and a backslash is an
// ordinary character.
TEST(FileNamePart, LastComponent) {
  struct Case {
    const char* path;
    const char* part;
  } cases[] = {{"/vx/VXPDSEND.EXE", "VXPDSEND.EXE"},
               {"C:README", "README"},
               {"/vx/", ""},
               {"a\\b", "a\\b"},
               {"plain", "plain"}};
  for (const auto& c : cases) EXPECT_STREQ(FileNamePart(c.path), c.part) << c.path;
}

// Only the last period of the last component counts: "X.TAR.EXE" keeps ".TAR", and the period in
// the directory "/A.B" is left alone.
TEST(HelpFileFor, ExtensionReplacedOrAdded) {
  struct Case {
    const char* program;
    const char* help;
  } cases[] = {
      {"/vx/VXFIX.EXE", "VXFIX.HLP"}, {"PROG", "PROG.HLP"}, {"/A.B/PROG", "PROG.HLP"},
      {"X.TAR.EXE", "X.TAR.HLP"},     {"/vx/", ".HLP"},     {"/opt/vxkit/bin/vxfix", "vxfix.HLP"}};
  for (const auto& c : cases) {
    char* help = HelpFileFor(c.program);
    EXPECT_STREQ(help, c.help) << c.program;
    delete[] help;
  }
}

// The "PLAIN" row finds the file "plain", so the lookup has to ignore case.
TEST(IsDiskFile, OnlyExistingOrdinaryFiles) {
  testing_support::TempDir dir;
  testing_support::WriteFile(dir / "plain", "x");
  testing_support::WriteFile(dir / "readonly", "x");
  chmod((dir / "readonly").c_str(), 0444);
  // The pipe has no writer, so a blocking open for reading would hang the test instead of
  // returning FALSE.
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
  struct Case {
    std::string path;
    BOOL expected;
  } cases[] = {{dir / "plain", TRUE},    {dir / "PLAIN", TRUE}, {dir / "readonly", TRUE},
               {dir / "missing", FALSE}, {dir.path(), FALSE},   {"/dev/null", FALSE},
               {dir / "pipe", FALSE}};
  for (const auto& c : cases) EXPECT_EQ(IsDiskFile(c.path.c_str()), c.expected) << c.path;
}

}  // namespace

// The row with a line feed shows the danger: written to a response file, the text would become two
// lines, the second a setting of its own. Bytes from 0x80 up are accepted.
TEST(HasControlCharacter, AnyCharacterBelowBlankOrDelete) {
  struct {
    const char* text;
    bool expected;
  } cases[] = {{"/srv/fix 1", false}, {"", false},         {"pkg\nVXUPDATETYPE = 21", true},
               {"a\rb", true},        {"tab\there", true}, {"del\x7f", true},
               {"\xe9t\xe9", false}};
  for (const auto& c : cases) EXPECT_EQ(HasControlCharacter(c.text), c.expected) << c.text;
}
