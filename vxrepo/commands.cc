/*
 * Carries out the commands that make, change, refresh and check a signed TUF repository. The
 * commands that work on an existing repository with keys first read both through Open, then check
 * that the keys they need are held, change the files or the lists in memory, and leave signing to
 * Publish or WriteRole. Failures go through Fail, which prints the cause and yields the exit
 * status. VerifyRepository needs no keys: it acts as a client that reads the repository through
 * file URLs and keeps its trust state in a temporary directory.
 */
#include "vxrepo/commands.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <set>

#include "internet/fileops.h"
#include "internet/listfile.h"
#include "internet/verify.h"
#include "platform/kit/stdiofile.h"
#include "platform/tuf/error.h"
#include "platform/tuf/updater.h"
#include "vxrepo/keyring.h"
#include "vxrepo/repository.h"
#include "vxrepo/wholefile.h"

namespace fs = std::filesystem;

// InitRepository makes keys and periods for these names, and RotateRole refuses a role that is not
// among them.
static const char* const kRoles[] = {"root", "targets", "snapshot", "timestamp"};

// Hands the status back so that a caller can report and leave in one statement, as in "return
// Fail(cause)".
static int Fail(const std::string& cause, int status = VXREPO_FAILED) {
  std::fprintf(stderr, "vxrepo: %s\n", cause.c_str());
  return status;
}

// The repository and the keys, read; VXREPO_OK or the status of the failure.
static int Open(const RepoOptions& options, Repository& repository, Keyring& keyring) {
  std::string cause;
  // The keys are not read when the repository fails to load, so cause holds the first failure
  // only.
  if (!LoadRepository(options.base, repository, cause) ||
      !LoadKeyring(options.keys, keyring, cause))
    return Fail(cause);
  // Set after the load, so that the signing time is the one of this run.
  repository.now = options.now;
  return VXREPO_OK;
}

// The number given for role on the command line, else fallback: 1 when a repository is made, the
// role's present number when its keys are rotated.
static int Count(const std::map<std::string, int>& given, const std::string& role, int fallback) {
  auto it = given.find(role);
  return it == given.end() ? fallback : it->second;
}

// Makes count new keys of role and lists them in the root.  The keyring's
// pointers are not kept across this call: it adds keys.
static bool MakeRoleKeys(Repository& repository, Keyring& keyring, const std::string& role,
                         int count, int threshold, const std::string& scheme, std::string& cause) {
  TufRoleKeys keys;
  keys.threshold = threshold;
  for (int i = 0; i < count; ++i) {
    const KeyringKey* made = nullptr;
    // made points into the keyring's vector, which the next NewKey may move, so its id and public
    // key are copied out within the same pass.
    if (!NewKey(keyring, role, scheme, made, cause)) return false;
    // Only the public half enters the root; the private half stays in the key file.
    repository.root.keys[made->keyid] = made->key.publicKey;
    keys.keyids.push_back(made->keyid);
  }
  // Replaces the role's earlier list. Key ids it listed before stay in root.keys until the caller
  // drops them, as RotateRole does.
  repository.root.roles[role] = keys;
  return true;
}

static std::string When(long long seconds) { return TufTimeText(seconds); }

