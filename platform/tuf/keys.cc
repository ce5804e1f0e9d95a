/*
 * Makes, reads and uses signing keys with OpenSSL, and describes them by the key type, scheme and
 * public value that metadata lists. SchemeOf reduces the two names to one Scheme, which decides
 * how PublicKey reads the public value and how Begin prepares a context for signing or verifying.
 * Generated and loaded keys both get their public half from DescribePublic, so they carry the same
 * fields. TufSign and TufVerify parse their key anew on each call and keep no state in between.
 */
#include "platform/tuf/keys.h"

#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <memory>
#include <vector>

#include "platform/tuf/detail/json.h"
#include "platform/tuf/hash.h"

namespace {

// These deleters let the early returns below release OpenSSL's objects without cleanup code of
// their own.
struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;
using Bio = std::unique_ptr<BIO, BioFree>;

enum Scheme { kUnknown, kEd25519, kEcdsaP256, kRsaPss, kRsaPkcs1 };

// Type and scheme must fit together: rsa with the scheme ed25519 gives kUnknown. The type
// ecdsa-sha2-nistp256 is accepted beside the ecdsa that DescribePublic writes.
Scheme SchemeOf(const TufKey& key) {
  if (key.keytype == "ed25519" && key.scheme == "ed25519") return kEd25519;
  if ((key.keytype == "ecdsa" || key.keytype == "ecdsa-sha2-nistp256") &&
      key.scheme == "ecdsa-sha2-nistp256")
    return kEcdsaP256;
  if (key.keytype == "rsa" && key.scheme == "rsassa-pss-sha256") return kRsaPss;
  if (key.keytype == "rsa" && key.scheme == "rsa-pkcs1v15-sha256") return kRsaPkcs1;
  return kUnknown;
}

// Takes digits of either case. Empty text succeeds with no bytes, so callers check the size
// themselves; after a false, bytes may be partly filled.
bool FromHex(const std::string& hex, std::vector<unsigned char>& bytes) {
  if (hex.size() % 2) return false;
  bytes.clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    int value = 0;
    for (size_t j = i; j < i + 2; j++) {
      char c = hex[j];
      int digit = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                         : -1;
      if (digit < 0) return false;
      // For "a3" value goes from 0 to 10 and then to 10 * 16 + 3 = 163.
      value = value * 16 + digit;
    }
    bytes.push_back(static_cast<unsigned char>(value));
  }
  return true;
}

std::string ToHex(const unsigned char* bytes, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < size; i++) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}

Pkey PublicFromPem(const std::string& pem) {
  // The BIO reads the string in place without copying it, so pem must outlive bio.
  Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return nullptr;
  return Pkey(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
}

bool IsP256(EVP_PKEY* key) {
  if (!EVP_PKEY_is_a(key, "EC")) return false;
  char curve[64] = {};
  size_t length = 0;
  if (!EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, curve, sizeof curve,
                                      &length))
    return false;
  // Both names mean the same curve. Other curves are "EC" keys as well, so without this test a
  // P-384 key would pass under the P-256 scheme.
  return std::string(curve) == "prime256v1" || std::string(curve) == "P-256";
}

// The key the public value of key names, checked against its scheme.
Pkey PublicKey(const TufKey& key, Scheme scheme) {
  switch (scheme) {
    case kEd25519: {
      std::vector<unsigned char> raw;
      // An Ed25519 key is listed as 64 hex digits, the raw 32 bytes, and not as PEM like the other
      // types.
      if (!FromHex(key.publicValue, raw) || raw.size() != 32) return nullptr;
      return Pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, raw.data(), raw.size()));
    }
    case kEcdsaP256: {
      Pkey pkey = PublicFromPem(key.publicValue);
      if (!pkey || !IsP256(pkey.get())) return nullptr;
      return pkey;
    }
    case kRsaPss:
    case kRsaPkcs1: {
      Pkey pkey = PublicFromPem(key.publicValue);
      // Keys below 2048 bits are not RSA keys TUF trusts.
      if (!pkey || !EVP_PKEY_is_a(pkey.get(), "RSA") || EVP_PKEY_get_bits(pkey.get()) < 2048)
        return nullptr;
      return pkey;
    }
    default:
      return nullptr;
  }
}

