// The JSON writer: commas and nesting by the writer, strings by the kit's
// quoting rule, and a copied value only when it parses.
#include "platform/kit/jsonwriter.h"

#include <gtest/gtest.h>

TEST(JsonWriter, NestedValuesAreSeparatedAndQuoted) {
  JsonWriter json;
  json.BeginObject();
  json.Key("a");
  json.BeginArray();
  json.Number(-1);
  json.Bool(true);
  json.Null();
  json.BeginObject();
  json.EndObject();
  json.EndArray();
  json.Key("b \"q\"");
  json.String("line\nend\xff");
  json.EndObject();
  EXPECT_EQ(json.text, "{\"a\":[-1,true,null,{}],\"b \\\"q\\\"\":\"line\\u000aend\\u00ff\"}");
}

TEST(JsonWriter, ACopiedValueMustBeWholeJson) {
  struct Case {
    const char* raw;
    bool taken;
  } cases[] = {
      {"{\"status\":0}", true},       {"[1,2]", true}, {"{\"status\":", false},  // cut off
      {"{\"a\":1} {\"b\":2}", false},                                            // two values
      {"{\"a\":\"\xff\"}", false},                                               // not UTF-8
  };
  for (const Case& c : cases) {
    JsonWriter json;
    json.BeginArray();
    EXPECT_EQ(json.Raw(c.raw), c.taken) << c.raw;
    json.EndArray();
    EXPECT_EQ(json.text, c.taken ? "[" + std::string(c.raw) + "]" : std::string("[null]"));
  }
  EXPECT_TRUE(JsonIsObject("{\"a\":1}"));
  EXPECT_FALSE(JsonIsObject("[1]"));
}
