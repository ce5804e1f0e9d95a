/*
 * Loads the four role documents and the expiry periods into one Repository, changes that copy, and
 * signs it back to disk. For a repository that exists, LoadRepository comes first: it fills the
 * metadata, the periods and the unkept map that CanRewrite consults. AddTargetFile and
 * RemoveTargets change files at once but the target list only in memory, so a Publish with
 * targetsChanged has to follow them. Publish works from targets to snapshot to timestamp, because
 * WriteRole records each document's version, length and hash in the one above it. Failures come
 * back as false with a cause.
 */
#include "vxrepo/repository.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/kit/atomicfile.h"
#include "platform/tuf/hash.h"
#include "vxrepo/wholefile.h"

namespace fs = std::filesystem;

std::string MetadataDir(const Repository& repository) {
  return (fs::path(repository.base) / REPOSITORY_METADATA).string();
}

std::string FixesDir(const Repository& repository) {
  return (fs::path(repository.base) / REPOSITORY_FIXES).string();
}

// The order in which the periods are checked on loading and written by SavePeriods.
static const char* const kRoles[] = {"root", "targets", "snapshot", "timestamp"};

// Fields a document holds beyond those vxrepo writes do not fail the load; they only mark the role
// in unkept, so commands that leave that role alone still work. repository.now is not set here and
// has to come from the caller. After a false return the repository may be partly filled.
bool LoadRepository(const std::string& base, Repository& repository, std::string& cause) {
  repository.base = base;
  std::string dir = MetadataDir(repository);
  std::string text;
  TufError error;
  // Each role is read, and written back unsigned from what was read: when
  // the two signed parts differ, the document holds more than vxrepo keeps.
  struct Step {
    // role is the key used in unkept and name the file read. The read and write pairs let one loop
    // handle four metadata types that have different library calls.
    const char* role;
    const char* name;
    int (*read)(Repository&, const std::string&, TufEnvelope*, TufError&);
    int (*write)(const Repository&, std::string&, TufError&);
  } steps[] = {
      {"root", "root.json",
       [](Repository& r, const std::string& t, TufEnvelope* v, TufError& e) {
         return TufReadRoot(t, r.root, v, e);
       },
       [](const Repository& r, std::string& d, TufError& e) {
         return TufWriteRoot(r.root, {}, d, e);
       }},
      {"targets", "targets.json",
       [](Repository& r, const std::string& t, TufEnvelope* v, TufError& e) {
         return TufReadTargets(t, "targets", r.targets, v, e);
       },
       [](const Repository& r, std::string& d, TufError& e) {
         return TufWriteTargets(r.targets, {}, d, e);
       }},
      {"snapshot", "snapshot.json",
       [](Repository& r, const std::string& t, TufEnvelope* v, TufError& e) {
         return TufReadSnapshot(t, r.snapshot, v, e);
       },
       [](const Repository& r, std::string& d, TufError& e) {
         return TufWriteSnapshot(r.snapshot, {}, d, e);
       }},
      {"timestamp", "timestamp.json",
       [](Repository& r, const std::string& t, TufEnvelope* v, TufError& e) {
         return TufReadTimestamp(t, r.timestamp, v, e);
       },
       [](const Repository& r, std::string& d, TufError& e) {
         return TufWriteTimestamp(r.timestamp, {}, d, e);
       }},
  };
  for (const Step& step : steps) {
    std::string path = dir + "/" + step.name;
    if (!ReadWholeFile(path, text)) {
      cause = "cannot read " + path + " (is " + base + " a repository that vxrepo init made?)";
      return false;
    }
    TufEnvelope read;
    if (step.read(repository, text, &read, error) != TUF_OK) {
      cause = path + ": " + error.message;
      return false;
    }
    // The second read goes into a copy, so the comparison cannot disturb what was loaded.
    Repository again = repository;
    std::string rewritten;
    TufEnvelope kept;
    // The canonical forms are compared, not the file text, so a difference in layout alone does
    // not count. A role that cannot be written or read back is treated like one with extra fields,
    // and the path stored here later opens the message of CanRewrite.
    if (step.write(repository, rewritten, error) != TUF_OK ||
        step.read(again, rewritten, &kept, error) != TUF_OK ||
        kept.signedCanonical != read.signedCanonical)
      repository.unkept[step.role] = path;
  }
  std::string periods;
  std::string periodsPath = (fs::path(base) / REPOSITORY_PERIODS).string();
  if (!ReadWholeFile(periodsPath, periods)) {
    cause = "cannot read " + periodsPath;
    return false;
  }
  std::istringstream lines(periods);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string role, equals;
    long long seconds = 0;
    if (line.empty() || line[0] == '#') continue;
    // A line such as "timestamp = 21600" needs blanks around the "=", because the three parts are
    // read as separate words. Other lines are passed over without a message, and the last line for
    // a role wins.
    if (words >> role >> equals >> seconds && equals == "=") repository.periods[role] = seconds;
  }
  // Every role must end up with a period above zero, since WriteRole adds it to the signing time;
  // a zero or missing one would give metadata that is expired when it is written.
  for (const char* name : kRoles)
    if (repository.periods.count(name) == 0 || repository.periods[name] <= 0) {
      cause = periodsPath + " gives no expiry period of " + name;
      return false;
    }
  return true;
}

