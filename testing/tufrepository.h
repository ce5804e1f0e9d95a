// TUF repositories for the tests, signed with the kit's own TUF library:
// one key per role (more on request), metadata under <dir>/metadata and
// target files under <dir>/targets, with consistent snapshots
// (VERSION.ROLE.json, HASH.NAME) or without.  Each Publish call writes one
// moment of the repository, so that a test can keep an older moment's files
// and serve them as an attacker would.
#pragma once

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/tuf/metadata.h"

namespace testing_support {

struct TufRepository {
  std::string dir;
  long long now = 0;  // the clock the metadata's expiry is set from
  TufRoot root;
  TufTimestamp timestamp;
  TufSnapshot snapshot;
  TufTargets targets;
  std::map<std::string, TufTargets> delegated;  // delegated roles by name
  // Signing keys: top-level roles and delegated roles by name.
  std::map<std::string, std::deque<TufPrivateKey>> keys;  // references stay valid
  // Only these sign a role's next document when set (a threshold not met, a
  // key not listed); cleared by each publish of that role.
  std::map<std::string, std::vector<const TufPrivateKey*>> signers;
};

// A repository in dir signed by one new ed25519 key per role, every role
// expiring a year after now, version 1 of everything published.
void TufRepositoryInit(TufRepository& repository, const std::string& dir, long long now,
                       bool consistent = true);

// A new key of scheme for role (top-level or delegated).
const TufPrivateKey& TufRepositoryNewKey(TufRepository& repository, const std::string& role,
                                         const char* scheme = "ed25519");

// Adds the target file path with content to role's targets (top-level
// "targets" or a delegated role) and writes the file(s) below targets/.
void TufRepositoryAddTarget(TufRepository& repository, const std::string& path,
                            const std::string& content, const std::string& role = "targets");

// Delegates from parent to a new role name with one new key, the given
// paths (or hash prefixes), terminating or not.
void TufRepositoryDelegate(TufRepository& repository, const std::string& parent,
                           const std::string& name, const std::vector<std::string>& paths,
                           bool terminating, bool hashPrefixes = false);

// Writes the next root version (version + 1), signed by the keys in
// signers["root"] or else by every key keys["root"] holds (old and new).
std::string TufRepositoryPublishRoot(TufRepository& repository);

// Publishes a new moment: every targets role, the snapshot and the
// timestamp get version + 1 and are written.
void TufRepositoryPublish(TufRepository& repository);

// Writes one role's current metadata (as it is, no version change).
// Targets roles update the snapshot's entry, the snapshot the timestamp's.
std::string TufRepositoryWrite(TufRepository& repository, const std::string& role);

// The metadata document written last for role (top-level or delegated).
std::string TufRepositoryFile(const TufRepository& repository, const std::string& name);

}  // namespace testing_support
