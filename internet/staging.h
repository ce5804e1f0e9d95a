// The staging of one download: the update is fetched into a fresh hidden
// directory beside the working directory, checked there, and only then
// moved into the working directory, which then holds exactly the update's
// files, or is left as it was.  Nothing of a staging directory is ever
// inside the working directory, so that none of it can be applied.
#pragma once

#include <string>
#include <vector>

#include "platform/kit/unfinishedfetch.h"

// Staging directories are named STAGING_PREFIX, the process id, "-" and six
// characters; the fetch writes into STAGING_NEW below it.
#define STAGING_PREFIX FETCH_STAGING_PREFIX
#define STAGING_NEW "new/"

// Results of ApplyStaging.
#define STAGING_APPLIED 0
#define STAGING_REFUSED 1  // the working directory holds an entry the fetch did not bring
#define STAGING_FAILED 2   // a file could not be moved; every move was undone
#define STAGING_STOPPED 3  // the calling worker was stopped; every move was undone

struct Staging {
  std::string root;   // the staging directory, beside the working directory
  std::string files;  // root + "/" + STAGING_NEW: where the update is fetched
  // The fetched files' data are durable already (a TUF fetch syncs its
  // own).  Otherwise (FetchDirectory leaves the syncs to the caller) they
  // are made durable before any of them takes a name outside the staging.
  bool filesSynced = false;
};

// Creates the staging directory of a download into workingDirectory (a
// path that may end in the separator) in the directory that holds it, and
// removes the staging directories there that processes now gone left
// behind.  False when it cannot be created.
bool CreateStaging(const char* workingDirectory, Staging& staging);
// The same in the directory parent itself (empty: the current directory).
bool CreateStagingIn(const std::string& parent, Staging& staging);

// The names of the entries in the staging's files, hidden ones included.
std::vector<std::string> StagedNames(const Staging& staging);

// Moves the staged files into workingDirectory.  fetched: the names that
// the fetch brought (manifest and signature included); replaceable: names
// that the kit itself put there before (its last download).  Every entry
// that the working directory holds already must be a file whose name,
// without regard to case, is one of either: it is replaced, or removed
// when the update does not have it.  A subdirectory or any other name
// refuses the whole update and nothing is moved.
int ApplyStaging(const Staging& staging, const char* workingDirectory,
                 const std::vector<std::string>& fetched,
                 const std::vector<std::string>& replaceable = {});

// Puts the staged files in place as directory, which must be missing or an
// empty directory (its permissions are kept), in one rename: directory is
// then either as it was or holds the whole update, the staged files and
// the entry synced.  0, or an errno value (ENOTEMPTY: directory is no
// longer empty) with directory as it was.
int PutStagingInPlace(Staging& staging, const char* directory);

// Removes the staging directory with everything in it, links never
// followed.  Safe to call twice.
void RemoveStaging(Staging& staging);
