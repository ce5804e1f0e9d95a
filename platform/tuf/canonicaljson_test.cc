/*
 * Pins the exact bytes of the canonical form from three sides: fixed pairs of input and expected
 * text, inputs that must be refused, and a document whose result must equal the output of a Python
 * tool. The calls go through TufCanonicalJson and so exercise the simdjson route, not the one for
 * nlohmann values. Signatures are computed over these bytes, so a changed expectation would mean
 * that existing signatures no longer verify.
 */
#include "platform/tuf/canonicaljson.h"

#include <gtest/gtest.h>

#include "testing/testsupport.h"

namespace {

using testing_support::Run;
using testing_support::RunOptions;
using testing_support::SourcePath;

struct Case {
  const char* json;
  const char* canonical;
  const char* why;
};

TEST(TufCanonicalJson, GivesTheOneFormSignaturesAreComputedOver) {
  const Case cases[] = {
      {R"({ "b" : 1, "a" : [true, false, null] })", R"({"a":[true,false,null],"b":1})",
       "keys in byte order, no white space"},
      {R"({"B":1,"a":2,"_":3})", R"({"B":1,"_":3,"a":2})", "byte order, not alphabetical"},
      {R"("quote \" backslash \\ tab \t")", "\"quote \\\" backslash \\\\ tab \t\"",
       "only quote and backslash are escaped; a tab stays a raw byte"},
      {R"("\u00e9\u20ac")", "\"\xc3\xa9\xe2\x82\xac\"", "non-ASCII as raw UTF-8"},
      {R"([-5, 0, 18446744073709551615])", "[-5,0,18446744073709551615]", "integers"},
      {R"({"z":{"y":{},"x":[]}})", R"({"z":{"x":[],"y":{}}})", "nested objects sorted too"},
      {R"({"a":1,"a":2})", R"({"a":2})", "a key given twice keeps its last value"},
      {R"({"b":1,"a":{"d":0,"c":0},"b":[3]})", R"({"a":{"c":0,"d":0},"b":[3]})",
       "the last value of a key given twice, out of order"},
      {"[-0]", "[0]", "minus zero is the integer zero"},
  };
  for (const Case& c : cases) {
    std::string canonical;
    TufError error;
    ASSERT_EQ(TufCanonicalJson(c.json, canonical, error), TUF_OK) << c.why;
    EXPECT_EQ(canonical, c.canonical) << c.why;
  }
}

TEST(TufCanonicalJson, RefusesFloatsAndNonJson) {
  // 1e3 is refused for its notation, though its value is whole. 18446744073709551616 is 2^64, one
  // more than an unsigned 64-bit integer holds, and the last text escapes half a surrogate pair,
  // which has no UTF-8 form.
  for (const char* text :
       {"1.5", R"({"a":1e3})", "{", "", "[1,]", "18446744073709551616", "{} {}", "\"\\ud800\""}) {
    std::string canonical;
    TufError error;
    EXPECT_EQ(TufCanonicalJson(text, canonical, error), TUF_E_FORMAT) << text;
    EXPECT_FALSE(error.message.empty());
  }
}

// securesystemslib, an independent implementation, gives the same bytes.
TEST(TufCanonicalJson, AgreesWithSecuresystemslib) {
  // Keys out of order at several depths, an escaped non-ASCII letter and quotes inside a key make
  // both sides sort, decode and escape.
  const std::string document =
      R"({"signed":{"_type":"targets","targets":{"d\u00fcr/\"q\".txt":{"length":3,)"
      R"("hashes":{"sha256":"ab"},"custom":{"z":[1,{"b":null,"a":true}],"A":"\\"}}},)"
      R"("version":7,"expires":"2030-01-01T00:00:00Z"},"signatures":[]})";
  RunOptions options;
  options.input = document;
  auto result = testing_support::Run(
      "/usr/bin/python3", {SourcePath("testing/tuf/sslibtool.py"), "canonical"}, options);
  // Stops here with the tool's own error text, so that a tool that cannot run does not look like a
  // difference in bytes.
  ASSERT_EQ(result.status, 0) << result.err;
  std::string canonical;
  TufError error;
  ASSERT_EQ(TufCanonicalJson(document, canonical, error), TUF_OK);
  EXPECT_EQ(canonical, result.out);
}

}  // namespace