// Settles every number and period first, then makes the keys, and writes the root before the other
// metadata is published.
int InitRepository(const RepoOptions& options) {
  Repository repository;
  repository.base = options.base;
  repository.now = options.now;
  std::string metadata = MetadataDir(repository);
  std::error_code error;
  // root.json marks an existing repository. Going on would replace its root with one signed by new
  // keys that its clients do not trust.
  if (fs::exists(metadata + "/root.json", error))
    return Fail(metadata + "/root.json exists: this is a repository already");
  const long long day = 86400;
  // Default lifetimes in seconds, used for each role without one of its own in options.expires: a
  // snapshot lasts 7 * 86400 = 604800 seconds.
  const std::map<std::string, long long> periods = {
      {"root", 365 * day}, {"targets", 90 * day}, {"snapshot", 7 * day}, {"timestamp", day}};
  // All four roles are checked before the first key is made, so a refused number leaves no key
  // files behind.
  for (const char* role : kRoles) {
    int count = Count(options.keyCount, role, 1);
    int threshold = Count(options.threshold, role, 1);
    // With one key and a threshold of 2 the role could never gather enough signatures, so that is
    // refused; 2 keys with a threshold of 2 pass.
    if (count < 1 || threshold < 1 || threshold > count)
      return Fail(std::string("the ") + role + " threshold must be from 1 to its number of keys",
                  VXREPO_USAGE);
    auto given = options.expires.find(role);
    repository.periods[role] = given != options.expires.end() ? given->second : periods.at(role);
  }
  Keyring keyring;
  std::string cause;
  if (!LoadKeyring(options.keys, keyring, cause)) return Fail(cause);
  repository.root.consistentSnapshot = options.consistentSnapshot;
  // The first root is version 1, the 1.root.json that the closing message tells the hosts to
  // install. The other roles have not been published yet and stand at 0.
  repository.root.version = 1;
  repository.targets.version = 0;
  repository.snapshot.version = 0;
  repository.timestamp.version = 0;
  for (const char* role : kRoles)
    if (!MakeRoleKeys(repository, keyring, role, Count(options.keyCount, role, 1),
                      Count(options.threshold, role, 1), options.scheme, cause))
      return Fail(cause);
  fs::create_directories(FixesDir(repository), error);
  // The chain stops at the first failure, so nothing is published unless the periods were saved
  // and the root was written.
  if (!SavePeriods(repository, cause) || !WriteRole(repository, keyring, "root", cause) ||
      !Publish(repository, keyring, true, cause))
    return Fail(cause);
  std::printf("vxrepo: made the repository in %s (metadata in %s)\n", options.base.c_str(),
              metadata.c_str());
  std::printf(
      "Keys in %s: keep the root-*.key and targets-*.key files offline (on a removable medium\n"
      "kept locked away) and only the snapshot-*.key and timestamp-*.key files on the server\n"
      "that runs vxrepo refresh.  The hosts trust %s/1.root.json: install it as\n"
      "UpdateTrustRoot (etc/vxkit/update-root.json).\n",
      options.keys.c_str(), metadata.c_str());
  return VXREPO_OK;
}

// The regular files of dir, by name; false when it holds anything else.
static bool PlainFilesOf(const std::string& dir, std::vector<std::string>& names,
                         std::string& cause) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(dir, error)) {
    // is_regular_file follows symbolic links, so a link to a regular file would pass without the
    // second test.
    if (!entry.is_regular_file(error) || entry.is_symlink(error)) {
      cause = dir + " holds " + entry.path().filename().string() +
              ", which is no plain file: an update is plain files only";
      return false;
    }
    names.push_back(entry.path().filename().string());
  }
  // A directory that cannot be opened gives a loop without passes; without this test it would
  // count as an empty one.
  if (error) {
    cause = "cannot read " + dir + ": " + error.message();
    return false;
  }
  // Directory order is unspecified; sorting makes the files be added and reported in the same
  // order on every run.
  std::sort(names.begin(), names.end());
  return true;
}

// A single file becomes the target itself, while a directory gives one target per file: target
// "4.1/KARV042" with a source holding "tool" and "notes" adds "4.1/KARV042/notes" and
// "4.1/KARV042/tool".
int AddTargets(const RepoOptions& options, const std::string& target, const std::string& source) {
  Repository repository;
  Keyring keyring;
  // VXREPO_OK is 0, so the branch is taken on failure only and passes Open's status on.
  if (int status = Open(options, repository, keyring)) return status;
  std::string cause;
  // Asked before any file is touched: without enough targets keys the new list could not be signed
  // after the files had been replaced.
  if (!EnoughKeys(keyring, repository.root.roles["targets"], "targets", cause)) return Fail(cause);
  std::error_code error;
  std::vector<std::pair<std::string, std::string>> files;  // target path, file
  if (fs::is_directory(source, error)) {
    std::vector<std::string> names;
    if (!PlainFilesOf(source, names, cause)) return Fail(cause);
    for (const std::string& name : names)
      files.emplace_back(target + "/" + name, (fs::path(source) / name).string());
  } else if (fs::is_regular_file(source, error)) {
    files.emplace_back(target, source);
  } else {
    return Fail(source + " is neither a file nor a directory", VXREPO_USAGE);
  }
  // Every path is checked before any file is written, so that a name
  // refused halfway never leaves the published files of an update replaced
  // under targets metadata that still lists the old ones.
  for (const auto& [path, file] : files)
    if (!CheckTargetPath(path, cause)) return Fail(cause);
  for (const auto& [path, file] : files)
    if (!AddTargetFile(repository, path, file, cause)) return Fail(cause);
  // Comes after the files are in place, so that the new metadata does not list a file that has yet
  // to be written.
  if (!Publish(repository, keyring, true, cause)) return Fail(cause);
  for (const auto& [path, file] : files) std::printf("added %s\n", path.c_str());
  return VXREPO_OK;
}

