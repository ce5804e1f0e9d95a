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
      // Not UTF-8: every byte of 0x80 and above as its Latin-1 code point,
      // also the bytes that would have formed a valid sequence.
      {"\xe9t\xc3\xa9", "\"\\u00e9t\\u00c3\\u00a9\""},
      {"\xff", "\"\\u00ff\""},
      {"\xc3", "\"\\u00c3\""},  // a cut sequence
      {"\x1b[31mred", "\"\\u001b[31mred\""},
  };
  for (const Case& c : cases) EXPECT_EQ(JsonString(c.text), c.json) << c.json;
}

TEST(JsonTextIsUtf8, TellsValidUtf8FromOtherBytes) {
  EXPECT_TRUE(JsonTextIsUtf8(""));
  EXPECT_TRUE(JsonTextIsUtf8("plain"));
  EXPECT_TRUE(JsonTextIsUtf8("\xc3\xa9\xe2\x82\xac"));
  EXPECT_FALSE(JsonTextIsUtf8("\xe9"));
  EXPECT_FALSE(JsonTextIsUtf8("\xc0\xaf"));      // an overlong slash
  EXPECT_FALSE(JsonTextIsUtf8("\xed\xa0\x80"));  // a surrogate
}

}  // namespace
