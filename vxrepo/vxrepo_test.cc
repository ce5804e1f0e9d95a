// vxrepo as a site runs it: the built binary on a scratch repository, its
// metadata read back with the kit's TUF library as a client reads it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/tuf/metadata.h"
#include "testing/testsupport.h"

using testing_support::Exists;
using testing_support::MakeDirs;
using testing_support::ReadFile;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// Gives each test its own empty repository, key directory and update directory. The tests act
// through the binary and judge by what is on disk afterwards, so Root() and Targets() read the
// files anew on every call.
class VxrepoTest : public ::testing::Test {
 protected:
  // base has to be declared before metadata and fixes, because members are initialised in the
  // order of declaration and both paths are built from it.
  TempDir base, keys, update;
  std::string metadata = base / "ps/products/vx2/metadata";
  std::string fixes = base / "ps/products/vx2/fixes";

  // The key directory is added to every command, including verify, which accepts the option
  // without needing it.
  RunResult Vxrepo(std::vector<std::string> args) {
    args.push_back("--keys");
    args.push_back(keys.path());
    return testing_support::Run(testing_support::BuildPath("bin/vxrepo"), args, RunOptions());
  }

  void Init(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {"init", base.path()};
    args.insert(args.end(), extra.begin(), extra.end());
    RunResult made = Vxrepo(args);
    // ASSERT_EQ leaves only Init, not the test that called it; a failed init is recorded as a
    // failure, but the test goes on.
    ASSERT_EQ(made.status, 0) << made.err;
  }

  // Parses without asking for the envelope, so signatures are not checked here; ExpectSigned does
  // that. A name such as "1.root.json" reads an older version of the chain.
  TufRoot Root(const std::string& name = "root.json") {
    TufRoot root;
    TufError error;
    EXPECT_EQ(TufReadRoot(ReadFile(metadata + "/" + name), root, nullptr, error), TUF_OK)
        << error.message;
    return root;
  }

  // The role's document as a client checks it: signed by a threshold of
  // the keys that root gives for it.
  void ExpectSigned(const std::string& file, const std::string& role, const TufRoot& root) {
    std::string text = ReadFile(metadata + "/" + file);
    // The envelope receives the signed part and the signatures. The parsed metadata is only needed
    // to make the call and is thrown away in each branch.
    TufEnvelope envelope;
    TufError error;
    int read = TUF_OK;
    if (role == "root") {
      TufRoot parsed;
      read = TufReadRoot(text, parsed, &envelope, error);
    } else if (role == "targets") {
      TufTargets parsed;
      read = TufReadTargets(text, role, parsed, &envelope, error);
    } else if (role == "snapshot") {
      TufSnapshot parsed;
      read = TufReadSnapshot(text, parsed, &envelope, error);
    } else {
      TufTimestamp parsed;
      read = TufReadTimestamp(text, parsed, &envelope, error);
    }
    ASSERT_EQ(read, TUF_OK) << file << ": " << error.message;
    EXPECT_EQ(TufCheckSignatures(envelope, root.keys, root.roles.at(role), role, error), TUF_OK)
        << file << ": " << error.message;
  }

  TufTargets Targets() {
    TufTargets targets;
    TufError error;
    EXPECT_EQ(
        TufReadTargets(ReadFile(metadata + "/targets.json"), "targets", targets, nullptr, error),
        TUF_OK);
    return targets;
  }
};

