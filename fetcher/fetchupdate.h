// The windowless fetch of vxfetch: one update of the repository on
// UpdateRepositoryHost into a directory, verified as the Internet updates
// dialog verifies it, and the listing of the repository's versions and
// updates.  Each returns the program's exit status and writes its one line
// of cause on standard error when it fails.
#pragma once

#include <cstdio>

#include "platform/kit/updaterefusal.h"

// Exit statuses of vxfetch.
#define FETCH_OK 0
#define FETCH_FAILED 1        // the repository could not be reached or read
#define FETCH_USAGE 2         // the command line was refused
#define FETCH_NOT_VERIFIED 3  // the update arrived but did not verify: nothing is kept
#define FETCH_BAD_TARGET 4    // the target directory is not empty or cannot be made
#define FETCH_NOT_FITTING 5   // the update does not fit this product: nothing is kept
#define FETCH_LOCKED 6        // a lock is held (past --wait) or cannot be had: nothing is kept
#define FETCH_LOCAL_WRITE 7   // a local write failed (disk full, permission)

// Fetches the update directory update of version into directory, which
// must be empty or missing (the levels above it are then created).  The
// update is staged in a hidden directory beside it and put in place in one
// rename only once it verified: FETCH_OK only when every listed file
// arrived, the update verified and it fits the product of
// ProductDirectory (component, language, and a level no older unless
// allowOlder); on any failure, or when a signal ends the run
// (BeginEndSignals at start-up), directory is as it was and the staging
// directory is gone.  With verbose, one line per file kept on out.  When
// the update was refused (it failed a check, or does not fit), *refusal
// says why for a record; its kind is empty otherwise.
int FetchUpdate(const char* version, const char* update, const char* directory, bool verbose,
                bool allowOlder, FILE* out, UpdateRefusal* refusal = nullptr);

// Prints the versions ("VERSIONS.TXT": the version directory, a blank and
// the shown text) or, for a version, its updates ("README.TXT", whole
// lines), one per line, in file order.
int ListRepository(const char* version, FILE* out);

// True for a version or update directory name vxfetch accepts: one word
// without "/", "\", ":" or a control character, not "." or "..".
bool IsRepositoryName(const char* name);
