#include "platform/tuf/updater.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>
#include <set>

#include "platform/kit/atomicfile.h"
#include "platform/tuf/hash.h"
#include "platform/tuf/truststate.h"

struct TufTrusted {
  TufState state;
  // The metadata written since the state was last synced, one directory
  // sync for all of it.  A power loss before the sync leaves each file its
  // old or its new version, whole, in any mix; every mix is safe, as each
  // file read back is checked again against the root trusted by then and
  // serves only as the lower bound of the versions that follow it, and a
  // targets role newer than its snapshot is not the version the snapshot
  // names and is fetched again.
  AtomicBatch written;
  long long start = 0;  // the fixed update start time
  TufRoot root;
  // The configured initial root while it is trusted for this refresh only:
  // written into the state once it verified the repository.
  std::string unverifiedRoot;
  TufTimestamp timestamp;
  TufSnapshot snapshot;
  TufTargets targets;
  // Delegated roles loaded by searches, by delegating role and name: a role
  // delegated twice is trusted only with the keys of the delegation used.
  std::map<std::pair<std::string, std::string>, TufTargets> delegated;
};

TufClient::TufClient() = default;
TufClient::~TufClient() = default;

namespace {

const long long kLocalMaximum = 64LL * 1024 * 1024;  // a trusted file read back

std::string Url(const std::string& base, const std::string& name) {
  std::string url = base;
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url + "/" + name;
}

std::string What(const std::string& role, long long version) {
  std::string text = "the " + role + " metadata";
  if (version > 0) text += " version " + std::to_string(version);
  return text;
}

// Adds role and version to an error that a lower layer filled.
int About(TufError& error, const std::string& role, long long version) {
  if (error.role.empty()) error.role = role;
  if (error.version < 0) error.version = version;
  return error.code;
}

int Expired(TufError& error, const std::string& role, long long version, long long expires) {
  TufFail(error, TUF_E_EXPIRED, What(role, version) + " expired at " + TufTimeText(expires));
  error.role = role;
  error.version = version;
  error.expires = expires;
  return TUF_E_EXPIRED;
}

int Rollback(TufError& error, const std::string& role, long long version, long long trusted,
             const std::string& detail = std::string()) {
  TufFail(error, TUF_E_ROLLBACK,
          What(role, version) + " is older than the trusted version " + std::to_string(trusted) +
              detail);
  error.role = role;
  error.version = version;
  error.trusted = trusted;
  return TUF_E_ROLLBACK;
}

int WrongVersion(TufError& error, const std::string& role, long long version, long long expected,
                 const std::string& parent) {
  TufFail(error, TUF_E_VERSION,
          "the " + role + " metadata is version " + std::to_string(version) + " where " + parent +
              " names version " + std::to_string(expected));
  error.role = role;
  error.version = version;
  error.trusted = expected;
  return TUF_E_VERSION;
}

int Signatures(const TufEnvelope& envelope, const std::map<std::string, TufKey>& keys,
               const TufRoleKeys& role, const std::string& name, long long version,
               const std::string& whose, TufError& error) {
  if (TufCheckSignatures(envelope, keys, role, name, error) == TUF_OK) return TUF_OK;
  error.version = version;
  error.message = What(name, version) + " has " + std::to_string(error.valid) + " valid signature" +
                  (error.valid == 1 ? "" : "s") + " of the " + std::to_string(error.threshold) +
                  " " + whose + " requires";
  return TUF_E_SIGNATURE;
}

// Length and hashes of data against what the parent role gives of it.
int CheckFile(const std::string& data, const TufMetaFile& meta, const std::string& role,
              const std::string& parent, TufError& error) {
  if (meta.length >= 0 && static_cast<long long>(data.size()) != meta.length) {
    TufFail(error, TUF_E_HASH,
            What(role, meta.version) + " is " + std::to_string(data.size()) + " bytes where " +
                parent + " gives " + std::to_string(meta.length));
    error.role = role;
    error.version = meta.version;
    return TUF_E_HASH;
  }
  if (meta.hashes.empty()) return TUF_OK;
  TufDigests digests(meta.hashes);
  TufDigestsAdd(digests, data.data(), data.size());
  TufHashes actual = TufDigestsFinish(digests);
  std::string differing;
  if (TufHashesMatch(meta.hashes, actual, differing)) return TUF_OK;
  TufFail(error, TUF_E_HASH,
          differing.empty()
              ? What(role, meta.version) + " has no hash of a kind this client computes"
              : What(role, meta.version) + " does not match the " + differing + " hash " + parent +
                    " gives");
  error.role = role;
  error.version = meta.version;
  return TUF_E_HASH;
}

std::set<std::string> KeySet(const TufRoot& root, const char* role) {
  auto it = root.roles.find(role);
  if (it == root.roles.end()) return {};
  return std::set<std::string>(it->second.keyids.begin(), it->second.keyids.end());
}

// Local trusted root: it must still verify by its own keys.
int LoadRoot(TufTrusted& trusted, const TufConfig& config, TufError& error) {
  std::string data;
  bool exists = false;
  if (int code = TufStateRead(trusted.state, "root.json", kLocalMaximum, data, exists, error))
    return code;
  if (!exists && config.initialRoot.empty())
    return TufFail(error, TUF_E_STATE,
                   "the trust state " + config.stateDir + " holds no root.json");
  if (!exists) data = config.initialRoot;
  TufEnvelope envelope;
  if (TufReadRoot(data, trusted.root, &envelope, error) != TUF_OK ||
      TufCheckSignatures(envelope, trusted.root.keys, trusted.root.roles["root"], "root", error) !=
          TUF_OK) {
    std::string cause = error.message;
    TufFail(error, TUF_E_STATE,
            (exists ? "the trusted root.json in " + config.stateDir
                    : "the trust root " + config.initialRootName) +
                " cannot be used: " + cause);
    error.role = "root";
    return TUF_E_STATE;
  }
  if (!exists) trusted.unverifiedRoot = std::move(data);
  return TUF_OK;
}

// Writes the initial root into the state once the repository has verified
// with it; before the metadata it verified, so that no state ever holds
// metadata trusted through a root it does not hold.
int KeepVerifiedRoot(TufTrusted& trusted, TufError& error) {
  if (trusted.unverifiedRoot.empty()) return TUF_OK;
  if (int fault = TufStateWriteBatched(trusted.state, "root.json", trusted.unverifiedRoot,
                                       trusted.written, error))
    return fault;
  trusted.unverifiedRoot.clear();
  return TUF_OK;
}

// TUF 1.0 section 5.3.
int UpdateRoot(TufTrusted& trusted, const TufConfig& config, TufError& error) {
  for (int step = 0; step < config.maxRootRotations; step++) {
    long long next = trusted.root.version + 1;
    std::string data;
    int code =
        TufFetch(config.transport, Url(config.metadataUrl, std::to_string(next) + ".root.json"),
                 config.maxRootLength, data, error);
    if (code == TUF_E_NOT_FOUND) break;  // the newest root reached
    if (code) return About(error, "root", next);
    TufRoot root;
    TufEnvelope envelope;
    if (TufReadRoot(data, root, &envelope, error)) return About(error, "root", next);
    if (Signatures(envelope, trusted.root.keys, trusted.root.roles["root"], "root", root.version,
                   "the keys of the trusted root version " + std::to_string(trusted.root.version),
                   error))
      return TUF_E_SIGNATURE;
    if (Signatures(envelope, root.keys, root.roles["root"], "root", root.version,
                   "its own threshold", error))
      return TUF_E_SIGNATURE;
    if (root.version < trusted.root.version)
      return Rollback(error, "root", root.version, trusted.root.version);
    // TUF 1.0 section 5.3.5: N.root.json is version N exactly; the trusted
    // version served again under the next name is no "nothing newer".
    if (root.version != next)
      return WrongVersion(error, "root", root.version, next,
                          "its file name " + std::to_string(next) + ".root.json");
    // A rotated timestamp or snapshot key: the local timestamp and snapshot
    // go before the new root is trusted, so that versions an attacker pushed
    // ahead with the old keys never block the new ones (fast-forward
    // recovery), also after an interruption between the two steps: the
    // removals are made durable before the new root's rename, so that a
    // power loss never leaves the new root beside the old timestamp.
    if (KeySet(root, "timestamp") != KeySet(trusted.root, "timestamp") ||
        KeySet(root, "snapshot") != KeySet(trusted.root, "snapshot")) {
      if (int fault = TufStateRemove(trusted.state, "timestamp.json", error)) return fault;
      if (int fault = TufStateRemove(trusted.state, "snapshot.json", error)) return fault;
      if (int fault = TufStateSync(trusted.state, trusted.written, error)) return fault;
    }
    if (int fault = TufStateWriteBatched(trusted.state, "root.json", data, trusted.written, error))
      return fault;
    trusted.root = std::move(root);
    trusted.unverifiedRoot.clear();  // replaced by a root verified through it
  }
  if (trusted.root.expires <= trusted.start)
    return Expired(error, "root", trusted.root.version, trusted.root.expires);
  return TUF_OK;
}

// A trusted local copy of a role, if it is there and still verifies with
// the keys trusted now; otherwise none (an unusable file is as good as
// none: the repository's copy replaces it).
template <typename Role, typename Reader>
bool LoadLocal(TufTrusted& trusted, const std::string& file, Reader read,
               const std::map<std::string, TufKey>& keys, const TufRoleKeys& roleKeys,
               const std::string& name, Role& role, TufError& error) {
  std::string data;
  bool exists = false;
  TufError ignored;
  if (TufStateRead(trusted.state, file, kLocalMaximum, data, exists, error) != TUF_OK) return false;
  TufEnvelope envelope;
  if (!exists || read(data, role, &envelope, ignored) != TUF_OK) return false;
  return TufCheckSignatures(envelope, keys, roleKeys, name, ignored) == TUF_OK;
}

// TUF 1.0 section 5.4.
int UpdateTimestamp(TufTrusted& trusted, const TufConfig& config, TufError& error) {
  TufTimestamp local;
  TufError fault;
  bool haveLocal = LoadLocal(trusted, "timestamp.json", TufReadTimestamp, trusted.root.keys,
                             trusted.root.roles["timestamp"], "timestamp", local, fault);
  if (fault.code) return (error = fault, fault.code);
  std::string data;
  if (TufFetch(config.transport, Url(config.metadataUrl, "timestamp.json"),
               config.maxTimestampLength, data, error))
    return About(error, "timestamp", -1);
  TufTimestamp timestamp;
  TufEnvelope envelope;
  if (TufReadTimestamp(data, timestamp, &envelope, error)) return error.code;
  if (Signatures(envelope, trusted.root.keys, trusted.root.roles["timestamp"], "timestamp",
                 timestamp.version, "the trusted root", error))
    return TUF_E_SIGNATURE;
  bool keepLocal = false;
  if (haveLocal) {
    if (timestamp.version < local.version)
      return Rollback(error, "timestamp", timestamp.version, local.version);
    keepLocal = timestamp.version == local.version;  // nothing new
    if (!keepLocal && timestamp.snapshot.version < local.snapshot.version)
      return Rollback(
          error, "snapshot", timestamp.snapshot.version, local.snapshot.version,
          " (named by the timestamp metadata version " + std::to_string(timestamp.version) + ")");
  }
  const TufTimestamp& chosen = keepLocal ? local : timestamp;
  if (chosen.expires <= trusted.start)
    return Expired(error, "timestamp", chosen.version, chosen.expires);
  if (int code = KeepVerifiedRoot(trusted, error)) return code;
  if (!keepLocal)
    if (int code =
            TufStateWriteBatched(trusted.state, "timestamp.json", data, trusted.written, error))
      return code;
  trusted.timestamp = chosen;
  return TUF_OK;
}

// TUF 1.0 section 5.5.
int UpdateSnapshot(TufTrusted& trusted, const TufConfig& config, TufError& error) {
  const TufMetaFile& meta = trusted.timestamp.snapshot;
  TufSnapshot local;
  TufError fault;
  bool haveLocal = LoadLocal(trusted, "snapshot.json", TufReadSnapshot, trusted.root.keys,
                             trusted.root.roles["snapshot"], "snapshot", local, fault);
  if (fault.code) return (error = fault, fault.code);
  if (haveLocal && local.version == meta.version && local.expires > trusted.start) {
    trusted.snapshot = local;  // the one the timestamp names, already trusted
    return TUF_OK;
  }
  std::string name = trusted.root.consistentSnapshot
                         ? std::to_string(meta.version) + ".snapshot.json"
                         : std::string("snapshot.json");
  std::string data;
  if (TufFetch(config.transport, Url(config.metadataUrl, name),
               meta.length >= 0 ? meta.length : config.maxSnapshotLength, data, error))
    return About(error, "snapshot", meta.version);
  if (int code = CheckFile(data, meta, "snapshot", "the timestamp metadata", error)) return code;
  TufSnapshot snapshot;
  TufEnvelope envelope;
  if (TufReadSnapshot(data, snapshot, &envelope, error)) return error.code;
  if (Signatures(envelope, trusted.root.keys, trusted.root.roles["snapshot"], "snapshot",
                 snapshot.version, "the trusted root", error))
    return TUF_E_SIGNATURE;
  if (snapshot.version != meta.version)
    return WrongVersion(error, "snapshot", snapshot.version, meta.version,
                        "the timestamp metadata");
  if (haveLocal) {
    for (const auto& [file, old] : local.meta) {
      std::string role = file.size() > 5 ? file.substr(0, file.size() - 5) : file;
      auto now = snapshot.meta.find(file);
      if (now == snapshot.meta.end()) {
        TufFail(error, TUF_E_ROLLBACK,
                What("snapshot", snapshot.version) + " no longer lists " + file +
                    ", which the trusted snapshot version " + std::to_string(local.version) +
                    " lists");
        error.role = "snapshot";
        error.version = snapshot.version;
        error.trusted = local.version;
        return TUF_E_ROLLBACK;
      }
      if (now->second.version < old.version)
        return Rollback(
            error, role, now->second.version, old.version,
            " (named by the snapshot metadata version " + std::to_string(snapshot.version) + ")");
    }
  }
  if (snapshot.expires <= trusted.start)
    return Expired(error, "snapshot", snapshot.version, snapshot.expires);
  if (int code = TufStateWriteBatched(trusted.state, "snapshot.json", data, trusted.written, error))
    return code;
  trusted.snapshot = std::move(snapshot);
  return TUF_OK;
}

// A targets role (top-level or delegated) as the snapshot names it, TUF 1.0
// section 5.6: the trusted local copy when it is that version and still
// valid, else the repository's, checked and persisted.
int LoadTargetsRole(TufTrusted& trusted, const TufConfig& config, const std::string& role,
                    const std::map<std::string, TufKey>& keys, const TufRoleKeys& roleKeys,
                    const std::string& delegator, TufTargets& targets, TufError& error) {
  std::string encoded = TufPercentEncode(role, false);
  auto entry = trusted.snapshot.meta.find(role + ".json");
  if (entry == trusted.snapshot.meta.end()) {
    TufFail(error, TUF_E_FORMAT,
            What("snapshot", trusted.snapshot.version) + " does not list " + role + ".json");
    error.role = role;
    return TUF_E_FORMAT;
  }
  const TufMetaFile& meta = entry->second;
  auto reader = [&role](const std::string& data, TufTargets& out, TufEnvelope* envelope,
                        TufError& e) { return TufReadTargets(data, role, out, envelope, e); };
  TufTargets local;
  TufError fault;
  bool haveLocal =
      LoadLocal(trusted, encoded + ".json", reader, keys, roleKeys, role, local, fault);
  if (fault.code) return (error = fault, fault.code);
  if (haveLocal && local.version == meta.version && local.expires > trusted.start) {
    targets = std::move(local);
    return TUF_OK;
  }
  std::string name = trusted.root.consistentSnapshot
                         ? std::to_string(meta.version) + "." + encoded + ".json"
                         : encoded + ".json";
  std::string data;
  if (TufFetch(config.transport, Url(config.metadataUrl, name),
               meta.length >= 0 ? meta.length : config.maxTargetsLength, data, error))
    return About(error, role, meta.version);
  if (int code = CheckFile(data, meta, role, "the snapshot metadata", error)) return code;
  TufTargets fresh;
  TufEnvelope envelope;
  if (TufReadTargets(data, role, fresh, &envelope, error)) return error.code;
  if (Signatures(envelope, keys, roleKeys, role, fresh.version, delegator, error))
    return TUF_E_SIGNATURE;
  if (fresh.version != meta.version)
    return WrongVersion(error, role, fresh.version, meta.version, "the snapshot metadata");
  if (fresh.expires <= trusted.start) return Expired(error, role, fresh.version, fresh.expires);
  if (int code =
          TufStateWriteBatched(trusted.state, encoded + ".json", data, trusted.written, error))
    return code;
  targets = std::move(fresh);
  return TUF_OK;
}

// Ends a step that may have written metadata (code its result): what it
// wrote is made durable, also after a failure, so that the state is what
// the last good check left.  code, else the sync's result.
int SyncWritten(TufTrusted& trusted, int code, TufError& error) {
  if (trusted.written.directories.empty() && trusted.written.error == 0) return code;
  TufError fault;
  int synced = TufStateSync(trusted.state, trusted.written, fault);
  if (code != TUF_OK) return code;
  if (synced != TUF_OK) error = fault;
  return synced;
}

bool NeedRefresh(TufClient& client, TufError& error) {
  if (client.trusted) return false;
  TufFail(error, TUF_E_STATE, "the trusted metadata has not been refreshed");
  return true;
}

// True when every "/"-separated part of path matches the same part of
// pattern; a wildcard never matches "/".
bool PathMatches(const std::string& pattern, const std::string& path) {
  size_t p = 0, t = 0;
  for (;;) {
    size_t pe = pattern.find('/', p), te = path.find('/', t);
    std::string part = pattern.substr(p, pe == std::string::npos ? std::string::npos : pe - p);
    std::string name = path.substr(t, te == std::string::npos ? std::string::npos : te - t);
    if (fnmatch(part.c_str(), name.c_str(), FNM_NOESCAPE) != 0) return false;
    if (pe == std::string::npos || te == std::string::npos)
      return pe == std::string::npos && te == std::string::npos;
    p = pe + 1;
    t = te + 1;
  }
}

bool TrustsPath(const TufDelegatedRole& role, const std::string& path,
                const std::string& pathHash) {
  if (role.hasPaths) {
    for (const std::string& pattern : role.paths)
      if (PathMatches(pattern, path)) return true;
    return false;
  }
  if (role.hasHashPrefixes) {
    for (const std::string& prefix : role.pathHashPrefixes)
      if (pathHash.compare(0, prefix.size(), prefix) == 0) return true;
  }
  return false;
}

// The hash-bin role of a succinct delegation that path belongs to (TAP 15):
// the first bitLength bits of its SHA-256, in as many hex digits as the
// highest bin number takes.
std::string BinName(const TufSuccinctRoles& bins, unsigned long long bin) {
  unsigned long long last = (1ULL << bins.bitLength) - 1;
  int digits = 1;
  while (last >>= 4) digits++;
  char text[16];
  snprintf(text, sizeof text, "%0*llx", digits, bin);
  return bins.namePrefix + "-" + text;
}

std::string BinName(const TufSuccinctRoles& bins, const std::string& pathHash) {
  unsigned long long first = std::stoull(pathHash.substr(0, 8), nullptr, 16);
  return BinName(bins, first >> (32 - bins.bitLength));
}

// The delegated role named by parent (a targets role already trusted),
// from the roles loaded before or else loaded now with the keys and
// threshold parent gives it; null with error filled when it cannot be trusted.
const TufTargets* LoadDelegated(TufTrusted& trusted, const TufConfig& config,
                                const std::string& parentName, const TufTargets& parent,
                                const std::string& role, TufError& error) {
  auto loaded = trusted.delegated.find({parentName, role});
  if (loaded != trusted.delegated.end()) return &loaded->second;
  TufRoleKeys keys;
  if (parent.succinctRoles.bitLength > 0) {
    keys = parent.succinctRoles.keys;
  } else {
    for (const TufDelegatedRole& delegation : parent.delegations)
      if (delegation.name == role) keys = delegation.keys;
  }
  TufTargets targets;
  if (LoadTargetsRole(trusted, config, role, parent.delegationKeys, keys,
                      "the delegation of " + parentName, targets, error))
    return nullptr;
  return &trusted.delegated.emplace(std::make_pair(parentName, role), std::move(targets))
              .first->second;
}

// The consistent-snapshot name of a target: HASH.NAME in its directory.
std::string TargetUrl(const TufClient& client, const std::string& path, const TufTargetFile& file) {
  std::string name = path;
  if (client.trusted->root.consistentSnapshot && !file.hashes.empty()) {
    auto it = file.hashes.find("sha256");
    if (it == file.hashes.end()) it = file.hashes.find("sha512");
    if (it == file.hashes.end()) it = file.hashes.begin();
    size_t slash = path.rfind('/');
    name = slash == std::string::npos
               ? it->second + "." + path
               : path.substr(0, slash + 1) + it->second + "." + path.substr(slash + 1);
  }
  return Url(client.config.targetsUrl, TufPercentEncode(name, true));
}

int CheckTargetDigests(const std::string& path, const TufTargetFile& file, TufDigests& digests,
                       TufError& error) {
  long long length = digests.length;
  TufHashes actual = TufDigestsFinish(digests);
  std::string differing;
  if (length != file.length) {
    TufFail(error, TUF_E_HASH,
            "the target " + path + " is " + std::to_string(length) + " bytes where its length is " +
                std::to_string(file.length));
  } else if (!TufHashesMatch(file.hashes, actual, differing)) {
    TufFail(error, TUF_E_HASH,
            differing.empty()
                ? "the target " + path + " has no hash of a kind this client computes"
                : "the target " + path + " does not match its " + differing + " hash");
  } else {
    return TUF_OK;
  }
  error.target = path;
  return TUF_E_HASH;
}

int FetchTargetTo(TufClient& client, const std::string& path, const TufTargetFile& file,
                  const TufSink& keep, TufError& error) {
  if (NeedRefresh(client, error)) return error.code;
  TufDigests digests(file.hashes);
  TufSink sink = [&](const char* data, size_t size) {
    TufDigestsAdd(digests, data, size);
    return keep(data, size);
  };
  long long received = 0;
  std::string url = TargetUrl(client, path, file);
  if (TufFetchToSink(client.config.transport, url, file.length, sink, received, error)) {
    error.target = path;
    if (error.code == TUF_E_TOO_LONG)
      error.message = "the target " + path + " is longer than its length of " +
                      std::to_string(file.length) + " bytes";
    return error.code;
  }
  return CheckTargetDigests(path, file, digests, error);
}

}  // namespace

