// A TUF repository as vxrepo keeps it: below BASE, the metadata in
// ps/products/vx2/metadata (root.json and N.root.json for every root
// version; targets.json, snapshot.json and, with consistent snapshots,
// N.targets.json and N.snapshot.json; timestamp.json) and the target files
// below ps/products/vx2/fixes, named by their target path and, with
// consistent snapshots, also as HASH.NAME beside it (TUF 1.0 section 5.7.3).
// The expiry periods of the roles are kept in ps/products/vx2/vxrepo.conf.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/tuf/metadata.h"
#include "vxrepo/keyring.h"

#define REPOSITORY_METADATA "ps/products/vx2/metadata"
#define REPOSITORY_FIXES "ps/products/vx2/fixes"
#define REPOSITORY_PERIODS "ps/products/vx2/vxrepo.conf"

struct Repository {
  std::string base;
  long long now = 0;  // the time new metadata is signed at
  TufRoot root;
  TufTargets targets;
  TufSnapshot snapshot;
  TufTimestamp timestamp;
  std::map<std::string, long long> periods;  // role -> seconds until expiry
  // Roles whose documents hold fields vxrepo does not write (another tool
  // made them): re-signing one would drop those fields, so WriteRole refuses.
  std::map<std::string, std::string> unkept;  // role -> its file
};

std::string MetadataDir(const Repository& repository);
std::string FixesDir(const Repository& repository);

// Reads the repository's current metadata and periods (format checks only:
// vxrepo verify checks trust).  False with the cause.
bool LoadRepository(const std::string& base, Repository& repository, std::string& cause);
// Writes the expiry periods.
bool SavePeriods(const Repository& repository, std::string& cause);

// False with the cause when one of roles is in unkept.
bool CanRewrite(const Repository& repository, const std::vector<std::string>& roles,
                std::string& cause);

// Signs and writes the next version of a role with the keyring's keys of
// it (at least its threshold), expiring one period from now (refused for
// a role in unkept): root also
// with extraSigners (the keys of the root it replaces); targets updates
// the snapshot's entry, snapshot the timestamp's.  Only the role itself is
// written; Publish writes a role and every role above it.
bool WriteRole(Repository& repository, const Keyring& keyring, const std::string& role,
               std::string& cause, const std::vector<const TufPrivateKey*>& extraSigners = {});
// targets (when changed), then snapshot and timestamp.
bool Publish(Repository& repository, const Keyring& keyring, bool targetsChanged,
             std::string& cause);

// True when path is one the kit fetches (plain names joined by "/");
// false with the cause otherwise.
bool CheckTargetPath(const std::string& path, std::string& cause);

// Copies file to the target path below fixes/ (and its HASH.NAME copy) and
// lists it in the targets; false with the cause when the path fails
// CheckTargetPath or the file cannot be copied.
bool AddTargetFile(Repository& repository, const std::string& path, const std::string& file,
                   std::string& cause);
// Removes the target and its files (the path itself, or every target below
// path/); false when there is none.
bool RemoveTargets(Repository& repository, const std::string& path, std::string& cause);
