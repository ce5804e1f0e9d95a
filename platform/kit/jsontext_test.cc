// A JSON string of any text: what is escaped and what passes.
#include "platform/kit/jsontext.h"

#include <gtest/gtest.h>

namespace {

TEST(JsonString, EscapesWhatJsonForbidsAndKeepsTheRest) {
  struct Case {
    std::string text;
    const char* json;
  } cases[] = {
      {"", "\"\""},
      {"apply of /srv/fix1", "\"apply of /srv/fix1\""},
      {"a \"b\" \\c", "\"a \\\"b\\\" \\\\c\""},
      {"line\nnext\ttab\r", "\"line\\u000anext\\u0009tab\\u000d\""},
      {std::string("nul\0del\x7f", 8), "\"nul\\u0000del\\u007f\""},
      {"\xc3\xa9t\xc3\xa9", "\"\xc3\xa9t\xc3\xa9\""},  // UTF-8 passes as it is
  };
  for (const Case& c : cases) EXPECT_EQ(JsonString(c.text), c.json) << c.json;
}

}  // namespace
