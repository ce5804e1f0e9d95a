// Why an update was refused, as words and as facts, so that the dialog's
// status line, vxfetch's line and the JSON records name the same cause:
// which check refused it (kind), the TUF role it concerns, and the facts
// behind it (expiry, versions, threshold) where the check gives them.
#pragma once

#include <string>

#include "platform/tuf/error.h"

// Kinds of refusal, as the records spell them.
#define REFUSAL_EXPIRED "expired"      // a role's metadata expired (role, expires)
#define REFUSAL_ROLLBACK "rollback"    // a version older than the trusted one (version, trusted)
#define REFUSAL_VERSION "version"      // another version than the parent role names
#define REFUSAL_SIGNATURE "signature"  // valid signatures below the threshold (valid, threshold)
#define REFUSAL_TOO_LONG "too_long"    // a download longer than its length
#define REFUSAL_HASH "hash"            // hashes or length other than the parent role gives
#define REFUSAL_FORMAT "format"        // not metadata of the expected form
#define REFUSAL_NO_TARGET "no_target"  // no trusted targets metadata describes the file
#define REFUSAL_PRODUCT "product"      // the verified update does not fit the product

struct UpdateRefusal {
  std::string kind;        // one of the kinds above; empty when nothing was refused
  std::string role;        // the TUF role, or empty
  std::string detail;      // the cause in words, naming both sides where there are two
  long long expires = -1;  // Unix seconds, for REFUSAL_EXPIRED
  long long version = -1;  // the version refused
  long long trusted = -1;  // the version trusted or expected
  int threshold = -1;      // for REFUSAL_SIGNATURE
  int valid = -1;          // for REFUSAL_SIGNATURE
};

// The refusal that a failed TUF check gives; empty kind for a failure that
// refuses nothing (the transfer failed, a file is missing, a local fault).
UpdateRefusal RefusalOfTufError(const TufError& error);

// The refusal of a verified update that does not fit its product.
UpdateRefusal ProductRefusal(const std::string& cause);

// The refusal as one JSON object: kind, role (null when none), detail,
// and only those facts that are known ("expires" in the metadata's
// date-time form).
std::string RefusalJson(const UpdateRefusal& refusal);
