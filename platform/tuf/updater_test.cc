/*
 * Runs the update client against a small signed repository served over loopback HTTP, and compares
 * its error codes, messages and trust state with what each situation calls for. Site ties the
 * parts together: it publishes the repository, starts the server, trusts the first root, and hands
 * out clients that share only the state directory and the clock gNow. A test changes the
 * repository in memory, signs and writes the changed roles, and then refreshes, searches,
 * downloads or lists through a client. Order matters throughout: a targets role is written before
 * the snapshot that names it, and the snapshot before the timestamp. Tables drive the refusal,
 * root rotation and delegation cases, each on a new Site.
 */
#include "platform/tuf/updater.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "testing/httpserver.h"
#include "testing/testsupport.h"
#include "testing/tufrepository.h"

namespace {

using testing_support::HttpServer;
using testing_support::ListDir;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::TufRepository;
using testing_support::WriteFile;

const long long kNow = 1798200000;  // 2026-12-25T12:00:00Z
const long long kDay = 86400;
// The time that clients see through Clock. It is global because TufConfig::now is a plain function
// pointer with no argument to carry state. A test may move it forward, so Site::Make sets it back
// to kNow, and a test without a Site has to do that itself.
long long gNow = kNow;
long long Clock() { return gNow; }

// A repository served over loopback HTTP and a client trust state made from
// its first root.  The repository holds VERSIONS.TXT in the top-level
// targets and v4/vx401/B01.ZIP in the delegated role v4 (paths v4/*/*).
struct Site {
  // Declared first and so destroyed last: the server, which serves files below this directory, is
  // gone before the directory object is.
  TempDir temp;
  TufRepository repo;
  HttpServer server;
  std::string state;
  // Limits that Configure copies into each client. A test changes them here, before the next
  // Refresh or Get, because those build their client inside and give no access to its config.
  long long maxTimestampLength = 512 * 1024;
  int maxRootRotations = 32;