// Takes target out of the targets role and publishes the shorter list, which needs the targets
// keys just as adding does.
int RemoveTarget(const RepoOptions& options, const std::string& target) {
  Repository repository;
  Keyring keyring;
  if (int status = Open(options, repository, keyring)) return status;
  std::string cause;
  if (!EnoughKeys(keyring, repository.root.roles["targets"], "targets", cause)) return Fail(cause);
  // A refusal here is put down to the target named on the command line, hence the usage status.
  if (!RemoveTargets(repository, target, cause)) return Fail(cause, VXREPO_USAGE);
  if (!Publish(repository, keyring, true, cause)) return Fail(cause);
  return VXREPO_OK;
}

// Signs the short-lived roles anew and leaves targets as it is, so it can run where only the
// snapshot and timestamp keys are kept.
int RefreshRepository(const RepoOptions& options) {
  Repository repository;
  Keyring keyring;
  if (int status = Open(options, repository, keyring)) return status;
  std::string cause;
  if (!Publish(repository, keyring, false, cause)) return Fail(cause);
  std::printf("timestamp %lld and snapshot %lld expire %s and %s\n", repository.timestamp.version,
              repository.snapshot.version, When(repository.timestamp.expires).c_str(),
              When(repository.snapshot.expires).c_str());
  // The offline roles are signed by hand; say in time when they run out.
  for (const char* role : {"root", "targets"}) {
    long long expires =
        std::string(role) == "root" ? repository.root.expires : repository.targets.expires;
    // Warns when less than two snapshot periods are left: with a period of 7 days, from under 14
    // days before the expiry. A role that has already expired gives a negative difference and is
    // warned of too. The exit status stays VXREPO_OK.
    if (expires - options.now < repository.periods["snapshot"] * 2)
      std::fprintf(stderr, "vxrepo: warning: %s expires %s: sign it again with its offline keys\n",
                   role, When(expires).c_str());
  }
  return VXREPO_OK;
}

// Replaces all keys of role with new ones. What could stop the change is tested first, then keys
// are made, the root is written, the metadata that depends on it follows, and the old key files
// are retired last.
int RotateRole(const RepoOptions& options, const std::string& role) {
  if (std::find(std::begin(kRoles), std::end(kRoles), role) == std::end(kRoles))
    return Fail("rotate takes root, targets, snapshot or timestamp, not " + role, VXREPO_USAGE);
  Repository repository;
  Keyring keyring;
  if (int status = Open(options, repository, keyring)) return status;
  std::string cause;
  // The new root is signed by a threshold of the old root's keys (so that
  // every client trusts it) and of its own.
  TufRoleKeys oldRoot = repository.root.roles["root"];
  std::vector<std::string> rewritten = {"root", role, "timestamp"};
  // The snapshot records the version of targets, so new targets metadata calls for a new snapshot
  // as well.
  if (role == "targets") rewritten.push_back("snapshot");
  if (!CanRewrite(repository, rewritten, cause)) return Fail(cause);  // before any new key
  if (!EnoughKeys(keyring, oldRoot, "the current root", cause)) return Fail(cause);
  if (role != "root" && role != "timestamp" &&
      !EnoughKeys(keyring, repository.root.roles["snapshot"], "snapshot", cause))
    return Fail(cause);
  if (role != "root" &&
      !EnoughKeys(keyring, repository.root.roles["timestamp"], "timestamp", cause))
    return Fail(cause);
  // Also a copy: MakeRoleKeys replaces the entry, and the old key ids are needed at the end to
  // retire their files.
  TufRoleKeys old = repository.root.roles[role];
  // Numbers not given stay as they were. For a role with 3 keys and a threshold of 2, asking for 1
  // key alone is refused, since the threshold of 2 then exceeds it; the threshold must be lowered
  // in the same call.
  int count = Count(options.keyCount, role, static_cast<int>(old.keyids.size()));
  int threshold = Count(options.threshold, role, old.threshold);
  if (count < 1 || threshold < 1 || threshold > count)
    return Fail("the " + role + " threshold must be from 1 to its number of keys", VXREPO_USAGE);
  if (!MakeRoleKeys(repository, keyring, role, count, threshold, options.scheme, cause))
    return Fail(cause);
  // Keys no role lists any more leave the root.
  std::set<std::string> used;
  // Collected over all roles after the change, so a key that another role shares with this one is
  // kept.
  for (const auto& [name, keys] : repository.root.roles)
    used.insert(keys.keyids.begin(), keys.keyids.end());
  for (auto it = repository.root.keys.begin(); it != repository.root.keys.end();)
    it = used.count(it->first) ? std::next(it) : repository.root.keys.erase(it);
  ++repository.root.version;
  // Taken only now because KeysOf returns pointers into the keyring, which MakeRoleKeys has just
  // enlarged.
  std::vector<const TufPrivateKey*> oldSigners = KeysOf(keyring, oldRoot);
  // EnoughKeys found at least this many, so resize only shortens the list and never adds null
  // pointers: with 3 keys held and a threshold of 2, the first 2 sign.
  oldSigners.resize(static_cast<size_t>(oldRoot.threshold));
  if (!WriteRole(repository, keyring, "root", cause, oldSigners)) return Fail(cause);
  // New root keys need no more than the new root. New timestamp keys need the timestamp signed
  // again, and for snapshot or targets Publish rewrites the chain, with targets included only when
  // its own keys changed.
  bool written = role == "root"        ? true
                 : role == "timestamp" ? WriteRole(repository, keyring, "timestamp", cause)
                                       : Publish(repository, keyring, role == "targets", cause);
  if (!written) return Fail(cause);
  // Done once everything is written, so an earlier failure leaves the old keys under their names.
  // RetireKey removes entries from the keyring, so the pointers in oldSigners must not be used
  // from here on.
  for (const std::string& keyid : old.keyids)
    if (used.count(keyid) == 0 && !RetireKey(keyring, keyid, cause)) return Fail(cause);
  std::printf("root %lld lists new %s keys; the old ones were renamed *.key.retired\n",
              repository.root.version, role.c_str());
  return VXREPO_OK;
}

