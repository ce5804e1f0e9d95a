/*
 * Builds a TUF repository on disk from the roles a TufRepository holds in memory, which tests may
 * edit between calls. Adding targets and delegations changes those roles, and their metadata
 * reaches the disk with the next write. TufRepositoryWrite signs one role and records the version,
 * length and hash of the result one level up: targets roles in the snapshot, the snapshot in the
 * timestamp. Writes therefore go targets, snapshot, timestamp; in another order the upper document
 * would describe an older lower one.
 */
#include "testing/tufrepository.h"

#include <gtest/gtest.h>

#include "testing/testsupport.h"

namespace testing_support {

namespace {

const long long kYear = 365LL * 24 * 3600;

// An explicit choice of signers serves one document: it is copied out and erased, and the next
// write of the role uses its own keys again. An empty choice counts too and yields no signers.
std::vector<const TufPrivateKey*> SignersOf(TufRepository& repository, const std::string& role) {
  auto set = repository.signers.find(role);
  if (set != repository.signers.end()) {
    std::vector<const TufPrivateKey*> chosen = set->second;
    repository.signers.erase(set);
    return chosen;
  }
  std::vector<const TufPrivateKey*> all;
  for (const TufPrivateKey& key : repository.keys[role]) all.push_back(&key);
  return all;
}

void Put(const TufRepository& repository, const std::string& name, const std::string& data) {
  std::string path = repository.dir + "/metadata/" + name;
  // A role name may hold a slash: version 2 of "../delegatedrole" gives "2.../delegatedrole.json",
  // whose directory "2..." has to be made first.
  MakeDirs(path.substr(0, path.rfind('/')));
  WriteFile(path, data);
}

TufMetaFile MetaOf(long long version, const std::string& data) {
  TufMetaFile meta;
  meta.version = version;
  meta.length = static_cast<long long>(data.size());
  meta.hashes = {{"sha256", TufSha256Hex(data)}};
  return meta;
}

}  // namespace

// Stores the key without listing it in the root or a delegation, which is left to the caller.
// keys[role] is a deque so that the returned reference, and pointers kept in signers, survive
// later additions.
const TufPrivateKey& TufRepositoryNewKey(TufRepository& repository, const std::string& role,
                                         const char* scheme) {
  TufPrivateKey key;
  TufError error;
  EXPECT_EQ(TufKeyGenerate(scheme, key, error), TUF_OK) << error.message;
  repository.keys[role].push_back(key);
  return repository.keys[role].back();
}

void TufRepositoryInit(TufRepository& repository, const std::string& dir, long long now,
                       bool consistent) {
  // Starts from nothing, which also ends references to keys from an earlier use of the object.
  repository = TufRepository();
  repository.dir = dir;
  repository.now = now;
  MakeDirs(dir + "/metadata");
  MakeDirs(dir + "/targets");
  repository.root.consistentSnapshot = consistent;
  for (const char* role : {"root", "timestamp", "snapshot", "targets"}) {
    const TufPrivateKey& key = TufRepositoryNewKey(repository, role);
    std::string id = TufKeyId(key.publicKey);
    repository.root.keys[id] = key.publicKey;
    repository.root.roles[role] = TufRoleKeys{{id}, 1};
  }
  repository.root.version = 1;
  repository.root.expires = now + kYear;
  repository.timestamp.expires = repository.snapshot.expires = repository.targets.expires =
      now + kYear;
  TufRepositoryWrite(repository, "root");
  TufRepositoryWrite(repository, "targets");
  TufRepositoryWrite(repository, "snapshot");
  TufRepositoryWrite(repository, "timestamp");
}

void TufRepositoryAddTarget(TufRepository& repository, const std::string& path,
                            const std::string& content, const std::string& role) {
  TufTargetFile file;
  file.length = static_cast<long long>(content.size());
  file.hashes = {{"sha256", TufSha256Hex(content)}, {"sha512", TufSha512Hex(content)}};
  TufTargets& targets = role == "targets" ? repository.targets : repository.delegated[role];
  targets.targets[path] = file;
  // "v4/vx401/B01.ZIP" splits into the directory v4/vx401 and the name B01.ZIP; "VERSIONS.TXT" has
  // no slash and goes straight into targets/.
  size_t slash = path.rfind('/');
  std::string dir =
      repository.dir + "/targets/" + (slash == std::string::npos ? "" : path.substr(0, slash));
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  MakeDirs(dir);
  if (repository.root.consistentSnapshot) {
    // One copy per algorithm, so a client may ask by either hash. The hash goes before the last
    // component, not before the whole path.
    for (const auto& [algorithm, hash] : file.hashes)
      WriteFile(dir + "/" + hash + "." + name, content);
  } else {
    WriteFile(dir + "/" + name, content);
  }
}

void TufRepositoryDelegate(TufRepository& repository, const std::string& parent,
                           const std::string& name, const std::vector<std::string>& paths,
                           bool terminating, bool hashPrefixes) {
  // Delegating the same name from a second parent adds a second key; by default both sign the
  // role, so each parent finds the key it lists.
  const TufPrivateKey& key = TufRepositoryNewKey(repository, name);
  TufTargets& from = parent == "targets" ? repository.targets : repository.delegated[parent];
  from.hasDelegations = true;
  std::string id = TufKeyId(key.publicKey);
  from.delegationKeys[id] = key.publicKey;
  TufDelegatedRole role;
  role.name = name;
  role.keys = TufRoleKeys{{id}, 1};
  role.terminating = terminating;
  // Exactly one of the two flags is set, and the list belonging to it receives paths.
  role.hasPaths = !hashPrefixes;
  role.hasHashPrefixes = hashPrefixes;
  (hashPrefixes ? role.pathHashPrefixes : role.paths) = paths;
  from.delegations.push_back(role);
  TufTargets& created = repository.delegated[name];
  created.expires = repository.now + kYear;
}

std::string TufRepositoryPublishRoot(TufRepository& repository) {
  repository.root.version++;
  return TufRepositoryWrite(repository, "root");
}

void TufRepositoryPublish(TufRepository& repository) {
  repository.targets.version++;
  TufRepositoryWrite(repository, "targets");
  for (auto& [name, role] : repository.delegated) {
    role.version++;
    TufRepositoryWrite(repository, name);
  }
  repository.snapshot.version++;
  TufRepositoryWrite(repository, "snapshot");
  repository.timestamp.version++;
  TufRepositoryWrite(repository, "timestamp");
}

std::string TufRepositoryWrite(TufRepository& repository, const std::string& role) {
  std::string document;
  TufError error;
  bool consistent = repository.root.consistentSnapshot;
  if (role == "root") {
    std::vector<const TufPrivateKey*> signers;
    auto chosen = repository.signers.find("root");
    if (chosen != repository.signers.end()) {
      signers = chosen->second;
      repository.signers.erase(chosen);
    } else {
      for (const TufPrivateKey& key : repository.keys["root"]) signers.push_back(&key);
    }
    EXPECT_EQ(TufWriteRoot(repository.root, signers, document, error), TUF_OK) << error.message;
    // The root goes out under its number even without consistent snapshots, because clients step
    // through root versions one by one.
    Put(repository, std::to_string(repository.root.version) + ".root.json", document);
    Put(repository, "root.json", document);
  } else if (role == "timestamp") {
    EXPECT_EQ(TufWriteTimestamp(repository.timestamp, SignersOf(repository, role), document, error),
              TUF_OK);
    Put(repository, "timestamp.json", document);
  } else if (role == "snapshot") {
    EXPECT_EQ(TufWriteSnapshot(repository.snapshot, SignersOf(repository, role), document, error),
              TUF_OK);
    Put(repository, "snapshot.json", document);
    if (consistent)
      Put(repository, std::to_string(repository.snapshot.version) + ".snapshot.json", document);
    // Changes the timestamp in memory; the file on disk describes the previous snapshot until the
    // timestamp is written.
    repository.timestamp.snapshot = MetaOf(repository.snapshot.version, document);
  } else {
    TufTargets& targets = role == "targets" ? repository.targets : repository.delegated[role];
    EXPECT_EQ(TufWriteTargets(targets, SignersOf(repository, role), document, error), TUF_OK)
        << error.message;
    // Under the role's own name: the test server decodes the URL the client
    // percent-encodes it in.
    std::string file = role + ".json";
    Put(repository, file, document);
    if (consistent) Put(repository, std::to_string(targets.version) + "." + file, document);
    repository.snapshot.meta[role + ".json"] = MetaOf(targets.version, document);
  }
  return document;
}

// name is a file name such as "1.root.json", not a bare role; numbered files of earlier versions
// stay readable after later publishes.
std::string TufRepositoryFile(const TufRepository& repository, const std::string& name) {
  return ReadFile(repository.dir + "/metadata/" + name);
}

}  // namespace testing_support
