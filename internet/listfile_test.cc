// Reading list files: line length, line ends, comments and empty lines, and
// splitting a version line into its directory and shown text.
#include "internet/listfile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pm/resource.h"
#include "testing/testsupport.h"

const PROGRAMRESOURCES ProgramResources = {};

namespace {

// Writes content to a file, then calls ReadListLine until it returns false, so the result holds
// every line a caller would see, in order. Each line is copied into a string because the next call
// overwrites the buffer.
std::vector<std::string> LinesOf(const std::string& content) {
  testing_support::TempDir dir;
  testing_support::WriteFile(dir / "list", content);
  FILE* file = std::fopen((dir / "list").c_str(), "r");
  std::vector<std::string> lines;
  char line[LIST_LINE_SIZE];
  while (ReadListLine(file, line)) lines.push_back(line);
  std::fclose(file);
  return lines;
}

// A full buffer stops the read before the line end is consumed. After 127 c's, the "\r\n" left
// over is read as an empty raw line and skipped, so "next" follows directly. With 126 d's there is
// still room to consume the line end in the same read.
TEST(ReadListLine, LineRules) {
  std::string long200 = std::string(127, 'a') + std::string(73, 'b');
  struct Case {
    std::string content;
    std::vector<std::string> lines;
  } cases[] = {
      {"* comment\n\nv3 Server v3.0 fixes\nv4 Server v4 fixes\n",
       {"v3 Server v3.0 fixes", "v4 Server v4 fixes"}},
      {"one\r\ntwo\r\n\r\nlast without end", {"one", "two", "last without end"}},
      {long200 + "\nnext\n", {std::string(127, 'a'), std::string(73, 'b'), "next"}},
      {std::string(127, 'c') + "\r\nnext\n", {std::string(127, 'c'), "next"}},
      {std::string(126, 'd') + "\r\n", {std::string(126, 'd')}},
      {"lone\rcarriage\n", {"lone\rcarriage"}},
      {std::string(127, 'e') + "*rest\n", {std::string(127, 'e')}},  // the rest is a comment
      {"   \n", {"   "}},                                            // blanks are not empty
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(LinesOf(c.content), c.lines) << c.content;
}

// In "v4   two  blanks" the word ends at index 2 and the shown text starts at index 3, so two of
// the three blanks remain.
TEST(SplitVersionLine, WordAndShownText) {
  struct Case {
    const char* line;
    bool named;
    const char* word;
    const char* shown;
  } cases[] = {
      {"v4 Server v4 fixes", true, "v4", "Server v4 fixes"},
      {"v4", true, "v4", ""},
      {"v4 ", true, "v4", ""},
      {"v4   two  blanks", true, "v4", "  two  blanks"},
      {"  v5 indented", true, "v5", "indented"},
      {"v6\tSERVER", true, "v6\tSERVER", ""},  // only the blank separates
      {"     ", false, "", ""},
      {"", false, "", ""},
  };
  for (const auto& c : cases) {
    char word[LIST_LINE_SIZE] = "";
    const char* shown = "";
    EXPECT_EQ(SplitVersionLine(c.line, word, &shown), c.named) << '"' << c.line << '"';
    // On false, SplitVersionLine returns before writing word or shown, so there is nothing to
    // compare.
    if (!c.named) continue;
    EXPECT_STREQ(word, c.word);
    EXPECT_STREQ(shown, c.shown);
  }
}

}  // namespace