// The mask drops the file type and keeps the permission bits along with set-user-id, set-group-id
// and sticky, so a comparison with 0600 fails if one of those is set too.
mode_t ModeOf(const std::string& path) {
  struct stat status;
  EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

TEST_F(VxrepoTest, InitSignsEveryRoleWithKeysOnlyTheOwnerCanRead) {
  Init({"--root-keys", "3", "--root-threshold", "2", "--timestamp-expires", "6h"});
  TufRoot root = Root("1.root.json");
  EXPECT_EQ(root.version, 1);
  EXPECT_TRUE(root.consistentSnapshot);
  // Three root keys were asked for and two must sign, so the count and the threshold have to come
  // from their own options and not from each other.
  EXPECT_EQ(root.roles["root"].keyids.size(), 3u);
  EXPECT_EQ(root.roles["root"].threshold, 2);
  for (const auto& [file, role] :
       std::vector<std::pair<std::string, std::string>>{{"1.root.json", "root"},
                                                        {"1.targets.json", "targets"},
                                                        {"1.snapshot.json", "snapshot"},
                                                        {"timestamp.json", "timestamp"}})
    ExpectSigned(file, role, root);
  TufTimestamp timestamp;
  TufError error;
  ASSERT_EQ(TufReadTimestamp(ReadFile(metadata + "/timestamp.json"), timestamp, nullptr, error),
            TUF_OK);
  EXPECT_EQ(timestamp.snapshot.version, 1);
  // Shows that --timestamp-expires changed the timestamp alone. With both signed at one time and
  // the timestamp lasting 6 hours, the root has to last at least 364 days and 6 hours for this to
  // hold.
  EXPECT_LE(timestamp.expires - root.expires, -364LL * 86400);
  int keyFiles = 0;
  for (const auto& entry : std::filesystem::directory_iterator(keys.path())) {
    EXPECT_EQ(ModeOf(entry.path()), 0600u) << entry.path();
    ++keyFiles;
  }
  // Three root keys as asked for, and one each for targets, snapshot and timestamp.
  EXPECT_EQ(keyFiles, 6);

  // A second init would make a second set of keys for the same hosts.
  RunResult again = Vxrepo({"init", base.path()});
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("a repository already"), std::string::npos) << again.err;
}

TEST_F(VxrepoTest, AddAndRemoveListTargetsUnderTheirPathsAndHashedNames) {
  Init();
  WriteFile(update / "BUNDLE.LST", "* 5765AB 4.0.1 EN_US IP21001\r\n");
  // The length is given because the content holds a zero byte; without it the string would end
  // after four bytes. With it the file has 8, which the target's length is checked against below.
  WriteFile(update / "B01.ZIP", std::string("PK\3\4\0zip", 8));
  RunResult added = Vxrepo({"add", base.path(), "v4/vx401", update.path()});
  ASSERT_EQ(added.status, 0) << added.err;
  TufTargets targets = Targets();
  ASSERT_EQ(targets.targets.count("v4/vx401/B01.ZIP"), 1u);
  // init signed version 1 and the add signed version 2, which is also why 2.targets.json and
  // 2.snapshot.json are expected.
  EXPECT_EQ(targets.version, 2);
  const TufTargetFile& zip = targets.targets["v4/vx401/B01.ZIP"];
  EXPECT_EQ(zip.length, 8);
  EXPECT_EQ(ReadFile(fixes + "/v4/vx401/B01.ZIP"), std::string("PK\3\4\0zip", 8));
  // With consistent snapshots, the default of init, a client asks for the file by this name, so
  // the copy has to hold the same bytes.
  EXPECT_EQ(ReadFile(fixes + "/v4/vx401/" + zip.hashes.at("sha256") + ".B01.ZIP"),
            std::string("PK\3\4\0zip", 8));
  EXPECT_TRUE(Exists(metadata + "/2.targets.json"));
  EXPECT_TRUE(Exists(metadata + "/2.snapshot.json"));
  ExpectSigned("2.targets.json", "targets", Root());

  // Names the directory and not a file, so this covers removal of every target below a path.
  RunResult removed = Vxrepo({"remove", base.path(), "v4/vx401"});
  ASSERT_EQ(removed.status, 0) << removed.err;
  EXPECT_TRUE(Targets().targets.empty());
  EXPECT_FALSE(Exists(fixes + "/v4/vx401/B01.ZIP"));

  // Each command must fail with its own status and message. A path that is not plain names gives
  // 1, while a target or a source that does not exist gives 2.
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  } cases[] = {
      {{"add", base.path(), "v4/../etc", update.path()}, 1, "not plain names"},
      {{"add", base.path(), "v4/ vx", update.path()}, 1, "not plain names"},
      {{"remove", base.path(), "v4/none"}, 2, "no target is v4/none"},
      {{"add", base.path(), "v4/x", update / "missing"}, 2, "neither a file nor a directory"},
  };
  for (const Case& c : cases) {
    RunResult run = Vxrepo(c.args);
    EXPECT_EQ(run.status, c.status) << c.args[2] << ": " << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
  }
  // init, add and remove make versions 1, 2 and 3. A fourth would mean that one of the refused
  // commands had signed something.
  EXPECT_EQ(Targets().version, 3);  // nothing refused was signed

  // An update whose second file has a name the kit never fetches, added
  // over the published one, is refused before any file is replaced.
  ASSERT_EQ(Vxrepo({"add", base.path(), "v4/vx401", update.path()}).status, 0);
  TufTargets published = Targets();
  WriteFile(update / "B01.ZIP", "new zip");
  // The blank makes the name unfit. Since B01.ZIP sorts first, code that checked each file just
  // before copying it would already have replaced B01.ZIP with "new zip".
  WriteFile(update / "B02 NEW.ZIP", "blank");  // listed after B01.ZIP
  RunResult refused = Vxrepo({"add", base.path(), "v4/vx401", update.path()});
  EXPECT_EQ(refused.status, 1) << refused.err;
  EXPECT_NE(refused.err.find("v4/vx401/B02 NEW.ZIP is not plain names"), std::string::npos)
      << refused.err;
  // The old content shows that all names were checked before the first copy.
  EXPECT_EQ(ReadFile(fixes + "/v4/vx401/B01.ZIP"), std::string("PK\3\4\0zip", 8));
  EXPECT_FALSE(Exists(fixes + "/v4/vx401/B02 NEW.ZIP"));
  EXPECT_EQ(Targets().version, published.version);
}

