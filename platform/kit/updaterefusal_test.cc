// The refusal object of the JSON records: the kind, the role or null, the
// detail, and only the facts a check gives.
#include "platform/kit/updaterefusal.h"

#include <gtest/gtest.h>

namespace {

// Whole strings are compared, so the order of the keys and the absence of unknown facts are
// checked along with the values.
TEST(RefusalJson, NamesTheKindRoleAndDetailAndOnlyTheKnownFacts) {
  // trusted, threshold and valid keep their -1 here, so version is the one number that may follow
  // expires.
  UpdateRefusal expired;
  expired.kind = REFUSAL_EXPIRED;
  expired.role = "timestamp";
  expired.detail = "the timestamp metadata version 7 expired at 2026-12-24T00:00:00Z";
  expired.expires = "2026-12-24T00:00:00Z";
  expired.version = 7;
  // expires stays empty, so version must come straight after detail; trusted stays -1 and must
  // leave no key between version and threshold.
  UpdateRefusal signature;
  signature.kind = REFUSAL_SIGNATURE;
  signature.role = "root";
  signature.detail = "the root metadata version 3 has 1 valid signature of the 2 it requires";
  signature.version = 3;
  signature.threshold = 2;
  signature.valid = 1;
  struct Case {
    UpdateRefusal refusal;
    const char* json;
  } cases[] = {
      {UpdateRefusal(), "null"},
      {ProductRefusal("the update is for component 5765XY, this product is component 5765AB"),
       R"({"kind":"product","role":null,"detail":"the update is for component 5765XY, this )"
       R"(product is component 5765AB"})"},
      {expired,
       R"({"kind":"expired","role":"timestamp","detail":"the timestamp metadata version 7 )"
       R"(expired at 2026-12-24T00:00:00Z","expires":"2026-12-24T00:00:00Z","version":7})"},
      {signature,
       R"({"kind":"signature","role":"root","detail":"the root metadata version 3 has 1 valid )"
       R"(signature of the 2 it requires","version":3,"threshold":2,"valid":1})"},
  };
  for (const Case& c : cases) EXPECT_EQ(RefusalJson(c.refusal), c.json);
}

}  // namespace