int TufInitState(const std::string& stateDir, const std::string& rootDocument, TufError& error) {
  TufRoot root;
  if (int code = TufReadRoot(rootDocument, root, nullptr, error)) return code;
  TufState state;
  if (int code = TufStateOpen(state, stateDir, true, error)) return code;
  return TufStateWrite(state, "root.json", rootDocument, error);
}

// TUF 1.0 sections 5.3 to 5.6, each step's metadata written into the
// trusted batch.
static int Refresh(TufTrusted& trusted, const TufConfig& config, TufError& error) {
  if (int code = LoadRoot(trusted, config, error)) return code;
  if (int code = UpdateRoot(trusted, config, error)) return code;
  if (int code = UpdateTimestamp(trusted, config, error)) return code;
  if (int code = UpdateSnapshot(trusted, config, error)) return code;
  return LoadTargetsRole(trusted, config, "targets", trusted.root.keys,
                         trusted.root.roles["targets"], "the trusted root", trusted.targets, error);
}

int TufRefresh(TufClient& client, TufError& error) {
  client.trusted.reset();
  auto trusted = std::make_unique<TufTrusted>();
  const TufConfig& config = client.config;
  trusted->start = config.now ? config.now() : static_cast<long long>(time(nullptr));
  if (int code = TufStateOpen(trusted->state, config.stateDir, false, error)) return code;
  if (int code = SyncWritten(*trusted, Refresh(*trusted, config, error), error)) return code;
  client.trusted = std::move(trusted);
  return TUF_OK;
}

