/*
 * Hashes data with OpenSSL, in one call for a whole string or piece by piece through a TufDigests.
 * Its constructors open the contexts, TufDigestsAdd feeds them and TufDigestsFinish turns them
 * into hex text by algorithm name. A null context stands for a digest that was not wanted or could
 * not be started, and its entry is missing from the result. TufHashesMatch counts an expected
 * SHA-256 or SHA-512 that is missing as a difference.
 */
#include "platform/tuf/hash.h"

#include <openssl/evp.h>

namespace {

std::string Hex(const unsigned char* bytes, unsigned size) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(size * 2);
  for (unsigned i = 0; i < size; i++) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}

std::string Digest(const EVP_MD* md, const std::string& data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  if (!EVP_Digest(data.data(), data.size(), out, &size, md, nullptr)) return std::string();
  return Hex(out, size);
}

// Leaves the context allocated: the destructor of TufDigests frees it.
std::string Finish(void* context) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  if (!context || !EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(context), out, &size))
    return std::string();
  return Hex(out, size);
}

void* Start(const EVP_MD* md) {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  if (context && !EVP_DigestInit_ex(context, md, nullptr)) {
    EVP_MD_CTX_free(context);
    context = nullptr;
  }
  return context;
}

}  // namespace

std::string TufSha256Hex(const std::string& data) { return Digest(EVP_sha256(), data); }
std::string TufSha512Hex(const std::string& data) { return Digest(EVP_sha512(), data); }

TufDigests::TufDigests() : sha256(Start(EVP_sha256())), sha512(Start(EVP_sha512())) {}

TufDigests::TufDigests(const TufHashes& wanted)
    : sha256(wanted.count("sha256") ? Start(EVP_sha256()) : nullptr),
      sha512(wanted.count("sha512") ? Start(EVP_sha512()) : nullptr) {}

// EVP_MD_CTX_free accepts null, so digests that were not started need no test.
TufDigests::~TufDigests() {
  EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(sha256));
  EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(sha512));
}

void TufDigestsAdd(TufDigests& digests, const void* data, size_t size) {
  if (digests.sha256) EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(digests.sha256), data, size);
  if (digests.sha512) EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(digests.sha512), data, size);
  // Counts the bytes even when no digest is running, so the length can still be checked.
  digests.length += static_cast<long long>(size);
}

TufHashes TufDigestsFinish(TufDigests& digests) {
  TufHashes hashes;
  std::string sha256 = Finish(digests.sha256);
  std::string sha512 = Finish(digests.sha512);
  // An empty digest (the library failed) is left out, so that it never
  // matches anything.
  if (!sha256.empty()) hashes["sha256"] = sha256;
  if (!sha512.empty()) hashes["sha512"] = sha512;
  return hashes;
}

bool TufHashesMatch(const TufHashes& expected, const TufHashes& actual, std::string& differing) {
  bool checked = false;
  differing.clear();
  for (const auto& [algorithm, value] : expected) {
    if (algorithm != "sha256" && algorithm != "sha512") continue;
    auto it = actual.find(algorithm);
    // Compares the hex text as it stands: digests made here are lower case, so an expected value
    // in upper case counts as different.
    if (it == actual.end() || it->second != value) {
      differing = algorithm;
      return false;
    }
    checked = true;
  }
  return checked;
}
