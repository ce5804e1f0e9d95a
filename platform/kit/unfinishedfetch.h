// What an interrupted download leaves in or beside a directory: hidden
// staging directories of a fetch, download temporaries of the kit's atomic
// file, and the ".part" files of earlier kits.  A package directory holding
// any of them is not a finished download and must not be applied.
#pragma once

#include <string>

// Staging directories of a fetch are named FETCH_STAGING_PREFIX, the
// process id, "-" and six characters (platform/kit/ownedentry.h).
#define FETCH_STAGING_PREFIX ".vxkit-fetch-"

// True when directory holds a hidden entry left by an unfinished download:
// a staging directory, a temporary of the atomic file, or a name holding
// ".part"; *name is then the first such entry in byte order.
bool FindUnfinishedFetch(const std::string& directory, std::string* name);