// TufFindTarget without the sync of the roles it loads.
static int FindTarget(TufClient& client, const std::string& path, TufTargetFile& file,
                      TufError& error) {
  TufTrusted& trusted = *client.trusted;
  std::string pathHash = TufSha256Hex(path);
  struct Visit {
    std::string role;
    std::string parent;  // "" for the top-level targets
    const TufTargets* parentTargets = nullptr;
  };
  std::vector<Visit> stack = {{"targets", ""}};
  std::set<std::string> visited;
  int budget = client.config.maxDelegations;
  while (!stack.empty() && budget > 0) {
    Visit visit = stack.back();
    stack.pop_back();
    if (visited.count(visit.role)) continue;
    const TufTargets* targets = &trusted.targets;
    if (!visit.parent.empty()) {
      targets = LoadDelegated(trusted, client.config, visit.parent, *visit.parentTargets,
                              visit.role, error);
      if (!targets) {
        error.target = path;
        return error.code;
      }
    }
    auto found = targets->targets.find(path);
    if (found != targets->targets.end()) {
      file = found->second;
      return TUF_OK;
    }
    visited.insert(visit.role);
    budget--;
    if (!targets->hasDelegations) continue;
    std::vector<Visit> children;
    if (targets->succinctRoles.bitLength > 0) {
      children.push_back({BinName(targets->succinctRoles, pathHash), visit.role, targets});
    } else {
      for (const TufDelegatedRole& role : targets->delegations) {
        if (!TrustsPath(role, path, pathHash)) continue;
        children.push_back({role.name, visit.role, targets});
        if (role.terminating) {
          // Nothing after a terminating delegation is asked about path.
          stack.clear();
          break;
        }
      }
    }
    stack.insert(stack.end(), children.rbegin(), children.rend());
  }
  TufFail(error, TUF_E_NO_TARGET, "no trusted targets metadata describes the target " + path);
  error.target = path;
  return TUF_E_NO_TARGET;
}

