// The one error record of the TUF client library: an integer code that a
// program maps to its own words, the facts behind it (role, versions, expiry,
// threshold) and a sentence that names them all.  Every call of the library
// returns TUF_OK or one of the codes below and fills a TufError on failure.
#pragma once

#include <string>

#define TUF_OK 0
#define TUF_E_FORMAT 1      // not metadata of the expected form (JSON, field, type, key)
#define TUF_E_SIGNATURE 2   // fewer valid signatures than the role's threshold
#define TUF_E_EXPIRED 3     // the metadata expired before the update began
#define TUF_E_ROLLBACK 4    // a version lower than the one already trusted
#define TUF_E_VERSION 5     // a version other than the one the parent role names
#define TUF_E_HASH 6        // hashes or length differ from what the parent role gives
#define TUF_E_TOO_LONG 7    // the download is longer than its length (or the maximum)
#define TUF_E_DOWNLOAD 8    // the transfer failed (connection, timeout, TLS, server status)
#define TUF_E_NOT_FOUND 9   // the server has no such file
#define TUF_E_NO_TARGET 10  // no trusted targets metadata describes the target
#define TUF_E_STATE 11      // the trust state cannot be used or written
#define TUF_E_KEY 12        // a key cannot be made, read or used to sign
#define TUF_E_WRITE 13      // a verified target could not be written where it was asked for

struct TufError {
  int code = TUF_OK;
  std::string role;        // "root", "timestamp", "snapshot", "targets", a delegated role, or ""
  long long version = -1;  // the version refused
  long long trusted = -1;  // the version trusted (rollback) or expected (version)
  long long expires = -1;  // when the role expired, Unix seconds (TUF_E_EXPIRED)
  int threshold = -1;      // the threshold not met (TUF_E_SIGNATURE)
  int valid = -1;          // valid signatures found (TUF_E_SIGNATURE)
  std::string target;      // the target path, for errors about a target
  std::string message;     // one sentence in English, without a final period
};

// Sets code and message (and clears the facts of an earlier error); returns code,
// so that a caller can write `return TufFail(error, TUF_E_FORMAT, "...")`.
int TufFail(TufError& error, int code, const std::string& message);

// The date-time form of TUF metadata, "2026-12-25T14:00:00Z", of Unix seconds.
std::string TufTimeText(long long unixSeconds);
