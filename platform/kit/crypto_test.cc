// SHA-256 of files against sha256sum, with and without the CR LF rule, and
// minisign signatures made by the real minisign tool: both signature
// forms, tampered files, comments and key ids, another key, malformed keys
// and signature files.
#include "platform/kit/crypto.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "testing/testsupport.h"

namespace {

using testing_support::ReadFile;
using testing_support::Run;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::WriteFile;

std::string Sha256Sum(const std::string& path) {
  RunResult result = Run("/usr/bin/sha256sum", {path});
  EXPECT_EQ(result.status, 0) << result.err;
  return result.out.substr(0, 64);
}

std::string Hash(const std::string& path, bool textRule, int* rc = nullptr) {
  char hex[SHA256_HEX_SIZE];
  int result = FileSha256(path.c_str(), textRule, hex);
  if (rc) *rc = result;
  return hex;
}

TEST(FileSha256, MatchesSha256sumWithAndWithoutTheTextRule) {
  TempDir dir;
  // A CR LF pair split across the 64 KiB pieces the file is read in.
  std::string acrossPieces(65535, 'x');
  acrossPieces += "\r\nend\r\n";
  std::string lfPieces(65535, 'x');
  lfPieces += "\nend\n";
  struct Case {
    const char* name;
    std::string content;
    std::string asText;  // what the text rule makes of it
  } cases[] = {
      {"empty", "", ""},
      {"crlf", "* VX2 4.1\r\nB01.ZIP\r\n", "* VX2 4.1\nB01.ZIP\n"},
      {"lf", "line\n", "line\n"},
      {"lone CRs stay", "a\rb\r\r\nc\r", "a\rb\r\nc\r"},
      {"binary", std::string("\0\xff\r\n\x80", 5), std::string("\0\xff\n\x80", 4)},
      {"across pieces", acrossPieces, lfPieces},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir / "file", c.content);
    WriteFile(dir / "astext", c.asText);
    int rc = -1;
    EXPECT_EQ(Hash(dir / "file", false, &rc), Sha256Sum(dir / "file"));
    EXPECT_EQ(rc, CRYPTO_OK);
    EXPECT_EQ(Hash(dir / "file", true, &rc), Sha256Sum(dir / "astext"));
    EXPECT_EQ(rc, CRYPTO_OK);
  }
}

// Data hashed piece by piece, cut anywhere (a CR LF pair included), gives
// the hash of the file that holds it.
TEST(Sha256Stream, AnyCutGivesTheFilesHash) {
  TempDir dir;
  const std::string contents[] = {"", "a\r\nb\r\n", "a\rb\r\r\nc\r",
                                  std::string("\r\0\r\r\n\n", 6)};
  for (const std::string& content : contents) {
    WriteFile(dir / "file", content);
    for (bool textRule : {false, true}) {
      std::string whole = Hash(dir / "file", textRule);
      for (std::size_t piece = 1; piece <= content.size() + 1; ++piece) {
        SCOPED_TRACE(::testing::PrintToString(content) + " in pieces of " + std::to_string(piece));
        Sha256Stream stream;
        ASSERT_TRUE(Sha256Begin(stream, textRule));
        for (std::size_t at = 0; at < content.size(); at += piece)
          Sha256Add(stream, content.data() + at, std::min(piece, content.size() - at));
        char hex[SHA256_HEX_SIZE];
        ASSERT_TRUE(Sha256End(stream, hex));
        EXPECT_EQ(std::string(hex), whole);
      }
    }
  }
  // A stream that was never begun takes pieces and tells no hash.
  Sha256Stream unbegun;
  Sha256Add(unbegun, "x", 1);
  char hex[SHA256_HEX_SIZE];
  EXPECT_FALSE(Sha256End(unbegun, hex));
  EXPECT_STREQ(hex, "");
}

