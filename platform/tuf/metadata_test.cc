/*
 * Tests of the metadata functions that work on real keys made afresh in each test. Most build a
 * struct, write and sign it into a JSON document, read that back and compare fields, or count the
 * signatures with the envelope that the read filled. Tests of refusal either change the JSON
 * between writing and reading, or write a struct that breaks a rule, since the writer lets such
 * structs through and the reader must stop them. Reading and signature checking are separate
 * steps: a document whose signatures no longer hold still reads well if its form is right.
 */
#include "platform/tuf/metadata.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::json;

// 61 years of 365 days and 15 leap days make 22280 days, times 86400 seconds. The time test at the
// end converts this value both ways.
const long long kExpires = 1924992000;  // 2031-01-01T00:00:00Z

// EXPECT and not ASSERT, because ASSERT returns without a value and so compiles only in void
// functions. A failed generation is recorded and the test runs on with the key as it stands.
TufPrivateKey NewKey(const char* scheme = "ed25519") {
  TufPrivateKey key;
  TufError error;
  EXPECT_EQ(TufKeyGenerate(scheme, key, error), TUF_OK);
  return key;
}

// Gives all four top-level roles the same keys and threshold, because the reader refuses a root
// that lacks one of them.
TufRoot RootOf(const std::vector<const TufPrivateKey*>& rootKeys, int threshold) {
  TufRoot root;
  root.expires = kExpires;
  for (const TufPrivateKey* key : rootKeys) {
    std::string id = TufKeyId(key->publicKey);
    root.keys[id] = key->publicKey;
    root.roles["root"].keyids.push_back(id);
  }
  root.roles["root"].threshold = threshold;
  // The threshold must be set before this loop, as each role takes a copy of the root entry. The
  // map may grow on the left while the right side is read: inserting into a std::map leaves
  // references to its other entries valid.
  for (const char* role : {"timestamp", "snapshot", "targets"})
    root.roles[role] = root.roles["root"];
  return root;
}

TEST(TufMetadata, WrittenRolesReadBackAsWritten) {
  TufPrivateKey key = NewKey();
  TufError error;
  TufTargets targets;
  targets.version = 4;
  targets.expires = kExpires;
  // The custom text has no spaces, so it already is canonical JSON and can be compared character
  // for character after the round trip.
  targets.targets["v4/vx401/B01.ZIP"] = {527, {{"sha256", std::string(64, 'a')}}, R"({"x":1})"};
  targets.hasDelegations = true;
  targets.delegationKeys[TufKeyId(key.publicKey)] = key.publicKey;
  TufDelegatedRole role;
  role.name = "v4";
  role.keys.keyids = {TufKeyId(key.publicKey)};
  role.terminating = true;
  role.hasPaths = true;
  role.paths = {"v4/*"};
  targets.delegations = {role};
  std::string document;
  ASSERT_EQ(TufWriteTargets(targets, {&key}, document, error), TUF_OK);

  TufTargets read;
  TufEnvelope envelope;
  ASSERT_EQ(TufReadTargets(document, "targets", read, &envelope, error), TUF_OK) << error.message;
  EXPECT_EQ(read.version, 4);
  EXPECT_EQ(read.expires, kExpires);
  EXPECT_EQ(read.targets["v4/vx401/B01.ZIP"].length, 527);
  EXPECT_EQ(read.targets["v4/vx401/B01.ZIP"].custom, R"({"x":1})");
  // ASSERT, since indexing an empty vector in the next lines would be undefined behaviour.
  ASSERT_EQ(read.delegations.size(), 1u);
  EXPECT_TRUE(read.delegations[0].terminating);
  EXPECT_EQ(read.delegations[0].paths, std::vector<std::string>{"v4/*"});
  // The key that signed this document is also the one delegated to v4, so the same envelope can be
  // checked against the keys and default threshold of 1 that were read from the delegation.
  EXPECT_EQ(
      TufCheckSignatures(envelope, read.delegationKeys, read.delegations[0].keys, "v4", error),
      TUF_OK);
}

TEST(TufMetadata, ThresholdCountsDistinctValidKeysOfTheRoleOnly) {
  TufPrivateKey a = NewKey(), b = NewKey("ecdsa-sha2-nistp256"), outsider = NewKey();
  TufRoot root = RootOf({&a, &b}, 2);
  struct Case {
    std::vector<const TufPrivateKey*> signers;
    int valid;
    const char* why;
  } cases[] = {
      {{&a, &b}, 2, "both keys of the role"},
      {{&a}, 1, "one key short of the threshold"},
      {{&a, &outsider}, 1, "a key the role does not list does not count"},
      {{}, 0, "no signature"},
  };
  for (const Case& c : cases) {
    std::string document;
    TufError error;
    // Writing succeeds with too few signers and even with none, and so does the read below; only
    // TufCheckSignatures compares with the threshold.
    ASSERT_EQ(TufWriteRoot(root, c.signers, document, error), TUF_OK);
    TufRoot read;
    TufEnvelope envelope;
    ASSERT_EQ(TufReadRoot(document, read, &envelope, error), TUF_OK) << error.message;
    int code = TufCheckSignatures(envelope, read.keys, read.roles["root"], "root", error);
    // The 2 here is the threshold given to RootOf above; change both together.
    EXPECT_EQ(code, c.valid >= 2 ? TUF_OK : TUF_E_SIGNATURE) << c.why;
    if (code) {
      EXPECT_EQ(error.valid, c.valid) << c.why;
      EXPECT_EQ(error.threshold, 2) << c.why;
      EXPECT_EQ(error.role, "root");
    }
  }
}

