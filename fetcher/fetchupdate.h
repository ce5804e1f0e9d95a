// The windowless fetch of vxfetch: one update of the repository on
// UpdateRepositoryHost into a directory, verified as the Internet updates
// dialog verifies it, and the listing of the repository's versions and
// updates.  Each returns the program's exit status and writes its one line
// of cause on standard error when it fails.
#pragma once

#include <cstdio>

#include "internet/fetchstatus.h"
#include "platform/kit/updaterefusal.h"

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