TEST_F(VxrepoTest, RefreshSignsNewSnapshotAndTimestampWithTheOnlineKeysAlone) {
  Init();
  // The server holds only the online keys.
  for (const auto& entry : std::filesystem::directory_iterator(keys.path())) {
    std::string name = entry.path().filename();
    // rfind with position 0 is a test for the beginning of the name. The snapshot and timestamp
    // keys stay.
    if (name.rfind("root-", 0) == 0 || name.rfind("targets-", 0) == 0)
      std::filesystem::remove(entry.path());
  }
  RunResult refreshed = Vxrepo({"refresh", base.path()});
  ASSERT_EQ(refreshed.status, 0) << refreshed.err;
  // Refreshing raises the snapshot from 1 to 2. Root() can still be read because the root is
  // public metadata; only its private keys were taken away.
  ExpectSigned("2.snapshot.json", "snapshot", Root());
  ExpectSigned("timestamp.json", "timestamp", Root());
  WriteFile(update / "B01.ZIP", "zip");
  RunResult added = Vxrepo({"add", base.path(), "v4/vx401", update.path()});
  // Adding a target needs a new signature on targets, and that key is gone, so the command has to
  // fail although the online keys are there.
  EXPECT_EQ(added.status, 1);
  EXPECT_NE(added.err.find("targets needs 1 of its keys"), std::string::npos) << added.err;
}