bool SavePeriods(const Repository& repository, std::string& cause) {
  std::string text = "# Expiry periods of the roles, in seconds (vxrepo init writes them).\n";
  // at() throws if a role has no period, so all four have to be set before this is called.
  for (const char* name : kRoles)
    text += std::string(name) + " = " + std::to_string(repository.periods.at(name)) + "\n";
  return WriteWholeFile((fs::path(repository.base) / REPOSITORY_PERIODS).string(), text, 0644,
                        cause);
}

// Describes a document by the exact bytes that are written to disk. It has to be given the final
// signed text, because a client compares the length and hash with the file it fetches.
static TufMetaFile MetaOf(long long version, const std::string& document) {
  TufMetaFile meta;
  meta.version = version;
  meta.length = static_cast<long long>(document.size());
  meta.hashes = {{"sha256", TufSha256Hex(document)}};
  return meta;
}

// Takes a list so that a caller can ask about everything it is going to write before it writes the
// first file. The cause names the first role found in unkept.
bool CanRewrite(const Repository& repository, const std::vector<std::string>& roles,
                std::string& cause) {
  for (const std::string& role : roles) {
    auto unkept = repository.unkept.find(role);
    if (unkept == repository.unkept.end()) continue;
    cause = unkept->second +
            " holds fields vxrepo does not write (another tool made it); "
            "vxrepo does not re-sign it, since that would drop them";
    return false;
  }
  return true;
}

bool WriteRole(Repository& repository, const Keyring& keyring, const std::string& role,
               std::string& cause, const std::vector<const TufPrivateKey*>& extraSigners) {
  // Asked again here although Publish has already asked, since WriteRole can also be called
  // directly.
  if (!CanRewrite(repository, {role}, cause)) return false;
  const TufRoleKeys& keys = repository.root.roles[role];
  if (!EnoughKeys(keyring, keys, role, cause)) return false;
  std::vector<const TufPrivateKey*> signers = KeysOf(keyring, keys);
  // A key can belong to both the current role and the extra signers, and then it must sign only
  // once. Keys are compared by pointer, which tells them apart only when both lists point into the
  // same keyring.
  for (const TufPrivateKey* extra : extraSigners) {
    bool listed = false;
    for (const TufPrivateKey* signer : signers) listed = listed || signer == extra;
    if (!listed) signers.push_back(extra);
  }
  // The expiry counts from repository.now and not from the old expiry, so signing again early does
  // not add the time that was left.
  long long expires = repository.now + repository.periods[role];
  std::string dir = MetadataDir(repository);
  bool consistent = repository.root.consistentSnapshot;
  std::string document;
  TufError error;
  int result = TUF_OK;
  long long version = 0;
  if (role == "root") {
    repository.root.expires = expires;
    // The root's version is written as it stands, while the other roles are raised by one below.
    // Whoever changes the root sets its new version before calling this.
    version = repository.root.version;
    result = TufWriteRoot(repository.root, signers, document, error);
  } else if (role == "targets") {
    // The version is raised in memory before anything is written, so after a failure the
    // Repository is ahead of the disk and should be loaded afresh before another try.
    version = ++repository.targets.version;
    repository.targets.expires = expires;
    result = TufWriteTargets(repository.targets, signers, document, error);
    // The snapshot now describes the new targets document, but only in memory; until the snapshot
    // itself is written, the one on disk still names the old version.
    repository.snapshot.meta["targets.json"] = MetaOf(version, document);
  } else if (role == "snapshot") {
    version = ++repository.snapshot.version;
    repository.snapshot.expires = expires;
    result = TufWriteSnapshot(repository.snapshot, signers, document, error);
    repository.timestamp.snapshot = MetaOf(version, document);
  } else {
    // The timestamp is the top of the chain, so nothing records its version or hash.
    ++repository.timestamp.version;
    repository.timestamp.expires = expires;
    result = TufWriteTimestamp(repository.timestamp, signers, document, error);
  }
  if (result != TUF_OK) {
    cause = role + ": " + error.message;
    return false;
  }
  // Every root version stays, so that a client can walk the chain; with
  // consistent snapshots a client fetches VERSION.ROLE.json, and the plain
  // name serves the others.
  if ((role == "root" || (consistent && role != "timestamp")) &&
      !WriteWholeFile(dir + "/" + std::to_string(version) + "." + role + ".json", document, 0644,
                      cause))
    return false;
  // The plain name is replaced last, so when it names a new version the numbered file is already
  // there. With consistent snapshots, version 2 of targets is written as 2.targets.json and then
  // as targets.json.
  return WriteWholeFile(dir + "/" + role + ".json", document, 0644, cause);
}

