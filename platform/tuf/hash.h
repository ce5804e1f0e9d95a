// Hashes of metadata and target files (SHA-256 and SHA-512, lower-case hex,
// as TUF's "hashes" objects give them), computed by OpenSSL's libcrypto.
// TufDigests hashes data as it arrives, so that no file is read twice.
#pragma once

#include <cstddef>
#include <map>
#include <string>

// algorithm name -> hex digest, as in a TUF "hashes" object.
using TufHashes = std::map<std::string, std::string>;

std::string TufSha256Hex(const std::string& data);
std::string TufSha512Hex(const std::string& data);

// Both digests over data given in pieces, or, made from the hashes a file
// should have, only those of them this library computes (a SHA-512 of a
// large file costs as much as its transfer).
struct TufDigests {
  void* sha256 = nullptr;  // the library's hash contexts
  void* sha512 = nullptr;
  long long length = 0;  // bytes given so far
  TufDigests();
  explicit TufDigests(const TufHashes& wanted);
  TufDigests(const TufDigests&) = delete;
  TufDigests& operator=(const TufDigests&) = delete;
  ~TufDigests();
};
void TufDigestsAdd(TufDigests& digests, const void* data, size_t size);
// The digests of everything added; the object is finished afterwards.
TufHashes TufDigestsFinish(TufDigests& digests);

// True when every hash of expected whose algorithm this library computes
// equals the one in actual, and there is at least one such hash.  Otherwise
// false, with the algorithm that differs ("" when none could be checked).
bool TufHashesMatch(const TufHashes& expected, const TufHashes& actual, std::string& differing);
