/*
 * Hashes files with SHA-256 through OpenSSL and checks minisign signatures through libsodium. A
 * digest runs from Sha256Begin over the Sha256Add calls to Sha256End or Sha256Discard; the stream
 * carries the OpenSSL context and, under the text rule, a CR held back between pieces.
 * VerifyMinisign takes the key, the signature file and the signed file in that order and stops at
 * the first step that fails. CRYPTO_OK needs both the signature over the content and the global
 * signature over the trusted comment.
 */
#include "platform/kit/crypto.h"

#include <openssl/evp.h>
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
static const char kCr = '\r';
// A signature file is four short lines; anything much longer is not one.
static const long kMaxSignatureFileSize = 4096;
// A legacy signature is checked over the whole file in memory; larger files
// must carry a prehashed one.
static const size_t kMaxLegacySignedSize = 16u << 20;

// sodium_init gives 1 when it has already run, so calling this before each verification is fine.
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
  // The decoder also succeeds on a short result or with text left over; both are refused here, so
  // a buffer counts only when filled whole.
  return length == size && end == text.data() + text.size();
}

// Drops a digest still running in the stream, so context must be null or made here, never
// uninitialised. After a failure context is null: Sha256Add then does nothing and Sha256End
// returns false.
bool Sha256Begin(Sha256Stream& stream, bool textRule) {
  Sha256Discard(stream);
  stream.textRule = textRule;
  stream.pendingCr = false;
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  if (context == nullptr) return false;
  if (EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1) {
    EVP_MD_CTX_free(context);
    return false;
  }
  stream.context = context;
  return true;
}

static void HashBytes(Sha256Stream& stream, const char* data, std::size_t size) {
  if (size != 0) EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(stream.context), data, size);
}

// With textRule a CR LF pair counts as LF alone, however the data is cut: "a\r" then "\nb" hashes
// as "a\nb", while "a\r" then "b" hashes as "a\rb". An empty piece returns early, since it cannot
// settle a held-back CR.
void Sha256Add(Sha256Stream& stream, const void* data, std::size_t size) {
  if (stream.context == nullptr || size == 0) return;
  const char* at = static_cast<const char*>(data);
  const char* end = at + size;
  if (!stream.textRule) {
    HashBytes(stream, at, size);
    return;
  }
  if (stream.pendingCr) {
    stream.pendingCr = false;
    if (*at != '\n') HashBytes(stream, &kCr, 1);
  }
  // Runs between CRs go to the hash whole; a CR counts unless LF follows.
  while (at < end) {
    const char* cr = static_cast<const char*>(std::memchr(at, '\r', end - at));
    if (cr == nullptr) {
      HashBytes(stream, at, end - at);
      return;
    }
    HashBytes(stream, at, cr - at);
    // Whether an LF follows is known only with the next piece or at Sha256End.
    if (cr + 1 == end) {
      stream.pendingCr = true;
      return;
    }
    if (cr[1] != '\n') HashBytes(stream, &kCr, 1);
    // Steps over the CR only; an LF after it begins the next run and is hashed there.
    at = cr + 1;
  }
}

// Leaves hex empty on failure. The context is freed either way, so a second call without
// Sha256Begin returns false.
bool Sha256End(Sha256Stream& stream, char hex[SHA256_HEX_SIZE]) {
  hex[0] = '\0';
  if (stream.context == nullptr) return false;
  // A CR at the very end has no LF after it, so it counts.
  if (stream.pendingCr) HashBytes(stream, &kCr, 1);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  bool done = EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(stream.context), digest, &length) == 1 &&
              length == 32;
  Sha256Discard(stream);
  if (!done) return false;
  static const char kDigits[] = "0123456789abcdef";
  for (unsigned int i = 0; i < length; ++i) {
    // The high half of the byte comes first: 0xA7 gives "a7".
    hex[2 * i] = kDigits[digest[i] >> 4];
    hex[2 * i + 1] = kDigits[digest[i] & 15];
  }
  hex[2 * length] = '\0';
  return true;
}