TEST_F(VxrepoTest, RotateSignsTheNewRootWithOldAndNewKeysAndRetiresTheOld) {
  Init({"--targets-keys", "2", "--targets-threshold", "2"});
  TufRoot before = Root();
  // The root is rotated in the middle, so the last pass also shows that the new root keys can sign
  // a further root by themselves.
  for (const char* role : {"targets", "root", "timestamp"}) {
    SCOPED_TRACE(role);
    // Read before the command runs, since root.json is replaced by it.
    TufRoot old = Root();
    RunResult rotated = Vxrepo({"rotate", base.path(), role});
    ASSERT_EQ(rotated.status, 0) << rotated.err;
    TufRoot next = Root();
    // Clients walk the root versions one by one, so a rotation may raise the version by one only;
    // the three passes take it from 1 to 4.
    EXPECT_EQ(next.version, old.version + 1);
    std::string file = std::to_string(next.version) + ".root.json";
    ExpectSigned(file, "root", old);   // a client that trusts the old root
    ExpectSigned(file, "root", next);  // and the new root's own threshold
    // A replaced key must be gone from the root's key list and not just from the role. The rotated
    // role keeps its number of keys, so targets still has two.
    for (const std::string& keyid : old.roles[role].keyids) {
      EXPECT_EQ(next.keys.count(keyid), 0u) << "a revoked key stays listed";
    }
    EXPECT_EQ(next.roles[role].keyids.size(), old.roles[role].keyids.size());
  }
  // The documents of the rotated roles have to be signed again with the new keys, or clients that
  // follow the new root would refuse them.
  ExpectSigned("targets.json", "targets", Root());
  ExpectSigned("timestamp.json", "timestamp", Root());
  int retired = 0;
  for (const auto& entry : std::filesystem::directory_iterator(keys.path()))
    retired += entry.path().extension() == ".retired";
  // Two targets keys, one root key and one timestamp key were replaced.
  EXPECT_EQ(retired, 4);
  EXPECT_NE(before.roles["targets"].keyids, Root().roles["targets"].keyids);
}

// A tree signed the older way becomes targets only once every update in
// it verifies with the minisign key.
TEST_F(VxrepoTest, ImportTakesOverAMinisignTreeOnlyWhenEveryUpdateVerifies) {
  TempDir minisign;
  // -G makes a key pair and -W leaves the secret key without a password, so nothing waits for
  // input.
  RunResult made = testing_support::Run(
      "/usr/bin/minisign", {"-G", "-W", "-p", minisign / "u.pub", "-s", minisign / "u.key"});
  ASSERT_EQ(made.status, 0) << made.err;
  std::string pub = ReadFile(minisign / "u.pub");
  // A minisign public key file has a comment on its first line and the key on the second. The
  // option takes the key alone, so the second line is cut out without its line break.
  size_t second = pub.find('\n') + 1;
  std::string publicKey = pub.substr(second, pub.find('\n', second) - second);
  MakeDirs(fixes + "/v4/vx401");
  WriteFile(fixes + "/VERSIONS.TXT", "* versions\r\nv4 Server v4 fixes\r\n");
  WriteFile(fixes + "/v4/README.TXT", "vx401 Corrective service 4.0.1\r\n");
  WriteFile(fixes + "/v4/vx401/BUNDLE.LST", "* 5765AB 4.0.1 EN_US IP21001\r\nB01.ZIP\r\n");
  WriteFile(fixes + "/v4/vx401/B01.ZIP", std::string("PK\3\4\0zip", 8));
  RunResult signed_ = testing_support::Run(testing_support::SourcePath("tools/sign-update"),
                                           {"-s", minisign / "u.key", fixes + "/v4/vx401"});
  ASSERT_EQ(signed_.status, 0) << signed_.err;
  // init runs on a base whose fixes tree is already filled. It must not list those files by
  // itself, as the empty target list below shows.
  Init();

  // Changes one file after the update was signed, which has to stop the import with status 3.
  WriteFile(fixes + "/v4/vx401/B01.ZIP", "changed after signing");
  RunResult refused = Vxrepo({"import", base.path(), "--minisign-key", publicKey});
  EXPECT_EQ(refused.status, 3);
  EXPECT_NE(refused.err.find("v4/vx401 does not verify"), std::string::npos) << refused.err;
  // Still version 1 with no targets: the unsigned VERSIONS.TXT and README.TXT must not be taken
  // over either when an update fails.
  EXPECT_EQ(Targets().version, 1);
  EXPECT_TRUE(Targets().targets.empty());

  // Putting back the exact signed bytes makes the old signature hold again, so nothing has to be
  // signed anew.
  WriteFile(fixes + "/v4/vx401/B01.ZIP", std::string("PK\3\4\0zip", 8));
  RunResult imported = Vxrepo({"import", base.path(), "--minisign-key", publicKey});
  ASSERT_EQ(imported.status, 0) << imported.err;
  std::vector<std::string> paths;
  // The loop keeps the temporary from Targets() alive, because its range is bound to a member of
  // it.
  for (const auto& [path, file] : Targets().targets) paths.push_back(path);
  // The list is complete, so nothing else found in the tree may have become a target. It is in
  // byte order, which puts the capital V before the small v and "B0" before "BU".
  EXPECT_EQ(paths, (std::vector<std::string>{"VERSIONS.TXT", "v4/README.TXT", "v4/vx401/B01.ZIP",
                                             "v4/vx401/BUNDLE.LST"}));
  EXPECT_EQ(Targets().targets["v4/vx401/B01.ZIP"].length, 8);
  ExpectSigned("targets.json", "targets", Root());
}