// The order is fixed: the snapshot needs the hash of the finished targets document, and the
// timestamp that of the finished snapshot. The root is not written here. A failure midway leaves
// the later roles as they were on disk, with the old timestamp still naming the old snapshot.
bool Publish(Repository& repository, const Keyring& keyring, bool targetsChanged,
             std::string& cause) {
  std::vector<std::string> roles = {"snapshot", "timestamp"};
  if (targetsChanged) roles.push_back("targets");
  if (!CanRewrite(repository, roles, cause)) return false;  // before anything is written
  if (targetsChanged && !WriteRole(repository, keyring, "targets", cause)) return false;
  return WriteRole(repository, keyring, "snapshot", cause) &&
         WriteRole(repository, keyring, "timestamp", cause);
}

// One plain name of a target path: no empty, "." or ".." part, no "\",
// ":", blank or control character, and no leading ".".
static bool PlainPart(const std::string& part) {
  // Refusing a leading "." also covers "." and "..", so no part can climb out of the fixes tree.
  if (part.empty() || part[0] == '.') return false;
  // The unsigned type matters: as plain signed chars, bytes from 0x80 up would be negative and
  // fail the test for control characters. Such bytes are allowed.
  for (unsigned char c : part)
    if (c < 0x20 || c == 0x7F || c == ' ' || c == '\\' || c == ':') return false;
  return true;
}

static bool PlainTargetPath(const std::string& path) {
  size_t start = 0;
  while (true) {
    size_t slash = path.find('/', start);
    // "v4/../etc" is split into "v4" and "..", and the second fails. A leading, doubled or
    // trailing slash leaves an empty part, which fails as well, so absolute paths are refused too.
    if (!PlainPart(path.substr(start, slash == std::string::npos ? slash : slash - start)))
      return false;
    if (slash == std::string::npos) return true;
    start = slash + 1;
  }
}

bool CheckTargetPath(const std::string& path, std::string& cause) {
  if (PlainTargetPath(path)) return true;
  cause = "the target path " + path +
          " is not plain names joined by / (no blank, \\, :, leading . or empty part)";
  return false;
}