// EVP_MD_CTX_free accepts null, so a stream may be discarded twice.
void Sha256Discard(Sha256Stream& stream) {
  EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(stream.context));
  stream.context = nullptr;
  stream.pendingCr = false;
}

int FileSha256(const char* path, bool textRule, char hex[SHA256_HEX_SIZE]) {
  hex[0] = '\0';
  Sha256Stream stream;
  if (!Sha256Begin(stream, textRule)) return CRYPTO_UNAVAILABLE;
  FILE* file = OpenStdioFile(path, "rb");
  if (file == nullptr) {
    Sha256Discard(stream);
    return CRYPTO_NO_FILE;
  }
  std::string buffer(kReadSize, '\0');
  size_t got;
  while ((got = std::fread(&buffer[0], 1, buffer.size(), file)) > 0)
    Sha256Add(stream, buffer.data(), got);
  bool failed = std::ferror(file) != 0;
  std::fclose(file);
  // A read error must not yield the digest of only the part read.
  if (failed) {
    Sha256Discard(stream);
    return CRYPTO_NO_FILE;
  }
  return Sha256End(stream, hex) ? CRYPTO_OK : CRYPTO_UNAVAILABLE;
}

// The four lines of a signature file: untrusted comment, signature, trusted
// comment, global signature.
struct SignatureFile {
  // Algorithm (2 bytes), key id (8) and Ed25519 signature (64): 74 bytes once decoded.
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
  // Stops once the limit is passed, so at most 4096 + 1024 bytes are held, however large the file
  // is.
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
    // Fewer than four lines is refused. After a last line without LF, start is one past the size,
    // so this test also keeps substr in range. Text after the fourth line is not looked at.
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
  // Kept untrimmed, because the global signature covers these exact bytes; only the base64 lines
  // are trimmed.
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
  // A loop that ran to its end leaves got at 0, so a positive got means it broke off at the limit.
  // A legacy file of exactly 16 MiB still passes.
  bool tooLarge = !prehashed && got > 0;
  bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return CRYPTO_NO_FILE;
  if (tooLarge) return CRYPTO_NOT_VERIFIED;
  if (prehashed) {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash_final(&state, digest, sizeof digest);
    // From here the 64 digest bytes stand in for the file as the signed message.
    message.assign(reinterpret_cast<const char*>(digest), sizeof digest);
  }
  return CRYPTO_OK;
}

// The key is the base64 text of 42 bytes: algorithm (2), key id (8) and Ed25519 public key (32).
// Its algorithm is "Ed" even where the signature's is the prehashed "ED".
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
  // The id only tells which key was used and proves nothing; comparing it first gives a clearer
  // result than a failed check and spares reading the file.
  if (std::memcmp(read.signature + 2, keyId, kKeyIdSize) != 0) return CRYPTO_OTHER_KEY;
  const unsigned char* signature = read.signature + 2 + kKeyIdSize;

  // ReadSignatureFile lets only the two algorithms through, so anything else here is legacy.
  bool prehashed = std::memcmp(read.signature, kPrehashedAlgorithm, 2) == 0;
  std::string message;
  rc = ReadSignedContent(file, prehashed, message);
  if (rc != CRYPTO_OK) return rc;
  if (crypto_sign_verify_detached(signature, reinterpret_cast<const unsigned char*>(message.data()),
                                  message.size(), ed25519) != 0)
    return CRYPTO_NOT_VERIFIED;

  // The trusted comment is bound to the signature by the global signature.
  std::string global(reinterpret_cast<const char*>(signature), crypto_sign_BYTES);
  // The signed bytes are the 64 of the signature followed by the comment text, so a comment taken
  // from another signature file fails here even though the file's own signature holds.
  global += read.trustedComment;
  if (crypto_sign_verify_detached(read.globalSignature,
                                  reinterpret_cast<const unsigned char*>(global.data()),
                                  global.size(), ed25519) != 0)
    return CRYPTO_NOT_VERIFIED;
  return CRYPTO_OK;
}