// The first words of the entries of a list file below fixes/.
static bool ListedWords(const std::string& path, std::vector<std::string>& words) {
  FILE* file = OpenStdioFile(path.c_str(), "r");
  // False means that the file could not be opened; an empty list gives true and no words.
  if (file == nullptr) return false;
  char line[LIST_LINE_SIZE];
  while (ReadListLine(file, line)) {
    char word[LIST_LINE_SIZE];
    const char* rest = nullptr;
    // Lines from which no first word can be split are passed over.
    if (SplitVersionLine(line, word, &rest)) words.push_back(word);
  }
  std::fclose(file);
  return true;
}

// Walks from VERSIONS.TXT to each version's README.TXT and on to each update directory, checks
// every update found with the minisign key, and only then adds the gathered files as targets.
int ImportRepository(const RepoOptions& options) {
  Repository repository;
  Keyring keyring;
  if (int status = Open(options, repository, keyring)) return status;
  std::string cause;
  if (!EnoughKeys(keyring, repository.root.roles["targets"], "targets", cause)) return Fail(cause);
  if (options.minisignKey.empty())
    return Fail("import needs --minisign-key KEY: the key the tree is signed with", VXREPO_USAGE);
  std::string fixes = FixesDir(repository);
  std::vector<std::string> versions;
  if (!ListedWords(fixes + "/VERSIONS.TXT", versions))
    return Fail("cannot read " + fixes + "/VERSIONS.TXT");
  // The list files become targets too, so that clients can find the versions and updates through
  // signed metadata.
  std::vector<std::pair<std::string, std::string>> files = {
      {"VERSIONS.TXT", fixes + "/VERSIONS.TXT"}};
  for (const std::string& version : versions) {
    std::string readme = version + "/README.TXT";
    std::vector<std::string> updates;
    if (!ListedWords(fixes + "/" + readme, updates)) {
      std::fprintf(stderr, "vxrepo: warning: %s lists %s, which has no README.TXT\n",
                   "VERSIONS.TXT", version.c_str());
      // A version without its list is left out with a warning and does not stop the import; an
      // update whose directory is absent is treated alike.
      continue;
    }
    files.emplace_back(readme, fixes + "/" + readme);
    for (const std::string& update : updates) {
      // The closing slash lets file names be appended directly, as in dir + name below.
      std::string dir = fixes + "/" + version + "/" + update + "/";
      std::error_code error;
      if (!fs::is_directory(dir, error)) {
        std::fprintf(stderr, "vxrepo: warning: %s lists %s, which is not there\n", readme.c_str(),
                     update.c_str());
        continue;
      }
      // One update that fails ends the whole import. Files have only been gathered up to here, so
      // the targets are still unchanged.
      int checked = CheckSignedUpdate(dir.c_str(), options.minisignKey.c_str());
      if (checked != VERIFY_OK)
        return Fail("the update " + version + "/" + update +
                        " does not verify with the minisign key (check " + std::to_string(checked) +
                        "): nothing was imported",
                    VXREPO_REFUSED);
      std::vector<std::string> names;
      if (!PlainFilesOf(dir, names, cause)) return Fail(cause, VXREPO_REFUSED);
      for (const std::string& name : names) {
        std::string upper = name;
        std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
        // The checksum list and its minisign signature are left out, as the targets metadata
        // carries hashes of its own. Comparing in capitals catches "sha256sums.minisig" as well.
        if (upper == UPDATE_MANIFEST || upper == "SHA256SUMS.MINISIG") continue;
        // For version "4.1", update "KARV042" and file "tool" the target path is
        // "4.1/KARV042/tool".
        files.emplace_back(version + "/" + update + "/" + name, dir + name);
      }
    }
  }
  for (const auto& [path, file] : files)
    if (!AddTargetFile(repository, path, file, cause)) return Fail(cause);
  if (!Publish(repository, keyring, true, cause)) return Fail(cause);
  std::printf("imported %zu files as targets\n", files.size());
  return VXREPO_OK;
}