  // Publishes timestamp, snapshot, targets and v4 at version 2 while the root stays at version 1;
  // the version numbers expected in the tests below count from there. After it the trust state
  // holds the first root alone, since no refresh has run. A failed ASSERT returns from Make only,
  // not from the test that called it.
  void Make(bool consistent = true) {
    gNow = kNow;
    testing_support::TufRepositoryInit(repo, temp / "repo", kNow, consistent);
    testing_support::TufRepositoryAddTarget(repo, "VERSIONS.TXT", "v4\n");
    testing_support::TufRepositoryDelegate(repo, "targets", "v4", {"v4/*/*"}, false);
    testing_support::TufRepositoryAddTarget(repo, "v4/vx401/B01.ZIP", "PK fix 1", "v4");
    testing_support::TufRepositoryPublish(repo);
    ASSERT_TRUE(server.Start(temp / "repo"));
    state = temp / "state";
    TufError error;
    ASSERT_EQ(TufInitState(state, testing_support::TufRepositoryFile(repo, "1.root.json"), error),
              TUF_OK);
  }
  // Has to run before TufRefresh. The server's URL and the limits are read at the time of the
  // call, so a client configured after a test has restarted the server or changed a limit gets the
  // new values.
  void Configure(TufClient& client) {
    client.config.metadataUrl = server.Url() + "/metadata";
    client.config.targetsUrl = server.Url() + "/targets";
    client.config.stateDir = state;
    client.config.now = Clock;
    client.config.maxTimestampLength = maxTimestampLength;
    client.config.maxRootRotations = maxRootRotations;
  }
  // Each call uses a new client, so anything remembered from an earlier refresh can only have come
  // through the state directory, as it would between two runs of a program.
  int Refresh(TufError& error) {
    TufClient client;
    Configure(client);
    return TufRefresh(client, error);
  }
  // Refresh, find and fetch path.
  int Get(const std::string& path, std::string& data, TufError& error) {
    // Stops at the first step that fails and returns its code. When the refresh or the search
    // fails, the fetch is not reached and data is left as the caller passed it, which is why
    // callers that reuse data clear it first.
    TufClient client;
    Configure(client);
    TufTargetFile file;
    if (int code = TufRefresh(client, error)) return code;
    if (int code = TufFindTarget(client, path, file, error)) return code;
    return TufFetchTarget(client, path, file, data, error);
  }
  // Refresh client, then list every target.
  int List(TufClient& client, std::vector<std::pair<std::string, TufTargetFile>>& listed,
           TufError& error) {
    // The client belongs to the caller, so that a test can list again from the same refreshed
    // metadata under another configuration.
    Configure(client);
    if (int code = TufRefresh(client, error)) return code;
    return TufListTargets(client, listed, error);
  }
  // The delegated roles a fresh search for path fetches, in order (the
  // top-level metadata trusted already).
  std::vector<std::string> RolesFetchedFor(const std::string& path) {
    // Works from the server's request log: the log is emptied, the delegated roles are removed
    // from the trust state, and the requests of one refresh and one search are turned back into
    // role names in the order they came.
    TufError error;
    std::vector<std::string> order;
    TufClient client;
    Configure(client);
    TufTargetFile file;
    testing_support::WriteFile(server.log, "");
    // Only the four top-level files stay. A delegated role kept from an earlier search could
    // otherwise be used without a request and would then be absent from the log.
    for (const std::string& name : ListDir(state))
      if (name != "root.json" && name != "timestamp.json" && name != "snapshot.json" &&
          name != "targets.json")
        unlink((state + "/" + name).c_str());
    EXPECT_EQ(TufRefresh(client, error), TUF_OK);
    // The result is ignored on purpose: callers also ask for paths that no role lists, and the
    // roles visited on the way are what counts.
    TufFindTarget(client, path, file, error);
    for (const std::string& request : server.Requests()) {
      // /metadata/VERSION.ROLE.json
      std::string name = request.substr(request.rfind('/') + 1);
      // Drops the version. For "/metadata/3.v4-late.json" the name is "3.v4-late.json" after the
      // last slash and "v4-late.json" after the first dot; taking off the five characters of
      // ".json" leaves "v4-late".
      name = name.substr(name.find('.') + 1);
      // An unversioned "timestamp.json" has already become "json" here. Its size less 5 wraps
      // round to the largest size_t, so substr keeps the whole word, and the condition below drops
      // it by the name "json".
      std::string role = name.substr(0, name.size() - 5);
      if (role != "timestamp" && role != "snapshot" && role != "targets" && role != "root" &&
          role != "json")
        order.push_back(role);
    }
    return order;
  }
  // The whole trust state as file name to contents, so that two moments can be compared with
  // Changed byte for byte, including files that came or went.
  std::map<std::string, std::string> State() const {
    std::map<std::string, std::string> files;
    for (const std::string& name : ListDir(state)) files[name] = ReadFile(state + "/" + name);
    return files;
  }
  std::string Metadata(const std::string& name) const {
    return testing_support::TufRepositoryFile(repo, name);
  }
  // Replaces the served bytes only. Nothing is signed and the roles in memory stay as they are,
  // which makes it the way to bring back a correctly signed older file or to put a file under
  // another name.
  void Serve(const std::string& name, const std::string& data) {
    WriteFile(repo.dir + "/metadata/" + name, data);
  }
  // Signs and writes the role as it stands in memory without raising its version; callers raise
  // the version first when the client is to see something newer.
  void Write(const std::string& role) { testing_support::TufRepositoryWrite(repo, role); }
  // A new snapshot and timestamp naming the targets roles as they are now.
  void Reindex() {
    // The snapshot goes first because the timestamp describes the snapshot file just written. The
    // entries in repo.snapshot.meta are taken as they are, so a test can alter them before the
    // call and have the altered entries signed.
    repo.snapshot.version++;
    Write("snapshot");
    repo.timestamp.version++;
    Write("timestamp");
  }
  // The name of a target below the repository's targets directory. With consistent snapshots the
  // hash goes before the last path component: "v4/vx401/B01.ZIP" becomes "v4/vx401/", the sha256
  // hash, "." and "B01.ZIP". The path must be listed by the top-level targets or by v4; for any
  // other path, operator[] would add an empty entry to v4, which has no sha256 for at() to return.
  std::string TargetName(const std::string& path) {
    const TufTargetFile& file = repo.targets.targets.count(path)
                                    ? repo.targets.targets[path]
                                    : repo.delegated["v4"].targets[path];
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    return repo.root.consistentSnapshot ? dir + file.hashes.at("sha256") + "." + name : path;
  }
};

// The version in a file of the trust state, read with the parser its name calls for; a name other
// than the first three is read as a targets role. Content that does not parse falls through to the
// targets parser and ends in -1, which equals no version a test expects.
long long TrustedVersion(const Site& site, const std::string& file) {
  TufError error;
  std::string data = ReadFile(site.state + "/" + file);
  TufRoot root;
  TufTimestamp timestamp;
  TufSnapshot snapshot;
  TufTargets targets;
  if (file == "root.json" && TufReadRoot(data, root, nullptr, error) == TUF_OK) return root.version;
  if (file == "timestamp.json" && TufReadTimestamp(data, timestamp, nullptr, error) == TUF_OK)
    return timestamp.version;
  if (file == "snapshot.json" && TufReadSnapshot(data, snapshot, nullptr, error) == TUF_OK)
    return snapshot.version;
  if (TufReadTargets(data, file, targets, nullptr, error) == TUF_OK) return targets.version;
  return -1;
}

TEST(TufClientWorkflow, RefreshesAndDownloadsWithAndWithoutConsistentSnapshots) {
  for (bool consistent : {true, false}) {
    Site site;
    site.Make(consistent);
    TufError error;
    ASSERT_EQ(site.Refresh(error), TUF_OK) << error.message;
    // A refresh alone brings in the four top-level roles. The delegated v4.json is absent until a
    // search needs it, and the Get below adds it.
    EXPECT_EQ(ListDir(site.state), (std::vector<std::string>{"root.json", "snapshot.json",
                                                             "targets.json", "timestamp.json"}));
    std::string data;
    ASSERT_EQ(site.Get("v4/vx401/B01.ZIP", data, error), TUF_OK) << error.message;
    EXPECT_EQ(data, "PK fix 1");
    // The state keeps the metadata byte for byte as it was served, so signatures and hashes can be
    // checked again from the file.
    EXPECT_EQ(ReadFile(site.state + "/v4.json"), site.Metadata("v4.json"));

    // The next moment of the repository is taken up, and kept under
    // non-versioned names.
    testing_support::TufRepositoryAddTarget(site.repo, "v4/vx402/B01.ZIP", "PK fix 2", "v4");
    testing_support::TufRepositoryPublish(site.repo);
    ASSERT_EQ(site.Get("v4/vx402/B01.ZIP", data, error), TUF_OK) << error.message;
    EXPECT_EQ(data, "PK fix 2");
    // Site::Make published version 2 and the publish above made it 3. All four roles are checked,
    // since each is fetched under a versioned name in one layout and a plain name in the other but
    // has to be stored under the plain name in both.
    EXPECT_EQ(TrustedVersion(site, "timestamp.json"), 3);
    EXPECT_EQ(TrustedVersion(site, "snapshot.json"), 3);
    EXPECT_EQ(TrustedVersion(site, "targets.json"), 3);
    EXPECT_EQ(TrustedVersion(site, "v4.json"), 3);
  }
}

TEST(TufClientWorkflow, DownloadsToAFileReplacedWhole) {
  Site site;
  site.Make();
  TufClient client;
  site.Configure(client);
  TufError error;
  ASSERT_EQ(TufRefresh(client, error), TUF_OK) << error.message;
  TufTargetFile file;
  ASSERT_EQ(TufFindTarget(client, "VERSIONS.TXT", file, error), TUF_OK);
  std::string destination = site.temp / "VERSIONS.TXT";
  // An existing, longer file shows that the download replaces the file whole instead of writing
  // over its beginning.
  WriteFile(destination, "the old file");
  ASSERT_EQ(TufDownloadTarget(client, "VERSIONS.TXT", file, destination, error), TUF_OK);
  EXPECT_EQ(ReadFile(destination), "v4\n");
  EXPECT_EQ(TufCheckLocalTarget(destination, file, error), TUF_OK);

  // A download that fails its check leaves the old file and no temporary.
  WriteFile(site.repo.dir + "/targets/" + site.TargetName("VERSIONS.TXT"), "v5\n");
  // "v5\n" has the same 3 bytes of length as "v4\n", so the length check cannot tell them apart
  // and the hash has to refuse it.
  EXPECT_EQ(TufDownloadTarget(client, "VERSIONS.TXT", file, destination, error), TUF_E_HASH);
  EXPECT_EQ(error.target, "VERSIONS.TXT");
  EXPECT_EQ(ReadFile(destination), "v4\n");
  // The complete listing is compared, so a temporary file left beside the destination would show
  // up as one name too many.
  EXPECT_EQ(ListDir(site.temp.path()),
            (std::vector<std::string>{"VERSIONS.TXT", "repo", "repo.requests", "state"}));
  EXPECT_EQ(TufCheckLocalTarget(site.repo.dir + "/targets/" + site.TargetName("VERSIONS.TXT"), file,
                                error),
            TUF_E_HASH);
}

// One case of the table below. The actions are lambdas without captures, which convert to the
// plain function pointer, so anything they need has to be reached through the Site.
struct Attack {
  const char* name;
  // May refresh the client once more to make a newer version trusted before changing what is
  // served. An ASSERT that fails in here ends only the lambda, not the case.
  void (*prepare)(Site& site);  // after a first good refresh
  const char* target;           // "" when the refresh itself must fail
  int code;
  // The role that error.role must name; empty when a target file was refused, since no metadata is
  // at fault then.
  const char* role;
  const char* said;       // part of the message
  // Compared for equality with what Changed returns, so the files named here must change and no
  // others may. The form is sorted names, each followed by a comma, as in
  // "snapshot.json,timestamp.json,".
  const char* mayChange;  // files of roles that verified before the refusal
};

// The names of the files that differ between two trust states.
std::string Changed(const std::map<std::string, std::string>& before,
                    const std::map<std::string, std::string>& after) {
  std::string names;
  // The union of both sides' names; insert leaves entries that are already there alone, and only
  // the names are used. A file present on one side alone therefore counts as changed, and the map
  // gives the names in sorted order.
  std::map<std::string, std::string> all = before;
  all.insert(after.begin(), after.end());
  for (const auto& [name, data] : all) {
    auto b = before.find(name), a = after.find(name);
    if (b == before.end() || a == after.end() || b->second != a->second) names += name + ",";
  }
  return names;
}

// Each attack on a repository the client trusted once: refused with its
// error.  The refused metadata is never written; what changes in the trust
// state is only what verified in the steps before it (TUF 1.0 persists
// each role as it passes: sections 5.3.8, 5.4.5, 5.5.7, 5.6.6).
TEST(TufClientWorkflow, RefusesEachAttackAndChangesNothing) {
  const Attack attacks[] = {
      {"timestamp rolled back",
       [](Site& s) {
         // Copied before the publish, which replaces timestamp.json. The client then trusts
         // version 3 and is served the correctly signed version 2 again, so only the version
         // comparison can refuse it.
         std::string old = s.Metadata("timestamp.json");
         testing_support::TufRepositoryPublish(s.repo);
         TufError e;
         ASSERT_EQ(s.Refresh(e), TUF_OK) << e.message;
         s.Serve("timestamp.json", old);
       },
       "", TUF_E_ROLLBACK, "timestamp", "version 2 is older than the trusted version 3", ""},
      {"snapshot rolled back by a new timestamp",
       [](Site& s) {
         // The timestamp's entry for snapshot version 2, put back once version 3 is trusted. Only
         // the timestamp is written: going through Reindex would also write a new snapshot.
         // Timestamp version 4 is itself newer and well signed, yet it is not stored, because the
         // version it names for the snapshot is checked before it is kept.
         TufMetaFile old = s.repo.timestamp.snapshot;
         testing_support::TufRepositoryPublish(s.repo);
         TufError e;
         ASSERT_EQ(s.Refresh(e), TUF_OK) << e.message;
         s.repo.timestamp.snapshot = old;
         s.repo.timestamp.version++;
         s.Write("timestamp");
       },
       "", TUF_E_ROLLBACK, "snapshot", "older than the trusted version 3", ""},
      {"targets rolled back by a new snapshot",
       [](Site& s) {
         // Here the older entry sits one level down, in the snapshot. Timestamp version 4 passes
         // its own checks and is stored before the snapshot is refused, hence timestamp.json among
         // the changes.
         TufMetaFile old = s.repo.snapshot.meta["targets.json"];
         testing_support::TufRepositoryPublish(s.repo);
         TufError e;
         ASSERT_EQ(s.Refresh(e), TUF_OK) << e.message;
         s.repo.snapshot.meta["targets.json"] = old;
         s.Reindex();
       },
       "", TUF_E_ROLLBACK, "targets", "older than the trusted version 3", "timestamp.json,"},
      {"a delegated role rolled back by a new snapshot",
       [](Site& s) {
         // No target is requested, so the client has not loaded v4 at all. The trusted version 3
         // comes from the snapshot it already holds, and the refresh itself refuses the new one.
         TufMetaFile old = s.repo.snapshot.meta["v4.json"];
         testing_support::TufRepositoryPublish(s.repo);
         TufError e;
         ASSERT_EQ(s.Refresh(e), TUF_OK) << e.message;
         s.repo.snapshot.meta["v4.json"] = old;
         s.Reindex();
       },
       "", TUF_E_ROLLBACK, "v4", "older than the trusted version 3", "timestamp.json,"},
      {"a delegated role left out of a new snapshot",
       [](Site& s) {
         // Omitting a role would be a way round the version comparison, so a snapshot that stops
         // listing a role the trusted snapshot lists is refused as a rollback too.
         s.repo.snapshot.meta.erase("v4.json");
         s.Reindex();
       },
       "", TUF_E_ROLLBACK, "snapshot", "no longer lists v4.json", "timestamp.json,"},
      {"root rolled back",
       [](Site& s) {
         std::string first = s.Metadata("1.root.json");
         testing_support::TufRepositoryPublishRoot(s.repo);
         TufError e;
         ASSERT_EQ(s.Refresh(e), TUF_OK) << e.message;
         // The client trusts root version 2, so the next name it asks for is 3.root.json. Version
         // 1 is below the trusted version and gives the rollback error; a root equal to the
         // trusted one, as in a later case, gives the version error instead.
         s.Serve("3.root.json", first);
       },
       "", TUF_E_ROLLBACK, "root", "version 1 is older than the trusted version 2", ""},
      {"the trusted root expired (new roots withheld)",
       [](Site& s) { gNow = s.repo.root.expires + 1; }, "", TUF_E_EXPIRED, "root",
       "root metadata version 1 expired at", ""},
      {"timestamp expired",
       [](Site& s) {
         // One second before the clock's time, which is the 11:59:59Z in the expected message.
         s.repo.timestamp.expires = kNow - 1;
         s.repo.timestamp.version++;
         s.Write("timestamp");
       },
       "", TUF_E_EXPIRED, "timestamp", "expired at 2026-12-25T11:59:59Z", ""},
      {"the same timestamp served until it expired",
       [](Site& s) {
         // Valid for one day from kNow and accepted at first. The clock then moves on two days
         // while the server goes on giving the same version 3, so an unchanged timestamp must have
         // its expiry checked again.
         s.repo.timestamp.expires = kNow + kDay;
         s.repo.timestamp.version++;
         s.Write("timestamp");
         TufError e;
         ASSERT_EQ(s.Refresh(e), TUF_OK) << e.message;
         gNow = kNow + 2 * kDay;
       },
       "", TUF_E_EXPIRED, "timestamp", "version 3 expired at 2026-12-26T12:00:00Z", ""},
      {"snapshot expired",
       [](Site& s) {
         s.repo.snapshot.expires = kNow - 1;
         s.Reindex();
       },
       "", TUF_E_EXPIRED, "snapshot", "expired", "timestamp.json,"},
      {"targets expired",
       [](Site& s) {
         // The version is raised and the role written before Reindex, so the new snapshot
         // describes exactly this file. Without that the hash or version check would refuse it
         // before its expiry was looked at.
         s.repo.targets.expires = kNow - 1;
         s.repo.targets.version++;
         s.Write("targets");
         s.Reindex();
       },
       "", TUF_E_EXPIRED, "targets", "expired", "snapshot.json,timestamp.json,"},
      {"a delegated role expired",
       [](Site& s) {
         // The refresh succeeds, which stores the new snapshot and timestamp; the refusal comes
         // from the search that loads v4. The v4.json from the first download must stay as it was.
         s.repo.delegated["v4"].expires = kNow - 1;
         s.repo.delegated["v4"].version++;
         s.Write("v4");
         s.Reindex();
       },
       "v4/vx401/B01.ZIP", TUF_E_EXPIRED, "v4", "expired", "snapshot.json,timestamp.json,"},
      {"targets of another moment under the snapshot's version",
       [](Site& s) {
         std::string old = s.Metadata("targets.json");
         testing_support::TufRepositoryPublish(s.repo);
         // Both names are replaced, so the result does not depend on which of them the client asks
         // for. The file is correctly signed, but the snapshot gives the hash of version 3.
         s.Serve("3.targets.json", old);
         s.Serve("targets.json", old);
       },
       "", TUF_E_HASH, "targets", "does not match the sha256 hash the snapshot metadata gives",
       "snapshot.json,timestamp.json,"},
      {"targets of another moment, the snapshot giving no hashes",
       [](Site& s) {
         std::string old = s.Metadata("targets.json");
         testing_support::TufRepositoryPublish(s.repo);
         // With the hashes gone and the length set to -1, for none given, the version is all the
         // snapshot still says about the file, so the version check has to catch the older one by
         // itself.
         s.repo.snapshot.meta["targets.json"].hashes.clear();
         s.repo.snapshot.meta["targets.json"].length = -1;
         s.Reindex();
         s.Serve("3.targets.json", old);
         s.Serve("targets.json", old);
       },
       "", TUF_E_VERSION, "targets", "is version 2 where the snapshot metadata names version 3",
       "snapshot.json,timestamp.json,"},
      {"a snapshot of another moment under the timestamp's version",
       [](Site& s) {
         std::string old = s.Metadata("snapshot.json");
         testing_support::TufRepositoryPublish(s.repo);
         s.Serve("3.snapshot.json", old);
         s.Serve("snapshot.json", old);
       },
       "", TUF_E_HASH, "snapshot", "the timestamp metadata gives", "timestamp.json,"},
      {"a snapshot longer than the timestamp gives",
       [](Site& s) {
         testing_support::TufRepositoryPublish(s.repo);
         // Four spaces after a JSON document leave it valid, so it is the length from the
         // timestamp that stops it. The plain name keeps the good bytes: a client that asked for
         // it by mistake would succeed and fail this case.
         s.Serve("3.snapshot.json", s.Metadata("3.snapshot.json") + "    ");
         s.Serve("snapshot.json", s.Metadata("3.snapshot.json"));
       },
       "", TUF_E_TOO_LONG, "snapshot", "longer than its length", "timestamp.json,"},
      {"an endless timestamp",
       [](Site& s) {
         // No parent role gives the timestamp a length, so only the configured limit ends the
         // download. It is lowered here so that the message has a known number, and the server is
         // restarted with the path it is to serve without end.
         s.maxTimestampLength = 100000;
         ASSERT_TRUE(s.server.Start(s.repo.dir, {"/metadata/timestamp.json"}));
       },
       "", TUF_E_TOO_LONG, "timestamp", "longer than its length of 100000 bytes", ""},
      {"an endless target",
       [](Site& s) {
         // The limit for a target is the length in the metadata that lists it, 3 bytes for
         // VERSIONS.TXT, however much the server sends.
         ASSERT_TRUE(s.server.Start(s.repo.dir, {"/targets/" + s.TargetName("VERSIONS.TXT")}));
       },
       "VERSIONS.TXT", TUF_E_TOO_LONG, "", "the target VERSIONS.TXT is longer than its length of 3",
       ""},
      {"a target one byte longer",
       [](Site& s) {
         WriteFile(s.repo.dir + "/targets/" + s.TargetName("VERSIONS.TXT"), "v4\n\n");
       },
       "VERSIONS.TXT", TUF_E_TOO_LONG, "", "longer than its length", ""},
      {"a target one byte shorter",
       [](Site& s) { WriteFile(s.repo.dir + "/targets/" + s.TargetName("VERSIONS.TXT"), "v4"); },
       "VERSIONS.TXT", TUF_E_HASH, "", "is 2 bytes where its length is 3", ""},
      {"a target of its length with other bytes",
       [](Site& s) {
         // The same 8 bytes of length as the real target, differing in the last one, so only the
         // hash can tell.
         WriteFile(s.repo.dir + "/targets/" + s.TargetName("v4/vx401/B01.ZIP"), "PK fix 9");
       },
       "v4/vx401/B01.ZIP", TUF_E_HASH, "", "does not match its sha", ""},
      {"timestamp signed by a key the root does not list",
       [](Site& s) {
         const TufPrivateKey& stranger = testing_support::TufRepositoryNewKey(s.repo, "stranger");
         // An entry in signers takes the place of the role's own keys when the role is written.
         // The root stays as it is, so the signature is sound but counts for nothing.
         s.repo.signers["timestamp"] = {&stranger};
         s.repo.timestamp.version++;
         s.Write("timestamp");
       },
       "", TUF_E_SIGNATURE, "timestamp",
       "has 0 valid signatures of the 1 the trusted root requires", ""},
      {"timestamp signed with a revoked key",
       [](Site& s) {
         // Copied by value, because clearing the list on the next line destroys the key it holds.
         TufPrivateKey revoked = s.repo.keys["timestamp"][0];
         s.repo.keys["timestamp"].clear();
         const TufPrivateKey& fresh = testing_support::TufRepositoryNewKey(s.repo, "timestamp");
         s.repo.root.keys[TufKeyId(fresh.publicKey)] = fresh.publicKey;
         s.repo.root.roles["timestamp"] = TufRoleKeys{{TufKeyId(fresh.publicKey)}, 1};
         // The new root is published before the other roles, and the client refreshes once with
         // the new key; only then does the older key sign again.
         testing_support::TufRepositoryPublishRoot(s.repo);
         testing_support::TufRepositoryPublish(s.repo);
         TufError e;
         ASSERT_EQ(s.Refresh(e), TUF_OK) << e.message;
         // signers holds pointers, so the copied key is kept in the repository, which outlives
         // this lambda.
         s.repo.keys["stolen"] = {revoked};
         s.repo.signers["timestamp"] = {&s.repo.keys["stolen"][0]};
         s.repo.timestamp.version++;
         s.Write("timestamp");
       },
       "", TUF_E_SIGNATURE, "timestamp", "0 valid signatures", ""},
      {"snapshot below its threshold",
       [](Site& s) {
         const TufPrivateKey& second = testing_support::TufRepositoryNewKey(s.repo, "snapshot");
         s.repo.root.keys[TufKeyId(second.publicKey)] = second.publicKey;
         s.repo.root.roles["snapshot"].keyids.push_back(TufKeyId(second.publicKey));
         s.repo.root.roles["snapshot"].threshold = 2;
         testing_support::TufRepositoryPublishRoot(s.repo);
         testing_support::TufRepositoryPublish(s.repo);
         TufError e;
         ASSERT_EQ(s.Refresh(e), TUF_OK) << e.message;
         // The publish above signed with both snapshot keys and was accepted. From here only the
         // first signs, which gives 1 of the 2 signatures needed, although that key is still
         // listed.
         s.repo.signers["snapshot"] = {&s.repo.keys["snapshot"][0]};
         s.Reindex();
       },
       "", TUF_E_SIGNATURE, "snapshot", "has 1 valid signature of the 2 the trusted root requires",
       "timestamp.json,"},
      {"a delegated role signed by another key",
       [](Site& s) {
         const TufPrivateKey& stranger = testing_support::TufRepositoryNewKey(s.repo, "stranger");
         s.repo.signers["v4"] = {&stranger};
         s.repo.delegated["v4"].version++;
         s.Write("v4");
         // The snapshot describes the wrongly signed v4 correctly, so its hash and version pass
         // and the signature is what fails. The refresh is unaffected; the search reports the
         // error.
         s.Reindex();
       },
       "v4/vx401/B01.ZIP", TUF_E_SIGNATURE, "v4", "the delegation of targets requires",
       "snapshot.json,timestamp.json,"},
      {"new root keys without the old root's threshold",
       [](Site& s) {
         const TufPrivateKey& fresh = testing_support::TufRepositoryNewKey(s.repo, "root");
         s.repo.root.keys[TufKeyId(fresh.publicKey)] = fresh.publicKey;
         s.repo.root.roles["root"] = TufRoleKeys{{TufKeyId(fresh.publicKey)}, 1};
         // The new root satisfies its own threshold with the new key, but nothing from the trusted
         // root's key vouches for it.
         s.repo.signers["root"] = {&fresh};
         testing_support::TufRepositoryPublishRoot(s.repo);
       },
       "", TUF_E_SIGNATURE, "root", "the keys of the trusted root version 1 requires", ""},
      {"a new root below its own threshold",
       [](Site& s) {
         const TufPrivateKey& a = testing_support::TufRepositoryNewKey(s.repo, "root");
         const TufPrivateKey& b = testing_support::TufRepositoryNewKey(s.repo, "root");
         s.repo.root.keys[TufKeyId(a.publicKey)] = a.publicKey;
         s.repo.root.keys[TufKeyId(b.publicKey)] = b.publicKey;
         s.repo.root.roles["root"] = TufRoleKeys{{TufKeyId(a.publicKey), TufKeyId(b.publicKey)}, 2};
         // The other half of the rule: the older key meets the threshold of root version 1, but of
         // the two keys the new root asks for only the first has signed.
         s.repo.signers["root"] = {&s.repo.keys["root"][0], &a};
         testing_support::TufRepositoryPublishRoot(s.repo);
       },
       "", TUF_E_SIGNATURE, "root", "has 1 valid signature of the 2 its own threshold requires",
       ""},
      {"a root whose file name gives another version",
       [](Site& s) {
         // Set directly, because publishing would raise the version to 2. The file is written as
         // 4.root.json and then served as 2.root.json, so a correctly signed root that jumps over
         // versions is refused by its name.
         s.repo.root.version = 4;
         testing_support::TufRepositoryWrite(s.repo, "root");
         s.Serve("2.root.json", s.Metadata("4.root.json"));
       },
       "", TUF_E_VERSION, "root", "version 4 where its file name 2.root.json names version 2", ""},
      {"the trusted root served as the next version",
       [](Site& s) { s.Serve("2.root.json", s.Metadata("1.root.json")); }, "", TUF_E_VERSION,
       "root", "version 1 where its file name 2.root.json names version 2", ""},
      {"timestamp pushed far ahead, later versions refused as rollbacks",
       [](Site& s) {
         // Signed with the real key, so the client must accept version 1000. Version 4 is then
         // refused, and stays so until the key is rotated, which a test further down goes through.
         s.repo.timestamp.version = 1000;
         s.Write("timestamp");
         TufError e;
         ASSERT_EQ(s.Refresh(e), TUF_OK) << e.message;
         s.repo.timestamp.version = 4;
         s.Write("timestamp");
       },
       "", TUF_E_ROLLBACK, "timestamp", "version 4 is older than the trusted version 1000", ""},
  };
  for (const Attack& attack : attacks) {
    SCOPED_TRACE(attack.name);
    Site site;
    site.Make();
    TufError error;
    ASSERT_EQ(site.Refresh(error), TUF_OK) << error.message;
    std::string data;
    // For a case about a target, the good target is fetched first. That proves the path works
    // before anything is changed and puts the delegated role into the trust state, where the
    // refused one must not replace it.
    if (*attack.target) {
      ASSERT_EQ(site.Get(attack.target, data, error), TUF_OK) << error.message;
    }
    data.clear();
    attack.prepare(site);
    // Taken after prepare, since prepare may refresh the client itself and those changes are
    // legitimate.
    auto before = site.State();
    int code = *attack.target ? site.Get(attack.target, data, error) : site.Refresh(error);
    EXPECT_EQ(code, attack.code) << error.message;
    EXPECT_EQ(error.role, attack.role) << error.message;
    EXPECT_NE(error.message.find(attack.said), std::string::npos) << error.message;
    std::string changed = Changed(before, site.State());
    EXPECT_EQ(changed, attack.mayChange);
    EXPECT_TRUE(data.empty());
  }
}

TEST(TufClientWorkflow, FollowsARootRotationChainVersionByVersion) {
  Site site;
  site.Make();
  TufRepository& repo = site.repo;
  // 2: a new root key, signed by the old and the new.
  const TufPrivateKey& second = testing_support::TufRepositoryNewKey(repo, "root");
  // No signers are set for this version, so both keys held for the root role sign. The root role
  // lists only the new one, which leaves the first key good for meeting version 1's threshold and
  // nothing more.
  repo.root.keys[TufKeyId(second.publicKey)] = second.publicKey;
  repo.root.roles["root"] = TufRoleKeys{{TufKeyId(second.publicKey)}, 1};
  testing_support::TufRepositoryPublishRoot(repo);
  // 3: two new keys, threshold 2: signed by version 2's key and both.
  const TufPrivateKey& a = testing_support::TufRepositoryNewKey(repo, "root");
  const TufPrivateKey& b = testing_support::TufRepositoryNewKey(repo, "root", "rsassa-pss-sha256");
  repo.root.keys[TufKeyId(a.publicKey)] = a.publicKey;
  repo.root.keys[TufKeyId(b.publicKey)] = b.publicKey;
  repo.root.roles["root"] = TufRoleKeys{{TufKeyId(a.publicKey), TufKeyId(b.publicKey)}, 2};
  // Named one by one, because the first root's key is still held for the role and would otherwise
  // sign as well.
  repo.signers["root"] = {&second, &a, &b};
  testing_support::TufRepositoryPublishRoot(repo);
  // 4: signed by the two keys of version 3 alone.
  repo.signers["root"] = {&a, &b};
  testing_support::TufRepositoryPublishRoot(repo);

  // The client starts at version 1 and may fetch two roots, so the first refresh ends at 3 and
  // still succeeds, with the timestamp and snapshot keys unchanged. The second goes on from the
  // stored version 3 to 4.
  site.maxRootRotations = 2;  // at most two versions a refresh
  TufError error;
  ASSERT_EQ(site.Refresh(error), TUF_OK) << error.message;
  EXPECT_EQ(TrustedVersion(site, "root.json"), 3);
  ASSERT_EQ(site.Refresh(error), TUF_OK) << error.message;
  EXPECT_EQ(TrustedVersion(site, "root.json"), 4);
  EXPECT_EQ(ReadFile(site.state + "/root.json"), site.Metadata("4.root.json"));
}

// Each new root must be signed by a threshold of the keys of the root
// before it and of its own; the chain stops at the first that is not, and
// that root's predecessor stays trusted.  Keys by number: 0 is the first
// root's key; versions from 2 on give their keys, threshold and signers.
TEST(TufClientWorkflow, TrustsARootOnlyWithBothThresholdsMet) {
  // One root after the first. The numbers in keys and signers are positions in the pool built
  // below, where 0 is the key of the first root.
  struct Version {
    std::vector<int> keys;
    int threshold;
    std::vector<int> signers;
  };
  struct Case {
    const char* what;
    std::vector<Version> versions;  // 2, 3, ...
    // Versions count from 1 for the root in the state, so 1 means that the first new root was
    // already refused.
    long long trusted;              // the root version trusted afterwards
  } cases[] = {
      {"one key replaced, signed by old and new, then by the new alone",
       {{{1}, 1, {0, 1}}, {{1}, 1, {1}}},
       3},
      {"signatures of keys no root lists are passed over", {{{1}, 1, {4, 0, 1, 5}}}, 2},
      {"3 of 5 with a key replaced, signed by three both list",
       {{{0, 1, 2, 3, 4}, 3, {0, 1, 2}}, {{0, 1, 3, 4, 5}, 3, {0, 1, 3}}},
       3},
      {"3 of 5 all replaced through a root signed by six",
       {{{0, 1, 2, 3, 4}, 3, {0, 1, 2}},
        {{5, 6, 7}, 3, {0, 1, 2, 5, 6, 7}},
        {{5, 6, 7}, 3, {5, 6, 7}}},
       4},
      {"3 of 5 with a key replaced, signed by only two of the old",
       {{{0, 1, 2, 3, 4}, 3, {0, 1, 2}}, {{0, 1, 3, 4, 5}, 3, {0, 4, 5}}},
       2},
      {"not signed by the new key", {{{1}, 1, {0, 2}}}, 1},
      {"not signed by the old key", {{{1}, 1, {1, 2}}}, 1},
      {"a threshold raised to 2 of 3, met by one key",
       {{{0, 1, 2}, 1, {0}}, {{0, 1, 2}, 2, {1}}},
       2},
      {"a threshold lowered from 2 of 3 to 1, signed by one key",
       {{{0, 1, 2}, 2, {0, 1}}, {{0, 1, 2}, 1, {1}}},
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Site site;
    site.Make();
    TufRepository& repo = site.repo;
    // The further keys are made under the name "pool" and not "root", so none of them signs a root
    // unless a case names it. Eight are enough for the numbers 0 to 7 used in the table.
    std::vector<const TufPrivateKey*> pool = {&repo.keys["root"][0]};
    while (pool.size() < 8) pool.push_back(&testing_support::TufRepositoryNewKey(repo, "pool"));
    // Each new root carries the whole pool among its keys. A signature must therefore be counted
    // by the key ids of the root role, not by whether the root knows the key.
    for (const TufPrivateKey* key : pool) repo.root.keys[TufKeyId(key->publicKey)] = key->publicKey;
    for (const Version& version : c.versions) {
      repo.root.roles["root"] = TufRoleKeys{{}, version.threshold};
      for (int key : version.keys)
        repo.root.roles["root"].keyids.push_back(TufKeyId(pool[key]->publicKey));
      // Each version is to be signed by its own signers alone, so the list has to be empty again
      // when the next version is filled in. In the case signed by only two of the old, version 3
      // has signatures by 0, 4 and 5: all three meet its own threshold, but version 2 lists only 0
      // and 4 of them, one short of its 3, and version 2 stays trusted.
      for (int key : version.signers) repo.signers["root"].push_back(pool[key]);
      testing_support::TufRepositoryPublishRoot(repo);
    }
    TufError error;
    // The first entry is version 2, so two entries end at version 3. Trust that stops before the
    // last version means the refresh reports a signature error, although the roots accepted until
    // then are kept.
    long long last = static_cast<long long>(c.versions.size()) + 1;
    EXPECT_EQ(site.Refresh(error), c.trusted == last ? TUF_OK : TUF_E_SIGNATURE) << error.message;
    EXPECT_EQ(TrustedVersion(site, "root.json"), c.trusted);
    EXPECT_EQ(ReadFile(site.state + "/root.json"),
              site.Metadata(std::to_string(c.trusted) + ".root.json"));
  }
}

// TUF 1.0 section 5.3.11: after an attacker pushed timestamp and snapshot
// versions far ahead with stolen keys, a root that rotates those keys lets
// the client take up the repository's real, lower versions.
TEST(TufClientWorkflow, RecoversFromAFastForwardWhenTheKeysRotate) {
  Site site;
  site.Make();
  TufRepository& repo = site.repo;
  // Both versions jump ahead under the current keys, so the client has every reason to accept
  // them.
  repo.timestamp.version = 1000;
  repo.snapshot.version = 1000;
  site.Write("snapshot");
  site.Write("timestamp");
  TufError error;
  ASSERT_EQ(site.Refresh(error), TUF_OK) << error.message;
  EXPECT_EQ(TrustedVersion(site, "timestamp.json"), 1000);

  for (const char* role : {"timestamp", "snapshot"}) {
    // The older key is dropped before the new one is made, so the role is signed by the new key
    // alone and the root lists only that one.
    repo.keys[role].clear();
    const TufPrivateKey& fresh = testing_support::TufRepositoryNewKey(repo, role);
    repo.root.keys[TufKeyId(fresh.publicKey)] = fresh.publicKey;
    repo.root.roles[role] = TufRoleKeys{{TufKeyId(fresh.publicKey)}, 1};
  }
  testing_support::TufRepositoryPublishRoot(repo);
  // Below the 1000 the client holds, these versions would be refused as rollbacks if the keys were
  // unchanged. They are written after the new root is published and are signed with the new keys.
  repo.timestamp.version = 3;
  repo.snapshot.version = 3;
  site.Write("snapshot");
  site.Write("timestamp");
  ASSERT_EQ(site.Refresh(error), TUF_OK) << error.message;
  EXPECT_EQ(TrustedVersion(site, "root.json"), 2);
  EXPECT_EQ(TrustedVersion(site, "timestamp.json"), 3);
  EXPECT_EQ(TrustedVersion(site, "snapshot.json"), 3);
}

// After the v4 delegation of Site (paths v4/*/*, non-terminating): a
// terminating v5 (v5/A), then v5-more for v5/* and v6/* (v5/B behind v5,
// v6/C, and v7/D outside its paths), and v4's own delegation v4-late
// (v4/vx403/B01.ZIP).
void DelegateV5AndV4Late(TufRepository& repo) {
  using testing_support::TufRepositoryAddTarget;
  using testing_support::TufRepositoryDelegate;
  // The calls add delegations in the order a search will meet them, so v5 has to come before
  // v5-more for its terminating flag to hide v5/B. Callers publish afterwards; nothing here
  // updates the snapshot or timestamp for them.
  TufRepositoryDelegate(repo, "targets", "v5", {"v5/*"}, true);
  TufRepositoryAddTarget(repo, "v5/A", "a", "v5");
  TufRepositoryDelegate(repo, "targets", "v5-more", {"v5/*", "v6/*"}, false);
  TufRepositoryAddTarget(repo, "v5/B", "b", "v5-more");
  TufRepositoryAddTarget(repo, "v6/C", "c", "v5-more");
  TufRepositoryAddTarget(repo, "v7/D", "d", "v5-more");
  TufRepositoryDelegate(repo, "v4", "v4-late", {"v4/vx40?/*"}, false);
  TufRepositoryAddTarget(repo, "v4/vx403/B01.ZIP", "fix 3", "v4-late");
}

TEST(TufClientWorkflow, SearchesDelegationsInPreOrderWithinTheirPaths) {
  Site site;
  site.Make();
  TufRepository& repo = site.repo;
  using testing_support::TufRepositoryAddTarget;
  using testing_support::TufRepositoryDelegate;
  DelegateV5AndV4Late(repo);
  // v4-wide is trusted for v4/*, but v4, which delegates it, is not.
  TufRepositoryDelegate(repo, "v4", "v4-wide", {"v4/*"}, false);
  TufRepositoryAddTarget(repo, "v4/X", "x", "v4-wide");
  // The first two hex digits of the path's SHA-256 are the delegation's prefix; the last argument
  // of the call below marks it as a hash prefix and not a path pattern.
  std::string bin = TufSha256Hex("hashed/E").substr(0, 2);
  TufRepositoryDelegate(repo, "targets", "bins", {bin}, false, true);
  TufRepositoryAddTarget(repo, "hashed/E", "e", "bins");
  TufRepositoryAddTarget(repo, "hashed/F", "f", "bins");  // in another bin, unless it collides
  testing_support::TufRepositoryPublish(repo);
  // Two hex digits allow 256 bins, so F could fall into the same bin as E. The expected result is
  // computed from the hashes instead of being assumed.
  bool fInBin = TufSha256Hex("hashed/F").compare(0, 2, bin) == 0;

  struct Case {
    const char* path;
    int code;
    const char* content;
    const char* why;
  } cases[] = {
      {"VERSIONS.TXT", TUF_OK, "v4\n", "in the top-level targets"},
      {"v4/vx403/B01.ZIP", TUF_OK, "fix 3", "a delegation of a delegation"},
      {"v5/A", TUF_OK, "a", "in a terminating delegation"},
      {"v5/B", TUF_E_NO_TARGET, "", "behind a terminating delegation"},
      {"v6/C", TUF_OK, "c", "a later delegation for its paths"},
      {"v7/D", TUF_E_NO_TARGET, "", "listed by a role not trusted for its path"},
      {"v4/X", TUF_E_NO_TARGET, "", "a path v4 itself is not trusted for"},
      {"hashed/E", TUF_OK, "e", "a hash-prefix delegation"},
      {"hashed/F", fInBin ? TUF_OK : TUF_E_NO_TARGET, fInBin ? "f" : "", "another bin's path"},
      {"nowhere", TUF_E_NO_TARGET, "", "listed by no role"},
  };
  for (const Case& c : cases) {
    std::string data;
    TufError error;
    EXPECT_EQ(site.Get(c.path, data, error), c.code) << c.why << ": " << error.message;
    EXPECT_EQ(data, c.content) << c.why;
  }

  // The roles are fetched in pre-order and only those trusted for the path:
  // v4 then v4-late for a v4 path; v5 stops the search for v5/B.
  EXPECT_EQ(site.RolesFetchedFor("v4/vx403/B01.ZIP"), (std::vector<std::string>{"v4", "v4-late"}));
  // v5 matches the path but does not list it, and being terminating it ends the search before
  // v5-more, which does list it, is fetched.
  EXPECT_EQ(site.RolesFetchedFor("v5/B"), (std::vector<std::string>{"v5"}));
  // Neither v4 nor v5 matches this path, so they are not even requested.
  EXPECT_EQ(site.RolesFetchedFor("v6/C"), (std::vector<std::string>{"v5-more"}));
}

// A search visits delegations depth first in the order each role lists
// them, each role once, only where a delegation's paths match, and nothing
// after a terminating delegation but its own descendants.
TEST(TufClientWorkflow, WalksDelegationGraphsInPreOrder) {
  struct Delegation {
    const char* from;
    const char* to;
    std::vector<std::string> paths;
    bool terminating;
  };
  struct Case {
    const char* graph;
    std::vector<Delegation> delegations;
    // Traced for "children before siblings": targets leads to A, A's own delegations C and D come
    // next, and only then the sibling B. In the cycle, D leads back to B, which was visited
    // already, so nothing follows D.
    std::vector<std::string> fetched;  // for a path no role lists
  } cases[] = {
      {"two at one level",
       {{"targets", "A", {"*"}, false}, {"targets", "B", {"*"}, false}},
       {"A", "B"}},
      {"children before siblings",
       {{"targets", "A", {"*"}, false},
        {"targets", "B", {"*"}, false},
        {"A", "C", {"*"}, false},
        {"A", "D", {"*"}, false}},
       {"A", "C", "D", "B"}},
      {"a terminating child ends the search but for its own descendants",
       {{"targets", "A", {"*"}, false},
        {"targets", "B", {"*"}, false},
        {"A", "C", {"*"}, true},
        {"A", "D", {"*"}, false},
        {"C", "E", {"*"}, false}},
       {"A", "C", "E"}},
      {"a branch whose paths do not match is not entered",
       {{"targets", "A", {"*.py"}, false},
        {"targets", "B", {"*"}, false},
        {"A", "C", {"*"}, false}},
       {"B"}},
      {"a cycle visits each role once",
       {{"targets", "A", {"*"}, false},
        {"targets", "B", {"*"}, false},
        {"B", "C", {"*"}, false},
        {"C", "D", {"*"}, false},
        {"D", "B", {"*"}, false}},
       {"A", "B", "C", "D"}},
      {"a role two roles delegate to is visited through the first",
       {{"targets", "A", {"*"}, false},
        {"targets", "B", {"*"}, false},
        {"B", "C", {"*"}, false},
        {"A", "C", {"*"}, false}},
       {"A", "C", "B"}},
      {"or through the second when the first's paths do not match",
       {{"targets", "A", {"*"}, false},
        {"targets", "B", {"*"}, false},
        {"B", "C", {"*"}, false},
        {"A", "C", {"*.py"}, false}},
       {"A", "B", "C"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.graph);
    Site site;
    site.Make();  // its v4 delegation (v4/*/*) matches no path below
    // Added in table order, which is therefore the order in which each role lists its delegations
    // and part of what is tested.
    for (const Delegation& d : c.delegations)
      testing_support::TufRepositoryDelegate(site.repo, d.from, d.to, d.paths, d.terminating);
    testing_support::TufRepositoryPublish(site.repo);
    // The path has neither a slash nor a dot, so "*" matches it while "*.py" does not. No role
    // lists it, so the search runs through every role it may enter.
    EXPECT_EQ(site.RolesFetchedFor("missingpath"), c.fetched);
  }
}

TEST(TufClientWorkflow, FindsTargetsInSuccinctHashBins) {
  Site site;
  site.Make();
  TufRepository& repo = site.repo;
  const TufPrivateKey& key = testing_support::TufRepositoryNewKey(repo, "bin-keys");
  repo.targets.delegations.clear();
  repo.targets.delegationKeys = {{TufKeyId(key.publicKey), key.publicKey}};
  // One key with threshold 1 serves all bins; 3 bits of the path's hash choose among 8 roles named
  // "bin-0" to "bin-7".
  repo.targets.succinctRoles = TufSuccinctRoles{{{TufKeyId(key.publicKey)}, 1}, 3, "bin"};
  for (int bin = 0; bin < 8; bin++) {  // 3 bits, one hex digit
    std::string role = "bin-" + std::to_string(bin);
    repo.keys[role] = {key};
    // Setting the expiry also creates the role, so bins that receive no target are published as
    // well. The listing needs all eight, even the empty ones.
    repo.delegated[role].expires = kNow + kDay;
  }
  std::vector<std::string> paths = {"a/1", "a/2", "a/3", "a/4"};
  for (const std::string& path : paths) {
    // The first byte of the hash, shifted right by 5, leaves its top 3 bits. A hash beginning with
    // b4 is 180, and 180 >> 5 is 5, so that path belongs to "bin-5".
    unsigned first = std::stoul(TufSha256Hex(path).substr(0, 2), nullptr, 16);
    std::string role = "bin-" + std::to_string(first >> 5);
    testing_support::TufRepositoryAddTarget(repo, path, "content of " + path, role);
  }
  repo.delegated.erase("v4");
  // v4 is no longer delegated, so its snapshot entry goes too. This is no rollback for the client,
  // which has not refreshed yet and holds no earlier snapshot.
  repo.snapshot.meta.erase("v4.json");
  testing_support::TufRepositoryPublish(repo);
  for (const std::string& path : paths) {
    std::string data;
    TufError error;
    EXPECT_EQ(site.Get(path, data, error), TUF_OK) << path << ": " << error.message;
    EXPECT_EQ(data, "content of " + path);
  }

  // Every bin is listed; more bins than the client lists are refused, not
  // cut short.
  TufClient client;
  TufError error;
  std::vector<std::pair<std::string, TufTargetFile>> listed;
  ASSERT_EQ(site.List(client, listed, error), TUF_OK) << error.message;
  std::vector<std::string> names;
  for (const auto& entry : listed) names.push_back(entry.first);
  // Goes to the front because the list is in path order and a capital V sorts before a small a.
  paths.insert(paths.begin(), "VERSIONS.TXT");
  EXPECT_EQ(names, paths);
  // The limit is read when listing, so the client refreshed above can be used again. Eight bins
  // are one more than it now allows.
  client.config.maxListedRoles = 7;
  EXPECT_EQ(TufListTargets(client, listed, error), TUF_E_FORMAT);
  EXPECT_NE(error.message.find("more than 7"), std::string::npos) << error.message;
}

// The list holds what a search finds for each path, delegated roles
// included, and nothing a search would not find.
TEST(TufClientWorkflow, ListsEveryTargetASearchFinds) {
  Site site;
  site.Make();
  TufRepository& repo = site.repo;
  DelegateV5AndV4Late(repo);
  // This copy is 18 bytes long and the one in v5-more is 1 byte, so the length in the list shows
  // which entry was taken. A search looks at the top-level targets first.
  testing_support::TufRepositoryAddTarget(repo, "v6/C", "the top-level copy");  // found first
  testing_support::TufRepositoryPublish(repo);

  TufClient client;
  TufError error;
  std::vector<std::pair<std::string, TufTargetFile>> listed;
  ASSERT_EQ(site.List(client, listed, error), TUF_OK) << error.message;
  std::map<std::string, long long> lengths;
  for (const auto& [path, file] : listed) lengths[path] = file.length;
  // v5/B is left out because the terminating v5 hides it, and v7/D because v5-more is not trusted
  // for that path. Both are listed by a role that gets loaded, so collecting every entry would be
  // wrong.
  EXPECT_EQ(lengths, (std::map<std::string, long long>{{"VERSIONS.TXT", 3},
                                                       {"v4/vx401/B01.ZIP", 8},
                                                       {"v4/vx403/B01.ZIP", 5},
                                                       {"v5/A", 1},
                                                       {"v6/C", 18}}));

  // A delegated role that cannot be trusted fails the list: no short list.
  const TufPrivateKey& stranger = testing_support::TufRepositoryNewKey(site.repo, "stranger");
  site.repo.signers["v5-more"] = {&stranger};
  site.repo.delegated["v5-more"].version++;
  site.Write("v5-more");
  site.Reindex();
  // A new client, so that the listing starts from the trust state and the new snapshot instead of
  // the metadata the first client has in memory.
  TufClient again;
  listed.clear();
  EXPECT_EQ(site.List(again, listed, error), TUF_E_SIGNATURE) << error.message;
  EXPECT_EQ(error.role, "v5-more");
}

// A prefix lists what the whole list holds below it, from top-level
// targets alone and through delegations.
TEST(TufClientWorkflow, ListsOnlyThePathsBelowAPrefix) {
  for (bool delegating : {false, true}) {
    SCOPED_TRACE(delegating ? "delegations" : "top-level targets only");
    Site site;
    site.Make();
    TufRepository& repo = site.repo;
    if (delegating) {
      DelegateV5AndV4Late(repo);
    } else {
      // Turns the repository into one with no delegations at all: v4 and its snapshot entry are
      // removed and its targets move to the top level, so both rounds expect the same paths.
      repo.targets.hasDelegations = false;
      repo.targets.delegations.clear();
      repo.delegated.erase("v4");
      repo.snapshot.meta.erase("v4.json");
      testing_support::TufRepositoryAddTarget(repo, "v4/vx401/B01.ZIP", "PK fix 1");
      testing_support::TufRepositoryAddTarget(repo, "v4/vx403/B01.ZIP", "fix 3");
    }
    // Begins with "v4" but not with "v4/". It must stay out of the lists below, so the slash has
    // to take part in the comparison.
    testing_support::TufRepositoryAddTarget(repo, "v40/B01.ZIP", "another version");
    testing_support::TufRepositoryAddTarget(repo, "v3/B01.ZIP", "an older one");
    testing_support::TufRepositoryPublish(repo);
    struct Case {
      std::string prefix;
      std::vector<std::string> paths;
    } cases[] = {
        {"v4/", {"v4/vx401/B01.ZIP", "v4/vx403/B01.ZIP"}},
        {"v4/vx403/", {"v4/vx403/B01.ZIP"}},
        {"v9/", {}},
    };
    for (const Case& c : cases) {
      TufClient client;
      TufError error;
      site.Configure(client);
      ASSERT_EQ(TufRefresh(client, error), TUF_OK) << error.message;
      std::vector<std::pair<std::string, TufTargetFile>> listed;
      ASSERT_EQ(TufListTargets(client, listed, error, c.prefix), TUF_OK) << error.message;
      std::vector<std::string> paths;
      for (const auto& entry : listed) paths.push_back(entry.first);
      // A prefix that nothing begins with gives TUF_OK and an empty list, not an error.
      EXPECT_EQ(paths, c.paths) << c.prefix;
    }
  }
}

TEST(TufClientWorkflow, ADelegationCycleEndsTheSearch) {
  Site site;
  site.Make();
  // v4 delegates to loop and loop back to v4, both for patterns that match the path asked for.
  // Since v4 was visited already, it is not entered again, and the search ends with the ordinary
  // answer that no role lists the path.
  testing_support::TufRepositoryDelegate(site.repo, "v4", "loop", {"v4/*/*"}, false);
  testing_support::TufRepositoryDelegate(site.repo, "loop", "v4", {"v4/*/*"}, false);
  testing_support::TufRepositoryPublish(site.repo);
  std::string data;
  TufError error;
  EXPECT_EQ(site.Get("v4/vx409/B01.ZIP", data, error), TUF_E_NO_TARGET) << error.message;
}

TEST(TufClientWorkflow, UsesOnlyATrustStateNoOneElseCanWrite) {
  Site site;
  site.Make();
  TufError error;
  ASSERT_EQ(site.Refresh(error), TUF_OK);
  // Write permission for the group is enough to make the client refuse the file, even though its
  // contents are unchanged and validly signed.
  chmod((site.state + "/timestamp.json").c_str(), 0664);
  EXPECT_EQ(site.Refresh(error), TUF_E_STATE);
  EXPECT_NE(error.message.find("timestamp.json may be written by others"), std::string::npos)
      << error.message;
  // Put back before the directory is opened up, so that the next refusal can only come from the
  // directory's own mode.
  chmod((site.state + "/timestamp.json").c_str(), 0644);
  chmod(site.state.c_str(), 0777);
  EXPECT_EQ(site.Refresh(error), TUF_E_STATE);
  chmod(site.state.c_str(), 0755);
  // Configure sets no initialRoot, so a state without root.json leaves the client nothing to start
  // from, and it stops instead of accepting whatever root the server offers.
  unlink((site.state + "/root.json").c_str());
  EXPECT_EQ(site.Refresh(error), TUF_E_STATE);
  EXPECT_NE(error.message.find("holds no root.json"), std::string::npos) << error.message;
}

TEST(TufClientWorkflow, InitMakesTheTrustStateNoOneElseCanWrite) {
  Site site;
  site.Make();
  std::string nested = site.temp / "var/lib/vxkit/trust/repository";
  // With the mask at 0 the modes checked below are those TufInitState sets by itself, not ones the
  // caller's mask happened to narrow. The mask belongs to the whole process, so it is restored
  // before the first assertion that could leave the test.
  mode_t saved = umask(0);
  TufError error;
  int code = TufInitState(nested, site.Metadata("1.root.json"), error);
  umask(saved);
  ASSERT_EQ(code, TUF_OK) << error.message;
  // The first and the last of the directories created on the way, so modes are checked on a parent
  // as well as on the state directory.
  for (const std::string& dir : {site.temp / "var", nested}) {
    struct stat info = {};
    ASSERT_EQ(stat(dir.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u) << dir;
  }
  struct stat root = {};
  ASSERT_EQ(stat((nested + "/root.json").c_str(), &root), 0);
  EXPECT_EQ(root.st_mode & 0777, 0644u);
  // Metadata that is not a root is refused and nothing is written.
  EXPECT_EQ(TufInitState(site.temp / "other", site.Metadata("timestamp.json"), error),
            TUF_E_FORMAT);
  EXPECT_FALSE(testing_support::Exists(site.temp / "other/root.json"));
}

// A repository written and signed by securesystemslib (ed25519, ECDSA and
// RSA keys) is read and its target downloaded.
TEST(TufClientWorkflow, ReadsARepositorySignedBySecuresystemslib) {
  TempDir temp;
  // The tool is given kNow as its time, which has to agree with the clock the client uses below so
  // that the metadata is still valid.
  auto made = testing_support::Run(
      "/usr/bin/python3", {testing_support::SourcePath("testing/tuf/sslibtool.py"), "repository",
                           temp / "repo", std::to_string(kNow)});
  ASSERT_EQ(made.status, 0) << made.err;
  HttpServer server;
  ASSERT_TRUE(server.Start(temp / "repo"));
  TufError error;
  // There is no Site here, so trusting the first root and configuring the client are done by hand,
  // with the limits left at TufConfig's defaults.
  ASSERT_EQ(TufInitState(temp / "state", ReadFile(temp / "repo/metadata/1.root.json"), error),
            TUF_OK);
  TufClient client;
  client.config.metadataUrl = server.Url() + "/metadata";
  client.config.targetsUrl = server.Url() + "/targets";
  client.config.stateDir = temp / "state";
  // An earlier test may have moved the clock, and no Site::Make runs here to set it back.
  gNow = kNow;
  client.config.now = Clock;
  ASSERT_EQ(TufRefresh(client, error), TUF_OK) << error.message;
  TufTargetFile file;
  ASSERT_EQ(TufFindTarget(client, "dir/file.txt", file, error), TUF_OK) << error.message;
  // The target's custom data comes through as JSON text, with its quotes and braces.
  EXPECT_EQ(file.custom, R"({"level":"IP21002"})");
  std::string data;
  ASSERT_EQ(TufFetchTarget(client, "dir/file.txt", file, data, error), TUF_OK) << error.message;
  EXPECT_EQ(data, "a target written by securesystemslib\n");
}

}  // namespace
