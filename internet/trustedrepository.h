// The update repository through The Update Framework: with a trust root
// (platform/kit/updatetrust.h) the list files and an update's files are
// TUF targets (paths below ps/products/vx2/fixes: "VERSIONS.TXT",
// "v4/README.TXT", "v4/vx401/B01.ZIP"), fetched only after a refresh of
// the repository's metadata (TUF 1.0 section 5) and each checked against
// its length and hashes as it arrives.  No directory listing is needed, and
// nothing the metadata does not vouch for is kept.
#pragma once

#include <string>
#include <vector>

#include "platform/kit/updaterefusal.h"

// Results of the calls below.
#define TRUSTED_OK 0
#define TRUSTED_UNREACHABLE 1  // the transfer failed: host unknown or down, refused, timed out
#define TRUSTED_REFUSED \
  2                        // metadata or a file failed a check: expired, rolled back,
                           // signatures below the threshold, too long, wrong hash
#define TRUSTED_LOCAL 3    // the trust state or a local file could not be read or written
#define TRUSTED_NO_ROOT 4  // UpdateTrustRoot names no file, or the host form has no repository
#define TRUSTED_MISSING 5  // the server lacks a file that the metadata names
// Another run updates the trust state (past the wait), or its lock cannot
// be had; the text names the holder or why.
#define TRUSTED_LOCKED 6

// Why a call below failed: its result, the cause in words and, for
// TRUSTED_REFUSED, the refusal's kind and facts.
struct TrustedCause {
  int result = TRUSTED_OK;
  std::string text;
  UpdateRefusal refusal;
};

// A run updates a repository's trust state only while it holds the state's
// lock (the file TRUST_STATE_LOCK in the state's directory), from reading
// the trusted metadata to writing the last of it, so that two runs never
// interleave their refreshes and leave the state older than one of them
// trusted.  A held lock is waited for as long as KitLockWait says.
#define TRUST_STATE_LOCK "refresh.lock"

// True when Internet updates must pass TUF: a trust root is set or
// installed.  False when the minisign rule applies instead.
bool TrustedUpdates();

// The verified content of the list file at target path ("VERSIONS.TXT",
// "v4/README.TXT"); on failure, cause says why.
int TrustedFetchListFile(const std::string& path, std::string& content, TrustedCause& cause);

// Fetches every file of the update at updatePath ("v4/vx401": the targets
// directly below it) into directory (which ends in the separator), each
// verified; names gets the file names.  A failure leaves what it fetched
// for the caller to discard; cause says why.
int TrustedFetchUpdate(const std::string& updatePath, const std::string& directory,
                       std::vector<std::string>& names, TrustedCause& cause);