// The timestamp with the first two hex digits of its signature changed.
std::string BrokenSignatureOf(std::string document) {
  // The search text is six characters long, so at + 6 is just past the colon and the next quote
  // opens the signature.
  size_t at = document.find("\"sig\":");
  at = document.find('"', at + 6) + 1;
  // Writes "00", or "11" when the digits are "00" already, so the text always changes. It stays
  // valid hex of the same length, which leaves the signature itself as the only thing wrong.
  document.replace(at, 2, document.compare(at, 2, "00") == 0 ? "11" : "00");
  return document;
}

TEST_F(VxrepoTest, VerifyReadsTheRepositoryAsAClientDoes) {
  Init();
  WriteFile(update / "B01.ZIP", "zip");
  ASSERT_EQ(Vxrepo({"add", base.path(), "v4/vx401", update.path()}).status, 0);
  // Rotating the root first gives verify a chain of two root versions to deal with, and not just
  // the first one.
  ASSERT_EQ(Vxrepo({"rotate", base.path(), "root"}).status, 0);
  RunResult good = Vxrepo({"verify", base.path()});
  EXPECT_EQ(good.status, 0) << good.err;
  EXPECT_NE(good.out.find("1 targets"), std::string::npos) << good.out;

  std::string hashed;
  for (const auto& entry : std::filesystem::directory_iterator(fixes + "/v4/vx401"))
    if (entry.path().filename() != "B01.ZIP") hashed = entry.path().filename().string();
  auto BrokenSignature = [&] { return BrokenSignatureOf(ReadFile(metadata + "/timestamp.json")); };
  // One fault per row, each in a different file. The contents are worked out here, while the
  // repository is still whole.
  struct Case {
    const char* fault;
    std::string file;
    std::string content;
    std::string says;
  } cases[] = {
      {"a target changed", fixes + "/v4/vx401/B01.ZIP", "zap",
       "the target v4/vx401/B01.ZIP does not verify as v4/vx401/B01.ZIP"},
      {"its hashed copy changed", fixes + "/v4/vx401/" + hashed, "zap",
       "does not verify as v4/vx401/" + std::string(hashed)},
      {"the timestamp's signature broken", metadata + "/timestamp.json", BrokenSignature(),
       "the repository does not verify: the timestamp metadata"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    std::string before = ReadFile(c.file);
    WriteFile(c.file, c.content);
    RunResult run = Vxrepo({"verify", base.path()});
    EXPECT_EQ(run.status, 3) << run.out;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    // Puts the good file back, so that the next row meets its own fault alone.
    WriteFile(c.file, before);
  }
}

// A document another tool wrote with fields vxrepo does not write is never
// re-signed without them: the commands that would re-sign it fail and
// change nothing, and roles without such fields are still re-signed.
TEST_F(VxrepoTest, RefusesToResignADocumentWithFieldsItWouldDrop) {
  Init();
  WriteFile(update / "B01.ZIP", "zip");
  ASSERT_EQ(Vxrepo({"add", base.path(), "v4/vx401", update.path()}).status, 0);
  // Puts field right behind the first match of after, so the field text brings its own comma to
  // keep the JSON valid. The signature no longer fits the changed text, but loading checks the
  // format only, so the commands still get as far as the refusal.
  auto WithField = [&](const std::string& file, const std::string& after, const char* field) {
    std::string text = ReadFile(metadata + "/" + file);
    size_t at = text.find(after);
    EXPECT_NE(at, std::string::npos) << file;
    return text.insert(at + after.size(), field);
  };
  struct Case {
    const char* where;
    std::string file;
    std::string content;
    // Commands that would have to sign the changed document again.
    std::vector<std::string> refused;  // commands
    // Commands that leave the changed document alone. They are run with BASE and nothing more, so
    // only commands that need no other words fit here.
    std::vector<std::string> allowed;
  } cases[] = {
      {"the targets' signed part",
       "targets.json",
       WithField("targets.json", "\"signed\": {", "\"x-tool-period\": 7300,"),
       {"add", "remove"},
       {"refresh"}},
      {"a target entry",
       "targets.json",
       WithField("targets.json", "\"v4/vx401/B01.ZIP\": {", "\"x-origin\": \"ci\","),
       {"add"},
       {"refresh"}},
      {"a key of the root",
       "root.json",
       WithField("root.json", "\"keytype\":", " \"ed25519\", \"x-keyowner\": \"@a\", \"y\":"),
       {"rotate"},
       {}},
      {"the timestamp's meta",
       "timestamp.json",
       WithField("timestamp.json", "\"meta\": {", "\"targets.json\": {\"version\": 1},"),
       {"refresh", "add"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    std::string before = ReadFile(metadata + "/" + c.file);
    WriteFile(metadata + "/" + c.file, c.content);
    // Lists the file names in the metadata and key directories. They are sorted because a
    // directory is read in no fixed order and two listings are compared.
    auto Names = [&] {
      std::vector<std::string> names;
      for (const std::string& dir : {metadata, keys.path()})
        for (const auto& entry : std::filesystem::directory_iterator(dir))
          names.push_back(entry.path().filename().string());
      std::sort(names.begin(), names.end());
      return names;
    };
    // Taken anew for each case, since an allowed refresh in an earlier case adds a numbered
    // snapshot file.
    std::vector<std::string> names = Names();
    for (const std::string& command : c.refused) {
      std::vector<std::string> args = {command, base.path()};
      // A new path is used, so the refusal comes from the document and not from a target that is
      // already listed.
      if (command == "add") args = {"add", base.path(), "v4/vx402", update.path()};
      if (command == "remove") args = {"remove", base.path(), "v4/vx401"};
      if (command == "rotate") args = {"rotate", base.path(), "timestamp"};
      RunResult run = Vxrepo(args);
      EXPECT_EQ(run.status, 1) << command << ": " << run.err;
      EXPECT_NE(run.err.find(c.file + " holds fields vxrepo does not write"), std::string::npos)
          << command << ": " << run.err;
      EXPECT_EQ(ReadFile(metadata + "/" + c.file), c.content) << command;
      // For rotate this also means that no new key was made and no old one was renamed before the
      // refusal.
      EXPECT_EQ(Names(), names) << command << " wrote a file or key";
    }
    for (const std::string& command : c.allowed) {
      RunResult run = Vxrepo({command, base.path()});
      EXPECT_EQ(run.status, 0) << command << ": " << run.err;
    }
    // An allowed refresh does not write targets.json, so the saved text is still the right one to
    // put back.
    WriteFile(metadata + "/" + c.file, before);
  }
}

}  // namespace