// Sets up context for scheme (sign or verify); false on any failure.
bool Begin(EVP_MD_CTX* context, EVP_PKEY* key, Scheme scheme, bool signing) {
  // Set by the init call and owned by context, so it must not be freed here.
  EVP_PKEY_CTX* pctx = nullptr;
  // Ed25519 hashes the message as part of its own algorithm, and OpenSSL wants a null digest for
  // it.
  const EVP_MD* md = scheme == kEd25519 ? nullptr : EVP_sha256();
  int ok = signing ? EVP_DigestSignInit(context, &pctx, md, nullptr, key)
                   : EVP_DigestVerifyInit(context, &pctx, md, nullptr, key);
  if (ok != 1) return false;
  if (scheme == kRsaPss) {
    // Signed with a salt as long as the digest, checked with any salt
    // length, as securesystemslib signs and checks.
    if (EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING) != 1 ||
        EVP_PKEY_CTX_set_rsa_mgf1_md(pctx, EVP_sha256()) != 1 ||
        EVP_PKEY_CTX_set_rsa_pss_saltlen(
            pctx, signing ? RSA_PSS_SALTLEN_DIGEST : RSA_PSS_SALTLEN_AUTO) != 1)
      return false;
  }
  if (scheme == kRsaPkcs1 && EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) != 1)
    return false;
  return true;
}

std::string PublicPem(EVP_PKEY* key) {
  Bio bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_PUBKEY(bio.get(), key) != 1) return std::string();
  char* data = nullptr;
  long size = BIO_get_mem_data(bio.get(), &data);
  // data points into the buffer of bio, so the text is copied before bio is freed on return.
  return std::string(data, static_cast<size_t>(size));
}

// With no cipher given the key is written unencrypted, the form that TufPrivateKeyFromPem and
// TufSign can read.
std::string PrivatePem(EVP_PKEY* key) {
  Bio bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
    return std::string();
  char* data = nullptr;
  long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(size));
}

// The public half of key as metadata lists it; false for other key types.
bool DescribePublic(EVP_PKEY* key, TufKey& out) {
  if (EVP_PKEY_is_a(key, "ED25519")) {
    unsigned char raw[32];
    size_t size = sizeof raw;
    if (EVP_PKEY_get_raw_public_key(key, raw, &size) != 1 || size != 32) return false;
    out = TufKey{"ed25519", "ed25519", ToHex(raw, size)};
    return true;
  }
  if (IsP256(key)) {
    out = TufKey{"ecdsa", "ecdsa-sha2-nistp256", PublicPem(key)};
    return !out.publicValue.empty();
  }
  if (EVP_PKEY_is_a(key, "RSA") && EVP_PKEY_get_bits(key) >= 2048) {
    // An RSA key does not tell which padding it is meant for. It is described as PSS, so a loaded
    // key signs with PSS unless the caller sets another scheme.
    out = TufKey{"rsa", "rsassa-pss-sha256", PublicPem(key)};
    return !out.publicValue.empty();
  }
  return false;
}

}  // namespace

// The id covers the type and scheme names too: the same P-256 key listed as ecdsa and as
// ecdsa-sha2-nistp256 has two different ids.
std::string TufKeyId(const TufKey& key) {
  tuf_detail::Json object = {
      {"keytype", key.keytype}, {"scheme", key.scheme}, {"keyval", {{"public", key.publicValue}}}};
  std::string canonical;
  // The result needs no check, since the object holds nothing but strings and one nested object.
  tuf_detail::AppendCanonical(object, canonical);
  return TufSha256Hex(canonical);
}

