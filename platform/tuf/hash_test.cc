/*
 * Checks the digests and their comparison against known values of "abc". The helper feeds the
 * message in two pieces and joins the results into one string, so that a case states in one text
 * which algorithms ran and what they gave. The functions that hash a whole string are held to the
 * same constants, so both routes must agree.
 */
#include "platform/tuf/hash.h"

#include <gtest/gtest.h>

namespace {

// Known digests of "abc" (FIPS 180-2 examples).
const char kSha256Abc[] = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
const char kSha512Abc[] =
    "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
    "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f";

std::string Digest(TufDigests& digests) {
  TufDigestsAdd(digests, "a", 1);
  TufDigestsAdd(digests, "bc", 2);
  std::string text;
  // The map yields sha256 before sha512, which fixes the order in the expected strings.
  for (const auto& [algorithm, value] : TufDigestsFinish(digests))
    text += algorithm + "=" + value + " ";
  return text;
}

// A file is hashed with the algorithms its entry gives and this library
// computes, and with both when nothing is given.
TEST(TufDigests, ComputeOnlyTheDigestsTheExpectedHashesName) {
  const std::string both = std::string("sha256=") + kSha256Abc + " sha512=" + kSha512Abc + " ";
  // The values x and y are not compared here: the names alone choose the contexts. blake2b chooses
  // none, so its text is empty.
  struct Case {
    TufHashes wanted;
    std::string digests;
  } cases[] = {
      {{{"sha256", "x"}}, std::string("sha256=") + kSha256Abc + " "},
      {{{"sha512", "x"}}, std::string("sha512=") + kSha512Abc + " "},
      {{{"sha256", "x"}, {"sha512", "y"}}, both},
      {{{"blake2b", "x"}}, ""},
  };
  for (const Case& c : cases) {
    TufDigests digests(c.wanted);
    EXPECT_EQ(Digest(digests), c.digests) << c.wanted.begin()->first;
  }
  TufDigests all;
  EXPECT_EQ(Digest(all), both);
  EXPECT_EQ(TufSha256Hex("abc"), kSha256Abc);
  EXPECT_EQ(TufSha512Hex("abc"), kSha512Abc);
}

TEST(TufDigests, HashesMatchOnlyWhenEveryKnownAlgorithmAgrees) {
  TufHashes actual = {{"sha256", kSha256Abc}, {"sha512", kSha512Abc}};
  std::string differing;
  EXPECT_TRUE(TufHashesMatch({{"sha256", kSha256Abc}, {"md5", "x"}}, actual, differing));
  EXPECT_FALSE(TufHashesMatch({{"sha256", kSha256Abc}, {"sha512", "00"}}, actual, differing));
  EXPECT_EQ(differing, "sha512");
  EXPECT_FALSE(TufHashesMatch({{"md5", "x"}}, actual, differing));
  // Also shows that differing is cleared, since the call before left sha512 in it.
  EXPECT_EQ(differing, "");
  // A digest that is expected but absent from actual is a difference, not an algorithm to skip.
  EXPECT_FALSE(TufHashesMatch({{"sha512", kSha512Abc}}, {{"sha256", kSha256Abc}}, differing));
}

}  // namespace
