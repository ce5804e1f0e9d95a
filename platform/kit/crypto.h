// Checks of downloaded files: the SHA-256 of a file or of data as it
// arrives (optionally with every CR LF read as LF, so that a text transfer
// does not change the result) and the verification of a detached minisign
// signature (Ed25519) with a public key.  Files are read in pieces.
#pragma once

#include <cstddef>

// Room of a SHA-256 in lower-case hex with its terminator.
#define SHA256_HEX_SIZE 65

// Results of FileSha256 and VerifyMinisign.
#define CRYPTO_OK 0
#define CRYPTO_NO_FILE 1        // the file (or the signature file) cannot be read
#define CRYPTO_BAD_KEY 2        // the public key is not a minisign Ed25519 key
#define CRYPTO_BAD_SIGNATURE 3  // the signature file is not in minisign's format
#define CRYPTO_OTHER_KEY 4      // signed by a key with another key id
#define CRYPTO_NOT_VERIFIED 5   // the signature or its trusted comment does not verify
#define CRYPTO_UNAVAILABLE 6    // the cryptographic library cannot start

// The SHA-256 of the file's content in lower-case hex.  With textRule every
// CR that is directly followed by LF is left out (CR LF counts as LF; a lone
// CR counts as itself).
int FileSha256(const char* path, bool textRule, char hex[SHA256_HEX_SIZE]);

// The same SHA-256 over data given piece by piece: the pieces' bytes in
// order give exactly FileSha256 of a file that holds them.  Sha256End and
// Sha256Discard release what Sha256Begin took; a stream that failed to
// begin takes pieces and ends with false.
struct Sha256Stream {
  void* context = nullptr;  // the hash library's state
  bool textRule = false;
  bool pendingCr = false;  // a CR ended the last piece; the next byte decides
};
bool Sha256Begin(Sha256Stream& stream, bool textRule);
void Sha256Add(Sha256Stream& stream, const void* data, std::size_t size);
bool Sha256End(Sha256Stream& stream, char hex[SHA256_HEX_SIZE]);
void Sha256Discard(Sha256Stream& stream);

// Verifies the minisign signature file signatureFile of file with the
// public key publicKey: the base64 text of "Ed", the 8-byte key id and the
// 32-byte Ed25519 key (the second line of a minisign .pub file; blanks
// around it are ignored).  Both signature forms are accepted: "Ed" signs
// the file itself, "ED" the BLAKE2b-512 hash of it.  CRYPTO_OK only when
// the key ids match, the signature verifies over the file and the global
// signature verifies over the signature and the trusted comment.  A legacy
// signature over a file larger than 16 MiB is not verified.
int VerifyMinisign(const char* publicKey, const char* file, const char* signatureFile);
