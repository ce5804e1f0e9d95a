#include "platform/tuf/keys.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/tuf/canonicaljson.h"
#include "platform/tuf/hash.h"
#include "testing/testsupport.h"

namespace {

using testing_support::Run;
using testing_support::RunOptions;
using testing_support::SourcePath;

const char* const kSchemes[] = {"ed25519", "ecdsa-sha2-nistp256", "rsassa-pss-sha256"};

std::string Sslib(const std::vector<std::string>& args, const std::string& input) {
  RunOptions options;
  options.input = input;
  std::vector<std::string> all = {SourcePath("testing/tuf/sslibtool.py")};
  all.insert(all.end(), args.begin(), args.end());
  auto result = testing_support::Run("/usr/bin/python3", all, options);
  EXPECT_EQ(result.status, 0) << result.err;
  return result.out;
}

nlohmann::json KeyObject(const TufKey& key) {
  return {
      {"keytype", key.keytype}, {"scheme", key.scheme}, {"keyval", {{"public", key.publicValue}}}};
}

TEST(TufKeys, EachSchemeSignsAndVerifiesAndRefusesAnythingElse) {
  for (const char* scheme : kSchemes) {
    TufPrivateKey key;
    TufError error;
    ASSERT_EQ(TufKeyGenerate(scheme, key, error), TUF_OK) << scheme << error.message;
    EXPECT_EQ(key.publicKey.scheme, scheme);
    std::string sig;
    ASSERT_EQ(TufSign(key, "the signed bytes", sig, error), TUF_OK) << scheme;
    EXPECT_TRUE(TufVerify(key.publicKey, sig, "the signed bytes")) << scheme;
    EXPECT_FALSE(TufVerify(key.publicKey, sig, "the signed bytez")) << scheme;
    std::string flipped = sig;
    flipped[flipped.size() / 2] = flipped[flipped.size() / 2] == '0' ? '1' : '0';
    EXPECT_FALSE(TufVerify(key.publicKey, flipped, "the signed bytes")) << scheme;
    EXPECT_FALSE(TufVerify(key.publicKey, "not hex", "the signed bytes")) << scheme;
    TufKey otherScheme = key.publicKey;
    otherScheme.scheme = otherScheme.scheme == "ed25519" ? "ecdsa-sha2-nistp256" : "ed25519";
    EXPECT_FALSE(TufVerify(otherScheme, sig, "the signed bytes")) << scheme;
    // An RSA-PSS signature is no PKCS#1 v1.5 signature of the same key.
    otherScheme = key.publicKey;
    otherScheme.scheme = "rsa-pkcs1v15-sha256";
    EXPECT_FALSE(TufVerify(otherScheme, sig, "the signed bytes")) << scheme;

    // The private key read back from its PEM text is the same key.
    TufPrivateKey again;
    ASSERT_EQ(TufPrivateKeyFromPem(key.pem, again, error), TUF_OK) << scheme;
    EXPECT_EQ(TufKeyId(again.publicKey), TufKeyId(key.publicKey)) << scheme;
  }
}

TEST(TufKeys, AnotherKeysSignatureNeverVerifies) {
  TufPrivateKey a, b;
  TufError error;
  ASSERT_EQ(TufKeyGenerate("ed25519", a, error), TUF_OK);
  ASSERT_EQ(TufKeyGenerate("ed25519", b, error), TUF_OK);
  std::string sig;
  ASSERT_EQ(TufSign(a, "data", sig, error), TUF_OK);
  EXPECT_FALSE(TufVerify(b.publicKey, sig, "data"));
}

TEST(TufKeys, RefusesUnknownSchemesAndTextThatIsNoKey) {
  TufPrivateKey key;
  TufError error;
  EXPECT_EQ(TufKeyGenerate("dsa", key, error), TUF_E_KEY);
  EXPECT_NE(error.message.find("dsa"), std::string::npos);
  EXPECT_EQ(TufPrivateKeyFromPem("-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n",
                                 key, error),
            TUF_E_KEY);
}

// Signatures made by securesystemslib verify here, and ours verify there,
// for every key type, and key ids are computed alike.
TEST(TufKeys, AgreeWithSecuresystemslib) {
  const std::string signedPart = R"({"_type":"timestamp","version":3})";
  std::string canonical;
  TufError error;
  ASSERT_EQ(TufCanonicalJson(signedPart, canonical, error), TUF_OK);
  for (const char* scheme : kSchemes) {
    auto theirs = nlohmann::json::parse(Sslib({"sign", scheme}, signedPart));
    TufKey key{theirs["key"]["keytype"], theirs["key"]["scheme"],
               theirs["key"]["keyval"]["public"]};
    EXPECT_TRUE(TufVerify(key, theirs["sig"], canonical)) << scheme;
    EXPECT_FALSE(TufVerify(key, theirs["sig"], canonical + " ")) << scheme;

    TufPrivateKey ours;
    ASSERT_EQ(TufKeyGenerate(scheme, ours, error), TUF_OK);
    std::string sig;
    ASSERT_EQ(TufSign(ours, canonical, sig, error), TUF_OK);
    nlohmann::json request = {
        {"key", KeyObject(ours.publicKey)}, {"sig", sig}, {"data", canonical}};
    EXPECT_EQ(Sslib({"verify"}, request.dump()), "valid") << scheme;
    request["data"] = canonical + " ";
    EXPECT_EQ(Sslib({"verify"}, request.dump()), "invalid") << scheme;
    // Both key ids are the SHA-256 of the key object's canonical form.
    EXPECT_EQ(TufSha256Hex(Sslib({"canonical"}, KeyObject(ours.publicKey).dump())),
              TufKeyId(ours.publicKey))
        << scheme;
    std::string theirKey;
    ASSERT_EQ(TufCanonicalJson(theirs["key"].dump(), theirKey, error), TUF_OK);
    EXPECT_EQ(TufSha256Hex(theirKey), theirs["keyid"]) << scheme;
  }
}

// RSA keys of scheme rsa-pkcs1v15-sha256 (python-tuf's default) are read
// and verified, though never made here; the same key's signature does not
// pass for the other RSA scheme, nor a PSS signature for this one.
TEST(TufKeys, VerifiesPkcs1SignaturesOfSecuresystemslib) {
  const std::string canonical = R"({"_type":"targets","version":7})";
  auto theirs = nlohmann::json::parse(Sslib({"sign", "rsa-pkcs1v15-sha256"}, canonical));
  TufKey key{theirs["key"]["keytype"], theirs["key"]["scheme"], theirs["key"]["keyval"]["public"]};
  ASSERT_EQ(key.scheme, "rsa-pkcs1v15-sha256");
  EXPECT_TRUE(TufVerify(key, theirs["sig"], canonical));
  EXPECT_FALSE(TufVerify(key, theirs["sig"], canonical + " "));
  TufKey asPss = key;
  asPss.scheme = "rsassa-pss-sha256";
  EXPECT_FALSE(TufVerify(asPss, theirs["sig"], canonical));
  auto pss = nlohmann::json::parse(Sslib({"sign", "rsassa-pss-sha256"}, canonical));
  TufKey pssKey{pss["key"]["keytype"], "rsa-pkcs1v15-sha256", pss["key"]["keyval"]["public"]};
  EXPECT_FALSE(TufVerify(pssKey, pss["sig"], canonical));
}

}  // namespace