// TufDownloadTarget, its commit batched when batch is given.
static int DownloadTarget(TufClient& client, const std::string& path, const TufTargetFile& file,
                          const std::string& destination, AtomicBatch* batch, TufError& error) {
  AtomicFile out;
  if (int cause = AtomicFileBegin(out, destination, 0644)) {
    TufFail(error, TUF_E_WRITE, destination + " cannot be written: " + std::strerror(cause));
    error.target = path;
    return TUF_E_WRITE;
  }
  int writeFault = 0;
  // Writeback starts while the rest arrives.
  WritebackPacer writeback;
  writeback.fd = out.fd;
  TufSink keep = [&](const char* data, size_t size) {
    while (size > 0) {
      ssize_t wrote = write(out.fd, data, size);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote < 0) {
        writeFault = errno;
        return false;
      }
      data += wrote;
      size -= static_cast<size_t>(wrote);
      writeback.Wrote(static_cast<size_t>(wrote));
    }
    return true;
  };
  int code = FetchTargetTo(client, path, file, keep, error);
  if (writeFault) {
    TufFail(error, TUF_E_WRITE, destination + " cannot be written: " + std::strerror(writeFault));
    error.target = path;
    return TUF_E_WRITE;
  }
  if (code) return code;  // the temporary goes with out
  int cause = batch != nullptr ? AtomicFileCommitBatched(out, *batch) : AtomicFileCommit(out);
  if (cause != 0) {
    TufFail(error, TUF_E_WRITE, destination + " cannot be written: " + std::strerror(cause));
    error.target = path;
    return TUF_E_WRITE;
  }
  return TUF_OK;
}