int TufKeyGenerate(const std::string& scheme, TufPrivateKey& key, TufError& error) {
  Pkey pkey;
  // EVP_PKEY_Q_keygen takes variable arguments and reads the RSA size as a size_t, hence the cast:
  // a plain int would not be converted.
  if (scheme == "ed25519")
    pkey.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
  else if (scheme == "ecdsa-sha2-nistp256")
    pkey.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  else if (scheme == "rsassa-pss-sha256")
    pkey.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(3072)));
  else
    return TufFail(error, TUF_E_KEY,
                   "the key scheme " + scheme +
                       " is not one of ed25519, "
                       "ecdsa-sha2-nistp256 and rsassa-pss-sha256");
  if (!pkey) return TufFail(error, TUF_E_KEY, "a " + scheme + " key could not be made");
  // key is filled in steps, so after a failure it may hold a PEM without a matching public half.
  key.pem = PrivatePem(pkey.get());
  if (key.pem.empty() || !DescribePublic(pkey.get(), key.publicKey))
    return TufFail(error, TUF_E_KEY, "the new " + scheme + " key could not be written");
  return TUF_OK;
}

int TufPrivateKeyFromPem(const std::string& pem, TufPrivateKey& key, TufError& error) {
  Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  // An empty passphrase callback: an encrypted key is refused, never prompted for.
  Pkey pkey(bio ? PEM_read_bio_PrivateKey(
                      bio.get(), nullptr, [](char*, int, int, void*) { return 0; }, nullptr)
                : nullptr);
  if (!pkey) return TufFail(error, TUF_E_KEY, "the text is not an unencrypted PEM private key");
  // Also serves as the check of type and size; key.pem is set only after it has passed.
  if (!DescribePublic(pkey.get(), key.publicKey))
    return TufFail(error, TUF_E_KEY,
                   "the private key is not an ed25519, P-256 or RSA (2048 bits or more) key");
  key.pem = pem;
  return TUF_OK;
}

int TufSign(const TufPrivateKey& key, const std::string& data, std::string& signatureHex,
            TufError& error) {
  // The scheme comes from the public description and the key itself from the PEM, so the two must
  // belong together.
  Scheme scheme = SchemeOf(key.publicKey);
  Bio bio(BIO_new_mem_buf(key.pem.data(), static_cast<int>(key.pem.size())));
  Pkey pkey(bio ? PEM_read_bio_PrivateKey(
                      bio.get(), nullptr, [](char*, int, int, void*) { return 0; }, nullptr)
                : nullptr);
  if (scheme == kUnknown || !pkey)
    return TufFail(error, TUF_E_KEY,
                   "the private key of " + TufKeyId(key.publicKey) + " cannot be read");
  MdCtx context(EVP_MD_CTX_new());
  size_t size = 0;
  // The call with a null buffer only asks for the largest size the signature can have. The
  // one-shot EVP_DigestSign is used because Ed25519 cannot take its data in pieces.
  if (!context || !Begin(context.get(), pkey.get(), scheme, true) ||
      EVP_DigestSign(context.get(), nullptr, &size,
                     reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1)
    return TufFail(error, TUF_E_KEY, "signing with " + TufKeyId(key.publicKey) + " failed");
  std::vector<unsigned char> signature(size);
  if (EVP_DigestSign(context.get(), signature.data(), &size,
                     reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1)
    return TufFail(error, TUF_E_KEY, "signing with " + TufKeyId(key.publicKey) + " failed");
  // The second call has set size to the true length. An ECDSA signature is DER: two integers of at
  // most 33 bytes with 2 bytes of header each, and 2 bytes around them, so up to 72 and often
  // less. Taking the whole vector would append stray zero bytes.
  signatureHex = ToHex(signature.data(), size);
  return TUF_OK;
}

// An unknown scheme, an unusable key, bad hex and a wrong signature all give the same false,
// without a reason.
bool TufVerify(const TufKey& key, const std::string& signatureHex, const std::string& data) {
  Scheme scheme = SchemeOf(key);
  if (scheme == kUnknown) return false;
  Pkey pkey = PublicKey(key, scheme);
  std::vector<unsigned char> signature;
  // FromHex accepts empty text, so an empty signature is ruled out separately.
  if (!pkey || !FromHex(signatureHex, signature) || signature.empty()) return false;
  MdCtx context(EVP_MD_CTX_new());
  if (!context || !Begin(context.get(), pkey.get(), scheme, false)) return false;
  // Compared with 1 because OpenSSL may report errors as negative numbers, which a plain truth
  // test would take for a valid signature.
  return EVP_DigestVerify(context.get(), signature.data(), signature.size(),
                          reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
}
