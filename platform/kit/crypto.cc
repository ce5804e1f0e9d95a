#include "platform/kit/crypto.h"

#include <sodium.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/kit/stdiofile.h"

// minisign's signature algorithms: the file itself, or its BLAKE2b-512.
static const char kLegacyAlgorithm[2] = {'E', 'd'};
static const char kPrehashedAlgorithm[2] = {'E', 'D'};
static const size_t kKeyIdSize = 8;
static const size_t kReadSize = 65536;
// A signature file is four short lines; anything much longer is not one.
static const long kMaxSignatureFileSize = 4096;
// A legacy signature is checked over the whole file in memory; larger files
// must carry a prehashed one.
static const size_t kMaxLegacySignedSize = 16u << 20;

static bool SodiumReady() { return sodium_init() >= 0; }

static std::string Trim(const std::string& text) {
  size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return std::string();
  size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// Decodes standard base64 (padding allowed) of exactly size bytes.
static bool DecodeBase64(const std::string& text, unsigned char* out, size_t size) {
  size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out, size, text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return false;
  return length == size && end == text.data() + text.size();
}

int FileSha256(const char* path, bool textRule, char hex[SHA256_HEX_SIZE]) {
  hex[0] = '\0';
  if (!SodiumReady()) return CRYPTO_UNAVAILABLE;
  FILE* file = OpenStdioFile(path, "rb");
  if (file == nullptr) return CRYPTO_NO_FILE;
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  static const unsigned char kCr = '\r';
  bool pendingCr = false;  // a CR ended the last piece; the next byte decides
  std::string buffer(kReadSize, '\0');
  std::string out;
  size_t got;
  bool failed = false;
  while ((got = std::fread(&buffer[0], 1, buffer.size(), file)) > 0) {
    if (!textRule) {
      crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(buffer.data()), got);
      continue;
    }
    out.clear();
    for (size_t i = 0; i < got; ++i) {
      char c = buffer[i];
      if (pendingCr) {
        if (c != '\n') out += '\r';
        pendingCr = false;
      }
      if (c == '\r')
        pendingCr = true;
      else
        out += c;
    }
    crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(out.data()),
                              out.size());
  }
  if (std::ferror(file)) failed = true;
  std::fclose(file);
  if (pendingCr) crypto_hash_sha256_update(&state, &kCr, 1);
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&state, digest);
  if (failed) return CRYPTO_NO_FILE;
  sodium_bin2hex(hex, SHA256_HEX_SIZE, digest, sizeof digest);
  return CRYPTO_OK;
}

// The four lines of a signature file: untrusted comment, signature, trusted
// comment, global signature.
struct SignatureFile {
  unsigned char signature[2 + kKeyIdSize + crypto_sign_BYTES];
  std::string trustedComment;  // the text after "trusted comment: "
  unsigned char globalSignature[crypto_sign_BYTES];
};

static int ReadSignatureFile(const char* path, SignatureFile& read) {
  FILE* file = OpenStdioFile(path, "rb");
  if (file == nullptr) return CRYPTO_NO_FILE;
  std::string content;
  char piece[1024];
  size_t got;
  while ((got = std::fread(piece, 1, sizeof piece, file)) > 0 &&
         content.size() <= static_cast<size_t>(kMaxSignatureFileSize))
    content.append(piece, got);
  bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return CRYPTO_NO_FILE;
  if (content.size() > static_cast<size_t>(kMaxSignatureFileSize)) return CRYPTO_BAD_SIGNATURE;

  std::string lines[4];
  size_t start = 0;
  for (std::string& line : lines) {
    if (start >= content.size()) return CRYPTO_BAD_SIGNATURE;
    size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    line = content.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    start = end + 1;
  }
  static const char kUntrusted[] = "untrusted comment: ";
  static const char kTrusted[] = "trusted comment: ";
  if (lines[0].compare(0, sizeof kUntrusted - 1, kUntrusted) != 0) return CRYPTO_BAD_SIGNATURE;
  if (lines[2].compare(0, sizeof kTrusted - 1, kTrusted) != 0) return CRYPTO_BAD_SIGNATURE;
  read.trustedComment = lines[2].substr(sizeof kTrusted - 1);
  if (!DecodeBase64(Trim(lines[1]), read.signature, sizeof read.signature) ||
      !DecodeBase64(Trim(lines[3]), read.globalSignature, sizeof read.globalSignature))
    return CRYPTO_BAD_SIGNATURE;
  if (std::memcmp(read.signature, kLegacyAlgorithm, 2) != 0 &&
      std::memcmp(read.signature, kPrehashedAlgorithm, 2) != 0)
    return CRYPTO_BAD_SIGNATURE;
  return CRYPTO_OK;
}

// The whole file for a legacy signature, its BLAKE2b-512 for a prehashed one.
static int ReadSignedContent(const char* path, bool prehashed, std::string& message) {
  FILE* file = OpenStdioFile(path, "rb");
  if (file == nullptr) return CRYPTO_NO_FILE;
  crypto_generichash_state state;
  if (prehashed) crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::string buffer(kReadSize, '\0');
  size_t got;
  message.clear();
  while ((got = std::fread(&buffer[0], 1, buffer.size(), file)) > 0) {
    if (prehashed)
      crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(buffer.data()), got);
    else if (message.size() + got > kMaxLegacySignedSize)
      break;
    else
      message.append(buffer.data(), got);
  }
  bool tooLarge = !prehashed && got > 0;
  bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return CRYPTO_NO_FILE;
  if (tooLarge) return CRYPTO_NOT_VERIFIED;
  if (prehashed) {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash_final(&state, digest, sizeof digest);
    message.assign(reinterpret_cast<const char*>(digest), sizeof digest);
  }
  return CRYPTO_OK;
}

int VerifyMinisign(const char* publicKey, const char* file, const char* signatureFile) {
  if (!SodiumReady()) return CRYPTO_UNAVAILABLE;
  unsigned char key[2 + kKeyIdSize + crypto_sign_PUBLICKEYBYTES];
  if (publicKey == nullptr || !DecodeBase64(Trim(publicKey), key, sizeof key) ||
      std::memcmp(key, kLegacyAlgorithm, 2) != 0)
    return CRYPTO_BAD_KEY;
  const unsigned char* keyId = key + 2;
  const unsigned char* ed25519 = key + 2 + kKeyIdSize;

  SignatureFile read;
  int rc = ReadSignatureFile(signatureFile, read);
  if (rc != CRYPTO_OK) return rc;
  if (std::memcmp(read.signature + 2, keyId, kKeyIdSize) != 0) return CRYPTO_OTHER_KEY;
  const unsigned char* signature = read.signature + 2 + kKeyIdSize;

  bool prehashed = std::memcmp(read.signature, kPrehashedAlgorithm, 2) == 0;
  std::string message;
  rc = ReadSignedContent(file, prehashed, message);
  if (rc != CRYPTO_OK) return rc;
  if (crypto_sign_verify_detached(signature, reinterpret_cast<const unsigned char*>(message.data()),
                                  message.size(), ed25519) != 0)
    return CRYPTO_NOT_VERIFIED;

  // The trusted comment is bound to the signature by the global signature.
  std::string global(reinterpret_cast<const char*>(signature), crypto_sign_BYTES);
  global += read.trustedComment;
  if (crypto_sign_verify_detached(read.globalSignature,
                                  reinterpret_cast<const unsigned char*>(global.data()),
                                  global.size(), ed25519) != 0)
    return CRYPTO_NOT_VERIFIED;
  return CRYPTO_OK;
}