TEST(FileSha256, NamesResolveAsFileCallsDoAndAMissingFileFails) {
  TempDir dir;
  WriteFile(dir / "BUNDLE.LST", "abc");
  EXPECT_EQ(Hash(dir / "bundle.lst", false),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  int rc = 0;
  EXPECT_EQ(Hash(dir / "missing", false, &rc), "");
  EXPECT_EQ(rc, CRYPTO_NO_FILE);
}

// Two key pairs made by minisign, without passwords.
class MinisignTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"a", "b"}) {
      RunResult made = testing_support::Run(
          "/usr/bin/minisign", {"-G", "-W", "-p", dir / (std::string(name) + ".pub"), "-s",
                                dir / (std::string(name) + ".key")});
      ASSERT_EQ(made.status, 0) << made.err;
    }
    keyA = PublicKey("a");
    keyB = PublicKey("b");
  }

  std::string PublicKey(const std::string& name) {
    std::string text = ReadFile(dir / (name + ".pub"));
    size_t second = text.find('\n') + 1;
    return text.substr(second, text.find('\n', second) - second);
  }

  // Signs file with key name into signature; legacy for the "Ed" form.
  void Sign(const std::string& name, const std::string& file, const std::string& signature,
            bool legacy = false) {
    std::vector<std::string> args = {"-S", "-s",     dir / (name + ".key"), "-m", file,
                                     "-x", signature};
    if (legacy) args.push_back("-l");
    RunResult signed_ = testing_support::Run("/usr/bin/minisign", args);
    ASSERT_EQ(signed_.status, 0) << signed_.err;
  }

  int Verify(const std::string& key, const std::string& file, const std::string& signature) {
    return VerifyMinisign(key.c_str(), file.c_str(), signature.c_str());
  }

  TempDir dir;
  std::string keyA, keyB;
};

TEST_F(MinisignTest, BothSignatureFormsVerifyAndNoChangeGoesUnnoticed) {
  const std::string content = "0123456789abcdef  B01.ZIP\n";
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "prehashed");
    WriteFile(dir / "SHA256SUMS", content);
    Sign("a", dir / "SHA256SUMS", dir / "sig", legacy);
    std::string signature = ReadFile(dir / "sig");
    EXPECT_EQ(signature.substr(signature.find('\n') + 1, 2), legacy ? "RW" : "RU");  // "Ed", "ED"
    EXPECT_EQ(Verify(keyA, dir / "SHA256SUMS", dir / "sig"), CRYPTO_OK);
    EXPECT_EQ(Verify("  " + keyA + "\r\n", dir / "SHA256SUMS", dir / "sig"), CRYPTO_OK);

    // One byte of the file.
    std::string changed = content;
    changed[3] ^= 1;
    WriteFile(dir / "SHA256SUMS", changed);
    EXPECT_EQ(Verify(keyA, dir / "SHA256SUMS", dir / "sig"), CRYPTO_NOT_VERIFIED);
    WriteFile(dir / "SHA256SUMS", content);

    // The trusted comment.
    size_t at = signature.find("trusted comment: ", signature.find('\n') + 1);
    std::string retold = signature;
    retold.insert(at + 17, "x");
    WriteFile(dir / "sig", retold);
    EXPECT_EQ(Verify(keyA, dir / "SHA256SUMS", dir / "sig"), CRYPTO_NOT_VERIFIED);

    // Another key's signature, and the trusted key.
    Sign("b", dir / "SHA256SUMS", dir / "sig", legacy);
    EXPECT_EQ(Verify(keyA, dir / "SHA256SUMS", dir / "sig"), CRYPTO_OTHER_KEY);
    EXPECT_EQ(Verify(keyB, dir / "SHA256SUMS", dir / "sig"), CRYPTO_OK);
  }
}

// A key id says nothing by itself: b's signature checked with a's Ed25519
// key under b's key id is refused.
TEST_F(MinisignTest, TheKeyItselfVerifiesNotItsId) {
  WriteFile(dir / "file", "content\n");
  Sign("b", dir / "file", dir / "sig");
  unsigned char a[42], b[42];
  ASSERT_EQ(sodium_base642bin(a, sizeof a, keyA.data(), keyA.size(), nullptr, nullptr, nullptr,
                              sodium_base64_VARIANT_ORIGINAL),
            0);
  ASSERT_EQ(sodium_base642bin(b, sizeof b, keyB.data(), keyB.size(), nullptr, nullptr, nullptr,
                              sodium_base64_VARIANT_ORIGINAL),
            0);
  std::memcpy(a + 2, b + 2, 8);
  char mixed[64];
  sodium_bin2base64(mixed, sizeof mixed, a, sizeof a, sodium_base64_VARIANT_ORIGINAL);
  EXPECT_EQ(Verify(mixed, dir / "file", dir / "sig"), CRYPTO_NOT_VERIFIED);
}

