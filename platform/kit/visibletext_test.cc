// Text from outside shown on a terminal: valid UTF-8 as it is, everything
// else as escapes that give the bytes back.
#include "platform/kit/visibletext.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(VisibleText, EscapesControlsAndBytesThatAreNoUtf8) {
  struct Case {
    std::string text;
    std::string shown;
  } cases[] = {
      {"/opt/vx 4.1", "/opt/vx 4.1"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"\x1b[31mred", "\\x1B[31mred"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"\x0b\x0c\r\n\t\x7f", "\\x0B\\x0C\\x0D\\x0A\\x09\\x7F"},
      {"\xc2\x9b"
       "2J",
       "\\xC2\\x9B2J"},                              // U+009B, a C1 control
      {"Latin-1 \xe9t\xe9", "Latin-1 \\xE9t\\xE9"},  // not UTF-8
      {"\xc0\xaf", "\\xC0\\xAF"},                    // overlong "/"
      {"\xed\xa0\x80", "\\xED\\xA0\\x80"},           // a surrogate
      {"\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},  // past U+10FFFF
      {"\xe2\x82", "\\xE2\\x82"},                    // cut short
      {"C:\\VX\\x41", "C:\\\\VX\\\\x41"},            // a backslash is never an escape
  };
  for (const Case& c : cases) EXPECT_EQ(VisibleText(c.text), c.shown) << c.shown;
}

}  // namespace
