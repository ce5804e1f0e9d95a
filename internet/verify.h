// Verification of an update fetched into a directory of its own: the
// directory's manifest SHA256SUMS must carry a minisign signature
// (SHA256SUMS.minisig) by the key of the setting UpdatePublicKey, list every
// fetched file with its SHA-256 and list no file that was not fetched.  Only
// the setting AllowUnsignedUpdates lets an update without a signature pass.
#pragma once

#include <string>

#include "internet/fetch.h"
#include "platform/dos/os2def.h"
#include "platform/kit/updaterefusal.h"

// The verification files of an update directory (names matched without
// regard to case, as every file name of the kit).
#define UPDATE_MANIFEST "SHA256SUMS"
#define UPDATE_SIGNATURE "SHA256SUMS.minisig"

// The code that DownloadThread posts with UM_DOWNLOADDONE for an update that
// could not be verified, or that the working directory's entries refused;
// no FTP error code is negative but -1.
#define DOWNLOAD_NOT_VERIFIED (-2)

// Results of VerifyFetchedUpdate.
#define VERIFY_OK 0
#define VERIFY_UNSIGNED 1       // no signature, and unsigned updates are not allowed
#define VERIFY_BAD_SIGNATURE 2  // the signature does not verify with the trusted key
#define VERIFY_BAD_MANIFEST \
  3                         // no manifest beside the signature, or a line not in sha256sum's format
#define VERIFY_UNLISTED 4   // a fetched file that the manifest does not list
#define VERIFY_MISSING 5    // a listed file that was not fetched
#define VERIFY_MISMATCH 6   // a file whose SHA-256 is not the listed one
#define VERIFY_STOPPED 7    // the calling worker was stopped meanwhile
#define VERIFY_NOT_PLAIN 8  // a subdirectory: an update is plain files only
#define VERIFY_NO_KEY 9     // UpdatePublicKey is not set
#define VERIFY_BAD_KEY 10   // UpdatePublicKey is not a minisign public key
#define VERIFY_OTHER_KEY 11  // signed, but by another key than UpdatePublicKey

// Verifies the update fetched into directory (which ends in the
// separator).  Every entry in it goes on to the setup program: a
// subdirectory refuses the update, and every file, hidden ones included,
// must be listed.  VERIFY_OK: the update passed; a signed update then holds
// its listed files only, the manifest and signature having been removed.
// Any other result but VERIFY_STOPPED: every file of the directory, hidden
// ones included, has been deleted (subdirectories stay), so that nothing
// unverified is left to apply.  A stopped worker changes nothing.  With
// file, the file that VERIFY_UNLISTED, VERIFY_MISSING or VERIFY_MISMATCH
// is about is stored there.  With hashes (what FetchDirectory computed
// while writing the files), a listed file's hash is taken from there when
// it was computed under the file's text rule; other files are read.
int VerifyFetchedUpdate(const char* directory, std::string* file = nullptr,
                        const FetchedHashes* hashes = nullptr);

// The same checks on an update directory in place (directory ends in the
// separator), with publicKey and
// without unsigned updates, changing nothing: VERIFY_OK when it is signed,
// its manifest lists every file and each file has the listed SHA-256.
int CheckSignedUpdate(const char* directory, const char* publicKey);

// Why VerifyFetchedUpdate refused an update with result (file: the file it
// named), in the words and kind of the kit's refusals; no kind for
// VERIFY_OK and VERIFY_STOPPED, which refuse nothing.
UpdateRefusal VerifyRefusal(int result, const std::string& file);

// The setting AllowUnsignedUpdates: "yes", "true", "on" or "1", letter case
// ignored; anything else, and no value, is no.
bool UnsignedUpdatesAllowed();