// A legacy signature holds the whole file in memory, so it is checked over
// at most 16 MiB; a prehashed one over any size.
TEST_F(MinisignTest, LegacySignaturesOverLargeFilesAreNotVerified) {
  WriteFile(dir / "large", std::string((16u << 20) + 1, 'x'));
  Sign("a", dir / "large", dir / "legacy", true);
  Sign("a", dir / "large", dir / "prehashed");
  EXPECT_EQ(Verify(keyA, dir / "large", dir / "legacy"), CRYPTO_NOT_VERIFIED);
  EXPECT_EQ(Verify(keyA, dir / "large", dir / "prehashed"), CRYPTO_OK);
  WriteFile(dir / "limit", std::string(16u << 20, 'x'));
  Sign("a", dir / "limit", dir / "legacy", true);
  EXPECT_EQ(Verify(keyA, dir / "limit", dir / "legacy"), CRYPTO_OK);
}

TEST_F(MinisignTest, MalformedKeysAndSignatureFilesAreRefused) {
  WriteFile(dir / "file", "content\n");
  Sign("a", dir / "file", dir / "good");
  std::string good = ReadFile(dir / "good");
  std::vector<std::string> lines;
  for (size_t start = 0; start < good.size();) {
    size_t end = good.find('\n', start);
    lines.push_back(good.substr(start, end - start));
    start = end + 1;
  }
  ASSERT_EQ(lines.size(), 4u);

  struct KeyCase {
    const char* name;
    std::string key;
  } keys[] = {
      {"empty", ""},
      {"not base64", "not a key at all"},
      {"cut short", keyA.substr(0, 40)},
      {"a signature line", lines[1]},
      {"the .pub file's comment", "untrusted comment: minisign public key"},
  };
  for (const KeyCase& k : keys) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(Verify(k.key, dir / "file", dir / "good"), CRYPTO_BAD_KEY);
  }
  EXPECT_EQ(VerifyMinisign(nullptr, (dir / "file").c_str(), (dir / "good").c_str()),
            CRYPTO_BAD_KEY);

  struct SignatureCase {
    const char* name;
    std::string content;
  } signatures[] = {
      {"empty", ""},
      {"three lines", lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n"},
      {"no untrusted comment", "comment\n" + lines[1] + "\n" + lines[2] + "\n" + lines[3] + "\n"},
      {"no trusted comment", lines[0] + "\n" + lines[1] + "\ncomment: x\n" + lines[3] + "\n"},
      {"signature cut",
       lines[0] + "\n" + lines[1].substr(0, 60) + "\n" + lines[2] + "\n" + lines[3] + "\n"},
      {"unknown algorithm",
       lines[0] + "\nAA" + lines[1].substr(2) + "\n" + lines[2] + "\n" + lines[3] + "\n"},
      {"huge", std::string(100000, 'u')},
  };
  for (const SignatureCase& s : signatures) {
    SCOPED_TRACE(s.name);
    WriteFile(dir / "bad", s.content);
    EXPECT_EQ(Verify(keyA, dir / "file", dir / "bad"), CRYPTO_BAD_SIGNATURE);
  }
  // CR LF line ends in the signature file itself are read as LF.
  WriteFile(dir / "crlf",
            lines[0] + "\r\n" + lines[1] + "\r\n" + lines[2] + "\r\n" + lines[3] + "\r\n");
  EXPECT_EQ(Verify(keyA, dir / "file", dir / "crlf"), CRYPTO_OK);
  EXPECT_EQ(Verify(keyA, dir / "file", dir / "missing"), CRYPTO_NO_FILE);
  EXPECT_EQ(Verify(keyA, dir / "missing", dir / "good"), CRYPTO_NO_FILE);
}

}  // namespace