// Copies source to destination (replaced whole), hashing what it copies.
static bool CopyHashed(const std::string& source, const std::string& destination,
                       TufTargetFile& target, std::string& cause) {
  std::ifstream in(source, std::ios::binary);
  if (!in) {
    cause = "cannot read " + source;
    return false;
  }
  std::error_code error;
  // The error is not looked at here; if the directory is still missing, opening the output file
  // fails and that is what gets reported.
  fs::create_directories(fs::path(destination).parent_path(), error);
  AtomicFile file;
  FILE* out = AtomicFileBegin(file, destination, 0644) == 0 ? AtomicFileStream(file) : nullptr;
  if (out == nullptr) {
    cause = "cannot write " + destination;
    return false;
  }
  TufDigests digests;
  std::vector<char> buffer(1 << 16);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    // The last read usually comes up short and sets the fail state, yet its bytes count. They are
    // hashed and written before the loop looks at the stream again; a file of 70000 bytes gives
    // 65536 and then 4464.
    size_t got = static_cast<size_t>(in.gcount());
    if (got == 0) break;
    TufDigestsAdd(digests, buffer.data(), got);
    if (std::fwrite(buffer.data(), 1, got, out) != got) {
      cause = "cannot write " + destination;
      return false;
    }
  }
  // Both the end of the file and a read error stop the loop, and only bad() tells them apart.
  // Without this test a file cut short by an error would be committed with a matching hash.
  if (in.bad()) {
    cause = "cannot read " + source;
    return false;
  }
  target.length = digests.length;
  TufHashes hashes = TufDigestsFinish(digests);
  target.hashes = {{"sha256", hashes["sha256"]}};
  // The commit comes after every read and write has succeeded, and the length and hash in target
  // describe exactly the bytes that were passed on.
  if (AtomicFileCommit(file) != 0) {
    cause = "cannot write " + destination;
    return false;
  }
  return true;
}

// The name a client fetches a target by with consistent snapshots.
static std::string HashedName(const std::string& path, const TufTargetFile& target) {
  // "v4/vx401/B01.ZIP" becomes "v4/vx401/HASH.B01.ZIP". Without a slash rfind gives npos, and npos
  // + 1 wraps to 0, so the whole path is taken as the name.
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  return dir + target.hashes.at("sha256") + "." + path.substr(slash + 1);
}

bool AddTargetFile(Repository& repository, const std::string& path, const std::string& file,
                   std::string& cause) {
  // The path is checked before it is joined to the fixes directory, since it decides where files
  // are written.
  if (!CheckTargetPath(path, cause)) return false;
  fs::path fixes(FixesDir(repository));
  std::string destination = (fixes / path).string();
  TufTargetFile target;
  std::error_code error;
  // The file may already be the one in place (a tree taken over as it is).
  if (fs::exists(destination, error) && fs::equivalent(file, destination, error)) {
    std::string content;
    if (!ReadWholeFile(file, content)) {
      cause = "cannot read " + file;
      return false;
    }
    target.length = static_cast<long long>(content.size());
    target.hashes = {{"sha256", TufSha256Hex(content)}};
  } else if (!CopyHashed(file, destination, target, cause)) {
    return false;
  }
  if (repository.root.consistentSnapshot) {
    std::string hashed = (fixes / HashedName(path, target)).string();
    // The copy is made from the destination, so it holds the bytes that were hashed. Adding the
    // same content again gives the same name, and without overwrite_existing that second add would
    // fail.
    fs::copy_file(destination, hashed, fs::copy_options::overwrite_existing, error);
    if (error) {
      cause = "cannot write " + hashed + ": " + error.message();
      return false;
    }
  }
  // The entry is set only once the files are in place, and it replaces an earlier one for the same
  // path. It stays in memory until targets is signed.
  repository.targets.targets[path] = target;
  return true;
}

bool RemoveTargets(Repository& repository, const std::string& path, std::string& cause) {
  fs::path fixes(FixesDir(repository));
  // The slash keeps "v4/vx40" from matching "v4/vx401/B01.ZIP", while "v4/vx401" matches
  // everything below it.
  std::string below = path + "/";
  bool removed = false;
  for (auto it = repository.targets.targets.begin(); it != repository.targets.targets.end();) {
    if (it->first != path && it->first.compare(0, below.size(), below) != 0) {
      ++it;
      continue;
    }
    std::error_code error;
    // A file that is already gone is no error, so the entry can still be dropped from the list.
    fs::remove(fixes / it->first, error);
    // HashedName calls at("sha256") and would throw for an entry that lists only other hashes.
    if (it->second.hashes.count("sha256"))
      fs::remove(fixes / HashedName(it->first, it->second), error);
    // erase() returns the next entry; the old iterator is no longer valid, which is why the loop
    // header does not advance it.
    it = repository.targets.targets.erase(it);
    removed = true;
  }
  if (!removed) cause = "no target is " + path + " or below it";
  return removed;
}
