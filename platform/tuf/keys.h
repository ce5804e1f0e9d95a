// TUF keys: the three key types of TUF 1.0 (ed25519 with a hex public key,
// ecdsa-sha2-nistp256 and rsassa-pss-sha256 with PEM public keys, as
// securesystemslib writes them), key ids, signatures made and checked by
// OpenSSL's libcrypto, and new key pairs.  Private keys are PKCS#8 PEM text.
// RSA keys of scheme rsa-pkcs1v15-sha256, which python-tuf's tools make by
// default, are verified too, so that their repositories can be read.
#pragma once

#include <string>

#include "platform/tuf/error.h"

// A public key as metadata gives it: {"keytype", "scheme", "keyval": {"public"}}.
struct TufKey {
  std::string keytype;  // "ed25519", "ecdsa" (or "ecdsa-sha2-nistp256"), "rsa"
  std::string scheme;   // "ed25519", "ecdsa-sha2-nistp256", "rsassa-pss-sha256",
                        // "rsa-pkcs1v15-sha256"
  std::string publicValue;
};

// A key pair: the public half as metadata lists it, the private half as
// unencrypted PKCS#8 PEM (keep it in a file of mode 0600, offline).
struct TufPrivateKey {
  TufKey publicKey;
  std::string pem;
};

// The key id: SHA-256 in hex of the canonical form of the key object.
std::string TufKeyId(const TufKey& key);

// A new key pair of scheme "ed25519", "ecdsa-sha2-nistp256" or
// "rsassa-pss-sha256" (3072 bits).  TUF_E_KEY for any other scheme.
int TufKeyGenerate(const std::string& scheme, TufPrivateKey& key, TufError& error);

// The key pair of a PKCS#8 (or traditional) PEM private key; the scheme
// follows from the key (rsassa-pss-sha256 for RSA, ecdsa-sha2-nistp256 for
// a P-256 key).  TUF_E_KEY when the text is no such key.
int TufPrivateKeyFromPem(const std::string& pem, TufPrivateKey& key, TufError& error);

// The signature of data in hex, as a TUF "sig" field holds it.
int TufSign(const TufPrivateKey& key, const std::string& data, std::string& signatureHex,
            TufError& error);

// True only when signatureHex is a valid signature of data by key under the
// key's scheme.  A key of an unknown type or scheme, an RSA key below 2048
// bits and a malformed signature never verify.
bool TufVerify(const TufKey& key, const std::string& signatureHex, const std::string& data);