int TufDownloadTarget(TufClient& client, const std::string& path, const TufTargetFile& file,
                      const std::string& destination, TufError& error) {
  return DownloadTarget(client, path, file, destination, nullptr, error);
}

int TufDownloadTargetBatched(TufClient& client, const std::string& path, const TufTargetFile& file,
                             const std::string& destination, AtomicBatch& batch, TufError& error) {
  return DownloadTarget(client, path, file, destination, &batch, error);
}

int TufFetchTarget(TufClient& client, const std::string& path, const TufTargetFile& file,
                   std::string& data, TufError& error) {
  data.clear();
  TufSink keep = [&data](const char* piece, size_t size) {
    data.append(piece, size);
    return true;
  };
  int code = FetchTargetTo(client, path, file, keep, error);
  if (code) data.clear();
  return code;
}

int TufCheckLocalTarget(const std::string& localPath, const TufTargetFile& file, TufError& error) {
  int fd = open(localPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return TufFail(error, TUF_E_NOT_FOUND, "there is no file " + localPath);
  TufDigests digests(file.hashes);
  char buffer[65536];
  ssize_t got = 0;
  while ((got = read(fd, buffer, sizeof buffer)) != 0) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 || digests.length > file.length) break;
    TufDigestsAdd(digests, buffer, static_cast<size_t>(got));
  }
  close(fd);
  if (got < 0) return TufFail(error, TUF_E_NOT_FOUND, localPath + " cannot be read");
  return CheckTargetDigests(localPath, file, digests, error);
}