// A new private directory for a client's trust state; empty on failure.
static std::string NewStateDirectory() {
  std::error_code error;
  fs::path temporary = fs::temp_directory_path(error);
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = temporary / ("vxrepo-verify-" + std::to_string(random()));
    // create_directory returns false when the name is already taken, so a directory that someone
    // else made is never used; another random name is tried, up to 100 times.
    if (fs::create_directory(candidate, error)) {
      fs::permissions(candidate, fs::perms::owner_all, error);
      return error ? std::string() : candidate.string();
    }
  }
  return std::string();
}

// Starts from an empty trust state on each run, so the outcome depends on the trusted root and the
// repository, not on an earlier check.
int VerifyRepository(const RepoOptions& options) {
  Repository repository;
  repository.base = options.base;
  std::string metadata = MetadataDir(repository);
  std::string fixes = FixesDir(repository);
  std::string rootPath = options.root.empty() ? metadata + "/1.root.json" : options.root;
  std::string rootDocument;
  if (!ReadWholeFile(rootPath, rootDocument))
    return Fail("cannot read the trusted root " + rootPath);
  std::string state = NewStateDirectory();
  if (state.empty()) return Fail("cannot make a directory for the trust state");
  std::error_code error;
  TufClient client;
  client.config.metadataUrl = "file://" + fs::absolute(metadata, error).string();
  client.config.targetsUrl = "file://" + fs::absolute(fixes, error).string();
  client.config.stateDir = state + "/state";
  TufError tufError;
  int result = TufInitState(client.config.stateDir, rootDocument, tufError);
  // Each step runs only if the one before succeeded, so result keeps the code of the first
  // failure.
  if (result == TUF_OK) result = TufRefresh(client, tufError);
  std::vector<std::pair<std::string, TufTargetFile>> targets;
  if (result == TUF_OK) result = TufListTargets(client, targets, tufError);
  TufRoot root;
  std::string rootText;
  bool consistent = ReadWholeFile(metadata + "/root.json", rootText) &&
                    TufReadRoot(rootText, root, nullptr, tufError) == TUF_OK &&
                    root.consistentSnapshot;
  int status = VXREPO_OK;
  if (result != TUF_OK) {
    status = Fail("the repository does not verify: " + tufError.message, VXREPO_REFUSED);
  } else {
    for (const auto& [path, file] : targets) {
      std::vector<std::string> names = {path};
      auto sha256 = file.hashes.find("sha256");
      size_t slash = path.rfind('/');
      // With consistent snapshots the hash goes before the last part of the path:
      // "4.1/KARV042/tool" is also checked as "4.1/KARV042/HASH.tool". For a path without a slash,
      // npos + 1 wraps to 0 and the whole path is taken as the name.
      if (consistent && sha256 != file.hashes.end())
        names.push_back((slash == std::string::npos ? "" : path.substr(0, slash + 1)) +
                        sha256->second + "." + path.substr(slash + 1));
      for (const std::string& name : names)
        if (status == VXREPO_OK &&
            TufCheckLocalTarget((fs::path(fixes) / name).string(), file, tufError) != TUF_OK)
          status =
              Fail("the target " + path + " does not verify as " + name + ": " + tufError.message,
                   VXREPO_REFUSED);
    }
  }
  // Reached on success and on refusal alike, so the temporary trust state does not pile up.
  fs::remove_all(state, error);
  if (status == VXREPO_OK)
    std::printf("the repository verifies from %s: %zu targets\n", rootPath.c_str(), targets.size());
  return status;
}