// One key listed under two ids, both in the role, is still one key.
TEST(TufMetadata, AKeyUnderTwoIdsCountsOnce) {
  TufPrivateKey key = NewKey();
  TufRoot root = RootOf({&key}, 1);
  std::string id = TufKeyId(key.publicKey), alias(64, 'f');
  root.keys[alias] = key.publicKey;
  // The alias is put into the role before signing, so that the signature covers it. Threshold 2
  // could then be met only by counting the one key twice.
  root.roles["root"] = TufRoleKeys{{id, alias}, 2};
  std::string document;
  TufError error;
  ASSERT_EQ(TufWriteRoot(root, {&key}, document, error), TUF_OK);
  Json json = Json::parse(document);
  // The signature is copied under the other id, which passes the rule against two signatures of
  // one key id. The signatures lie outside the signed object, so the first stays valid.
  Json second = json["signatures"][0];
  second["keyid"] = alias;
  json["signatures"].push_back(second);
  TufRoot read;
  TufEnvelope envelope;
  ASSERT_EQ(TufReadRoot(json.dump(), read, &envelope, error), TUF_OK) << error.message;
  EXPECT_EQ(TufCheckSignatures(envelope, read.keys, read.roles["root"], "root", error),
            TUF_E_SIGNATURE);
  EXPECT_EQ(error.valid, 1);
}

TEST(TufMetadata, ASignatureOverOtherBytesDoesNotCount) {
  TufPrivateKey key = NewKey();
  TufRoot root = RootOf({&key}, 1);
  std::string document;
  TufError error;
  ASSERT_EQ(TufWriteRoot(root, {&key}, document, error), TUF_OK);
  Json json = Json::parse(document);
  json["signed"]["version"] = 2;  // the signature is of version 1
  TufRoot read;
  TufEnvelope envelope;
  // Version 2 is well formed, so the read succeeds and the failure below comes from the signature
  // alone. Dumping the JSON anew does no harm by itself, since signatures are over the canonical
  // form and not the text.
  ASSERT_EQ(TufReadRoot(json.dump(), read, &envelope, error), TUF_OK);
  EXPECT_EQ(TufCheckSignatures(envelope, read.keys, read.roles["root"], "root", error),
            TUF_E_SIGNATURE);
}

// A key given twice counts with its last value, the one the canonical
// form (and so the signature) holds: what is read is what was signed.
TEST(TufMetadata, AKeyGivenTwiceIsReadAsSigned) {
  TufPrivateKey key = NewKey();
  TufTargets targets;
  targets.version = 7;
  targets.expires = kExpires;
  targets.targets["v4/B01.ZIP"] = {527, {{"sha256", std::string(64, 'a')}}, ""};
  std::string document;
  TufError error;
  ASSERT_EQ(TufWriteTargets(targets, {&key}, document, error), TUF_OK);
  // An earlier version and an earlier entry of the file, before the signed ones.
  size_t at = document.find("\"signed\": {");
  ASSERT_NE(at, std::string::npos);
  // The searched text is 11 characters long, so the insertion lands just after the opening brace,
  // ahead of every signed member. The trailing comma joins it to them. Version 1 and length 1 must
  // then lose to 7 and 527.
  document.insert(at + 11,
                  R"("version": 1, "targets": {"v4/B01.ZIP": {"length": 1, "hashes": {}}},)");
  TufTargets read;
  TufEnvelope envelope;
  ASSERT_EQ(TufReadTargets(document, "targets", read, &envelope, error), TUF_OK) << error.message;
  EXPECT_EQ(read.version, 7);
  EXPECT_EQ(read.targets["v4/B01.ZIP"].length, 527);
  // Targets metadata does not hold the keys of its own role, so they are supplied by hand, as a
  // root would.
  std::map<std::string, TufKey> keys = {{TufKeyId(key.publicKey), key.publicKey}};
  EXPECT_EQ(TufCheckSignatures(envelope, keys, TufRoleKeys{{TufKeyId(key.publicKey)}, 1}, "targets",
                               error),
            TUF_OK);
}