// TufListTargets without the sync of the roles it loads.
static int ListTargets(TufClient& client,
                       std::vector<std::pair<std::string, TufTargetFile>>& targets,
                       const std::string& prefix, TufError& error) {
  TufTrusted& trusted = *client.trusted;
  const TufConfig& config = client.config;
  auto below = [&prefix](const std::string& path) {
    return path.compare(0, prefix.size(), prefix) == 0;
  };
  if (!trusted.targets.hasDelegations) {
    // The paths that begin with prefix are one run of the map, in order.
    targets.clear();
    const auto& all = trusted.targets.targets;
    for (auto it = all.lower_bound(prefix); it != all.end() && below(it->first); ++it)
      targets.push_back(*it);
    return TUF_OK;
  }
  // Every role reachable from the top-level targets is loaded once, in the
  // order a search visits them, for the paths it lists; each path then
  // gets the entry a search for it finds, so that a role never lists a
  // path its delegation does not trust it with.
  std::set<std::string> paths;
  for (const auto& [path, file] : trusted.targets.targets) paths.insert(path);
  struct Visit {
    std::string role;
    std::string parent;
    const TufTargets* parentTargets;
  };
  std::vector<Visit> stack;
  std::set<std::string> visited = {"targets"};
  auto pushChildren = [&](const std::string& name, const TufTargets& role) -> bool {
    if (!role.hasDelegations) return true;
    std::vector<Visit> children;
    if (role.succinctRoles.bitLength > 0) {
      if (role.succinctRoles.bitLength > 30 ||
          (1LL << role.succinctRoles.bitLength) > config.maxListedRoles)
        return false;
      for (unsigned long long bin = 0; bin < (1ULL << role.succinctRoles.bitLength); bin++)
        children.push_back({BinName(role.succinctRoles, bin), name, &role});
    } else {
      for (const TufDelegatedRole& delegation : role.delegations)
        children.push_back({delegation.name, name, &role});
    }
    stack.insert(stack.end(), children.rbegin(), children.rend());
    return true;
  };
  auto tooMany = [&]() {
    return TufFail(error, TUF_E_FORMAT,
                   "the delegations name more than " + std::to_string(config.maxListedRoles) +
                       " targets roles, more than this client lists");
  };
  if (!pushChildren("targets", trusted.targets)) return tooMany();
  while (!stack.empty()) {
    Visit visit = stack.back();
    stack.pop_back();
    if (!visited.insert(visit.role).second) continue;
    if (static_cast<long long>(visited.size()) > config.maxListedRoles) return tooMany();
    const TufTargets* role =
        LoadDelegated(trusted, config, visit.parent, *visit.parentTargets, visit.role, error);
    if (!role) return error.code;
    for (const auto& [path, file] : role->targets) paths.insert(path);
    if (!pushChildren(visit.role, *role)) return tooMany();
  }
  targets.clear();
  for (const std::string& path : paths) {
    if (!below(path)) continue;
    // A search visits the top-level targets first: what they list is found there.
    auto top = trusted.targets.targets.find(path);
    if (top != trusted.targets.targets.end()) {
      targets.emplace_back(path, top->second);
      continue;
    }
    TufTargetFile file;
    TufError missing;
    int code = FindTarget(client, path, file, missing);
    if (code == TUF_E_NO_TARGET) continue;  // listed only by a role not trusted for it
    if (code != TUF_OK) return (error = missing, code);
    targets.emplace_back(path, std::move(file));
  }
  return TUF_OK;
}

int TufFindTarget(TufClient& client, const std::string& path, TufTargetFile& file,
                  TufError& error) {
  if (NeedRefresh(client, error)) return error.code;
  return SyncWritten(*client.trusted, FindTarget(client, path, file, error), error);
}

int TufListTargets(TufClient& client, std::vector<std::pair<std::string, TufTargetFile>>& targets,
                   TufError& error, const std::string& prefix) {
  if (NeedRefresh(client, error)) return error.code;
  return SyncWritten(*client.trusted, ListTargets(client, targets, prefix, error), error);
}
