// The four top-level roles of TUF 1.0 (section 4) and delegated targets
// roles as plain structs; reading a metadata document into them with every
// format rule checked, writing and signing one, and counting the valid
// signatures of a role.  Reading checks form, never trust: the client
// (updater.h) decides what to trust.  Fields these structs do not hold are
// kept for signatures (they are signed over as read) but not written back.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/tuf/error.h"
#include "platform/tuf/hash.h"
#include "platform/tuf/keys.h"

// Key ids and threshold of a role.
struct TufRoleKeys {
  std::vector<std::string> keyids;
  int threshold = 1;
};

// What a snapshot or timestamp says of a metadata file ("meta" entries).
struct TufMetaFile {
  long long version = 1;
  long long length = -1;  // -1: not given
  TufHashes hashes;       // may be empty
};

// What targets metadata says of a target file.
struct TufTargetFile {
  long long length = 0;
  TufHashes hashes;    // at least one
  std::string custom;  // the "custom" object in canonical JSON, or ""
};

// A delegation of a targets role: to the targets of paths (shell patterns
// whose wildcards never match "/") or of path hash prefixes.
struct TufDelegatedRole {
  std::string name;
  TufRoleKeys keys;
  bool terminating = false;
  bool hasPaths = false;  // paths given (else pathHashPrefixes, if hasHashPrefixes)
  std::vector<std::string> paths;
  bool hasHashPrefixes = false;
  std::vector<std::string> pathHashPrefixes;
};

// Hash-bin delegations in their succinct form (TAP 15): 2^bitLength roles
// named namePrefix-XX, each for the targets whose SHA-256 starts with XX.
struct TufSuccinctRoles {
  TufRoleKeys keys;
  int bitLength = 0;  // 0: none
  std::string namePrefix;
};

struct TufRoot {
  long long version = 1;
  long long expires = 0;  // Unix seconds
  std::string specVersion = "1.0.31";
  bool consistentSnapshot = true;
  std::map<std::string, TufKey> keys;        // key id -> key
  std::map<std::string, TufRoleKeys> roles;  // "root", "timestamp", "snapshot", "targets"
};

struct TufTimestamp {
  long long version = 1;
  long long expires = 0;
  std::string specVersion = "1.0.31";
  TufMetaFile snapshot;  // meta["snapshot.json"]
};

struct TufSnapshot {
  long long version = 1;
  long long expires = 0;
  std::string specVersion = "1.0.31";
  std::map<std::string, TufMetaFile> meta;  // "targets.json", "ROLE.json"
};

struct TufTargets {
  long long version = 1;
  long long expires = 0;
  std::string specVersion = "1.0.31";
  std::map<std::string, TufTargetFile> targets;  // target path -> file
  bool hasDelegations = false;
  std::map<std::string, TufKey> delegationKeys;  // key id -> key
  std::vector<TufDelegatedRole> delegations;     // in order of priority
  TufSuccinctRoles succinctRoles;                // instead of delegations
};

struct TufSignature {
  std::string keyid;
  std::string sig;  // hex
};

// A document as read: its "signed" object in canonical form (what the
// signatures sign) and its signatures.
struct TufEnvelope {
  std::string type;  // "_type" of signed
  std::string signedCanonical;
  std::vector<TufSignature> signatures;
};

// Read a document of that role.  role names the role in error messages
// (a delegated role's name for TufReadTargets).  TUF_E_FORMAT with the
// field at fault when the document is not such metadata: wrong "_type",
// a spec_version of another major version, two signatures of one key id,
// a version below 1.
int TufReadRoot(const std::string& document, TufRoot& root, TufEnvelope* envelope, TufError& error);
int TufReadTimestamp(const std::string& document, TufTimestamp& timestamp, TufEnvelope* envelope,
                     TufError& error);
int TufReadSnapshot(const std::string& document, TufSnapshot& snapshot, TufEnvelope* envelope,
                    TufError& error);
int TufReadTargets(const std::string& document, const std::string& role, TufTargets& targets,
                   TufEnvelope* envelope, TufError& error);

// The document of the role, signed by each of signers, as JSON text.
int TufWriteRoot(const TufRoot& root, const std::vector<const TufPrivateKey*>& signers,
                 std::string& document, TufError& error);
int TufWriteTimestamp(const TufTimestamp& timestamp,
                      const std::vector<const TufPrivateKey*>& signers, std::string& document,
                      TufError& error);
int TufWriteSnapshot(const TufSnapshot& snapshot, const std::vector<const TufPrivateKey*>& signers,
                     std::string& document, TufError& error);
int TufWriteTargets(const TufTargets& targets, const std::vector<const TufPrivateKey*>& signers,
                    std::string& document, TufError& error);

// TUF_OK when at least role.threshold distinct keys of role, found in
// keys, signed envelope validly; else TUF_E_SIGNATURE naming roleName, the
// threshold and the valid signatures found.
int TufCheckSignatures(const TufEnvelope& envelope, const std::map<std::string, TufKey>& keys,
                       const TufRoleKeys& role, const std::string& roleName, TufError& error);

// Unix seconds of a TUF date-time "YYYY-MM-DDTHH:MM:SSZ"; false for any other text.
bool TufParseTime(const std::string& text, long long& unixSeconds);
