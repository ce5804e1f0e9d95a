// Why an update was refused, as words and as facts, so that the dialog's
// status line, vxfetch's line and the JSON records (vxfix's, vxauto's)
// name the same cause: which check refused it (kind), the TUF role it
// concerns, and the facts behind it (expiry, versions, threshold).
#pragma once

#include <string>

// Kinds of refusal, as the records spell them.
#define REFUSAL_EXPIRED "expired"      // a role's metadata expired (role, expires)
#define REFUSAL_ROLLBACK "rollback"    // a version older than the trusted one (version, trusted)
#define REFUSAL_VERSION "version"      // another version than the parent role names
#define REFUSAL_SIGNATURE "signature"  // valid signatures below the threshold (valid, threshold)
#define REFUSAL_TOO_LONG "too_long"    // a download longer than its length
#define REFUSAL_HASH "hash"            // hashes or length other than the listed ones
#define REFUSAL_FORMAT "format"        // not metadata (or a manifest) of the expected form
#define REFUSAL_NO_TARGET "no_target"  // no trusted targets metadata describes the file
#define REFUSAL_PRODUCT "product"      // the update is for another product or an older level

struct UpdateRefusal {
  std::string kind;        // one of the kinds above; empty when nothing was refused
  std::string role;        // the TUF role, or empty
  std::string detail;      // the cause in words, naming both sides where there are two
  std::string expires;     // when the role expired ("2026-12-25T14:00:00Z"), or empty
  long long version = -1;  // the version refused
  long long trusted = -1;  // the version trusted or expected
  int threshold = -1;      // signatures the role requires
  int valid = -1;          // valid signatures found
};

// The refusal of an update that does not fit its product; detail names
// both sides.
UpdateRefusal ProductRefusal(const std::string& detail);

// The refusal as one JSON object: kind, role (null when none), detail, and
// only those facts that are known; "null" when nothing was refused.
std::string RefusalJson(const UpdateRefusal& refusal);