// Each document breaks one rule of the format; each is refused naming it.
TEST(TufMetadata, RefusesMetadataOfAnyOtherForm) {
  TufPrivateKey key = NewKey();
  TufRoot root = RootOf({&key}, 1);
  std::string document;
  TufError error;
  ASSERT_EQ(TufWriteRoot(root, {&key}, document, error), TUF_OK);
  const Json good = Json::parse(document);
  std::string id = TufKeyId(key.publicKey);
  // Each edit gets its own copy of the good document, so exactly one rule is broken at a time. The
  // signatures are not renewed after an edit, which does not matter because reading never verifies
  // them.
  struct Case {
    const char* why;
    void (*edit)(Json&, const std::string& id);
    const char* named;  // part of the message
  } cases[] = {
      {"another role's type", [](Json& j, const std::string&) { j["signed"]["_type"] = "targets"; },
       "_type"},
      {"TUF 2", [](Json& j, const std::string&) { j["signed"]["spec_version"] = "2.0.0"; },
       "spec_version"},
      {"version 0", [](Json& j, const std::string&) { j["signed"]["version"] = 0; }, "version"},
      {"a float version", [](Json& j, const std::string&) { j["signed"]["version"] = 1.0; },
       "integer"},
      {"an expiry with an offset",
       [](Json& j, const std::string&) { j["signed"]["expires"] = "2031-01-01T00:00:00+01:00"; },
       "expires"},
      {"two signatures of one key",
       [](Json& j, const std::string&) { j["signatures"].push_back(j["signatures"][0]); },
       "two signatures"},
      {"no timestamp role",
       [](Json& j, const std::string&) { j["signed"]["roles"].erase("timestamp"); }, "timestamp"},
      {"threshold 0",
       [](Json& j, const std::string&) { j["signed"]["roles"]["root"]["threshold"] = 0; },
       "threshold"},
      {"no signed object", [](Json& j, const std::string&) { j.erase("signed"); }, "signed"},
  };
  for (const Case& c : cases) {
    Json bad = good;
    c.edit(bad, id);
    TufRoot read;
    EXPECT_EQ(TufReadRoot(bad.dump(), read, nullptr, error), TUF_E_FORMAT) << c.why;
    // The message must contain the named part, so a refusal for some other reason fails the case.
    EXPECT_NE(error.message.find(c.named), std::string::npos) << c.why << ": " << error.message;
    EXPECT_EQ(error.role, "root") << c.why;
  }
}

TEST(TufMetadata, DelegationsOfOneFormEach) {
  TufPrivateKey key = NewKey();
  TufTargets targets;
  targets.expires = kExpires;
  targets.hasDelegations = true;
  targets.delegationKeys[TufKeyId(key.publicKey)] = key.publicKey;
  TufDelegatedRole role;
  role.name = "bins";
  role.keys.keyids = {TufKeyId(key.publicKey)};
  role.hasPaths = true;
  role.paths = {"*"};
  // Paths and hash prefixes are both switched on, which the writer accepts and the reader refuses.
  role.hasHashPrefixes = true;
  role.pathHashPrefixes = {"0"};
  targets.delegations = {role};
  std::string document;
  TufError error;
  ASSERT_EQ(TufWriteTargets(targets, {&key}, document, error), TUF_OK);
  TufTargets read;
  EXPECT_EQ(TufReadTargets(document, "targets", read, nullptr, error), TUF_E_FORMAT);
  EXPECT_NE(error.message.find("both paths and path_hash_prefixes"), std::string::npos);

  // With the prefixes off, the name is what is wrong: a delegated role may not be called snapshot
  // like the top-level one.
  targets.delegations[0].name = "snapshot";
  targets.delegations[0].hasHashPrefixes = false;
  ASSERT_EQ(TufWriteTargets(targets, {&key}, document, error), TUF_OK);
  EXPECT_EQ(TufReadTargets(document, "targets", read, nullptr, error), TUF_E_FORMAT);
  EXPECT_NE(error.message.find("named snapshot"), std::string::npos);

  // The succinct form stands in place of listed delegations, so the list is emptied first. A bit
  // length of 4 means 2^4 = 16 bins.
  targets.delegations.clear();
  targets.succinctRoles.keys.keyids = {TufKeyId(key.publicKey)};
  targets.succinctRoles.bitLength = 4;
  targets.succinctRoles.namePrefix = "bin";
  ASSERT_EQ(TufWriteTargets(targets, {&key}, document, error), TUF_OK);
  ASSERT_EQ(TufReadTargets(document, "targets", read, nullptr, error), TUF_OK) << error.message;
  EXPECT_EQ(read.succinctRoles.bitLength, 4);
  EXPECT_EQ(read.succinctRoles.namePrefix, "bin");
}

TEST(TufMetadata, TimesAreExactlyTheDateTimeForm) {
  long long t = 0;
  EXPECT_TRUE(TufParseTime("2031-01-01T00:00:00Z", t));
  EXPECT_EQ(t, kExpires);
  EXPECT_EQ(TufTimeText(kExpires), "2031-01-01T00:00:00Z");
  // In turn: no Z, a fraction of a second, month 13, a month of one digit, and empty text.
  for (const char* bad : {"2031-01-01T00:00:00", "2031-01-01T00:00:00.5Z", "2031-13-01T00:00:00Z",
                          "2031-1-01T00:00:00Z", ""})
    EXPECT_FALSE(TufParseTime(bad, t)) << bad;
}

}  // namespace
