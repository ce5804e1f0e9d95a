// vxfetch with a trust root: the built binaries (vxrepo signs, vxfetch
// fetches) against a repository served over HTTPS and FTP on 127.0.0.1,
// and the same repository edited as an attacker would.  Each attack is
// refused with its words, leaves no directory behind and changes no
// trusted metadata; good rotations pass.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/tuf/hash.h"
#include "platform/tuf/keys.h"
#include "platform/tuf/metadata.h"
#include "testing/ftpserver.h"
#include "testing/httpserver.h"
#include "testing/testsupport.h"
#include "testing/tufrepository.h"

using testing_support::Exists;
using testing_support::FtpServer;
using testing_support::HttpServer;
using testing_support::ListDir;
using testing_support::MakeDirs;
using testing_support::ReadFile;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::WaitUntil;
using testing_support::WriteFile;

namespace fs = std::filesystem;

namespace {

// The files of a directory tree with their contents.
std::map<std::string, std::string> Tree(const std::string& root) {
  std::map<std::string, std::string> files;
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(root, error))
    if (entry.is_regular_file()) files[entry.path().string()] = ReadFile(entry.path().string());
  return files;
}

class VxfetchTrustTest : public ::testing::Test {
 protected:
  TempDir base, keys, update, work, state, product, tls, logs;
  std::string metadata = base / "ps/products/vx2/metadata";
  std::string fixes = base / "ps/products/vx2/fixes";
  HttpServer https;
  std::string host;
  std::string trustRoot = metadata + "/1.root.json";

  void SetUp() override {
    ASSERT_EQ(Vxrepo({"init", base.path()}).status, 0);
    WriteFile(update / "VERSIONS.TXT", "* versions\r\nv4 Server v4 fixes\r\n");
    WriteFile(update / "README.TXT", "vx402 Corrective service 4.0.2\r\n");
    ASSERT_EQ(Vxrepo({"add", base.path(), "VERSIONS.TXT", update / "VERSIONS.TXT"}).status, 0);
    ASSERT_EQ(Vxrepo({"add", base.path(), "v4/README.TXT", update / "README.TXT"}).status, 0);
    AddUpdate("vx402", "* 5765AB 4.0.2 EN_US IP21002");
    WriteFile(product / "BUNDLE.LST", "* 5765AB 4.0.1 EN_US IP21001\n");
    ASSERT_TRUE(testing_support::MakeLoopbackCertificate(tls.path()));
    ASSERT_TRUE(https.Start(base.path(), {}, tls / "cert.pem", tls / "key.pem"));
    host = https.Url();
  }

  RunResult Vxrepo(std::vector<std::string> args) {
    args.push_back("--keys");
    args.push_back(keys.path());
    RunResult run = testing_support::Run(testing_support::BuildPath("bin/vxrepo"), args);
    EXPECT_EQ(run.status, 0) << run.err;
    return run;
  }

  void AddUpdate(const std::string& name, const std::string& header) {
    TempDir dir;
    WriteFile(dir / "BUNDLE.LST", header + "\r\nB01.ZIP\r\n");
    WriteFile(dir / "B01.ZIP", std::string("PK\3\4\0zip of ") + name);
    ASSERT_EQ(Vxrepo({"add", base.path(), "v4/" + name, dir.path()}).status, 0);
  }

  // Settings and environment for the next runs (the resolver's, or others
  // that a test sets).
  std::map<std::string, std::string> resolver;

  RunResult Vxfetch(const std::vector<std::string>& args) {
    return VxfetchThrough(testing_support::BuildPath("bin/vxfetch"), args);
  }
  // vxfetch started by program (the program itself, or a wrapper that
  // starts it with args).
  RunResult VxfetchThrough(const std::string& program, const std::vector<std::string>& args) {
    return testing_support::Run(program, args, Options());
  }

  // A vxfetch run started with the settings of the next runs, its output
  // discarded; its pid.
  pid_t Start(const std::vector<std::string>& args) {
    return testing_support::Start(testing_support::BuildPath("bin/vxfetch"), args, Options());
  }

  RunOptions Options() {
    RunOptions options;
    // The run's records go beside a log of the test's own.
    options.cwd = logs.path();
    options.setEnv["UpdateLog"] = logs / "vx2karv.log";
    for (const auto& [name, value] : resolver) options.setEnv[name] = value;
    options.setEnv["UpdateRepositoryHost"] = host;
    options.setEnv["UpdateTrustRoot"] = trustRoot;
    options.setEnv["UpdateTrustState"] = state.path();
    options.setEnv["FtpCaFile"] = tls / "cert.pem";
    options.setEnv["ProductDirectory"] = product.path();
    options.setEnv["FtpConnectTimeout"] = "5";
    options.setEnv["FtpStallTimeout"] = "5";
    // Without effect once a trust root is set.
    options.setEnv["AllowUnsignedUpdates"] = "yes";
    options.unsetEnv = {"UpdatePublicKey", "DISPLAY", "WAYLAND_DISPLAY", "DPATH", "NotifyOn"};
    return options;
  }

  // The records of vx2karv.jsonl beside the log, each line parsed.
  std::vector<nlohmann::json> Records() const {
    std::vector<nlohmann::json> records;
    std::string text = ReadFile(logs / "vx2karv.jsonl");
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1)
      records.push_back(nlohmann::json::parse(text.substr(start, end - start), nullptr, false));
    return records;
  }

  // Re-signs a role's document with the given key files after changing it.
  std::string KeyFile(const std::string& role) {
    for (const auto& entry : fs::directory_iterator(keys.path()))
      if (entry.path().filename().string().rfind(role + "-", 0) == 0 &&
          entry.path().extension() == ".key")
        return entry.path().string();
    return "";
  }
  static TufPrivateKey KeyOf(const std::string& file) {
    TufPrivateKey key;
    TufError error;
    EXPECT_EQ(TufPrivateKeyFromPem(ReadFile(file), key, error), TUF_OK) << file;
    return key;
  }
  // The keys of role that vxrepo has not retired, in the order of their files.
  std::vector<TufPrivateKey> KeysOf(const std::string& role) {
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(keys.path()))
      if (entry.path().filename().string().rfind(role + "-", 0) == 0 &&
          entry.path().extension() == ".key")
        files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    std::vector<TufPrivateKey> found;
    for (const std::string& file : files) found.push_back(KeyOf(file));
    return found;
  }
  // What a parent role says of the metadata file name (in metadata/) of
  // that version.
  TufMetaFile MetaOf(const std::string& name, long long version) {
    std::string document = ReadFile(metadata + "/" + name);
    TufMetaFile meta;
    meta.version = version;
    meta.length = static_cast<long long>(document.size());
    meta.hashes = {{"sha256", TufSha256Hex(document)}};
    return meta;
  }
  // A timestamp of a later version (by bump) that names the snapshot
  // metadata file name of that version, signed by key.
  void ForgeTimestampNaming(const std::string& name, long long version, const TufPrivateKey& key,
                            int bump = 1) {
    TufTimestamp timestamp;
    TufError error;
    ASSERT_EQ(TufReadTimestamp(ReadFile(metadata + "/timestamp.json"), timestamp, nullptr, error),
              TUF_OK);
    timestamp.version += bump;
    timestamp.snapshot = MetaOf(name, version);
    std::string document;
    ASSERT_EQ(TufWriteTimestamp(timestamp, {&key}, document, error), TUF_OK);
    WriteFile(metadata + "/timestamp.json", document);
  }
  // A snapshot of a later version (by bump) of the targets of now, changed
  // by edit and signed by snapshotKey, and a timestamp of a later version
  // (by bump) that names it, signed by timestampKey.
  void ForgeSnapshot(const TufPrivateKey& snapshotKey, const TufPrivateKey& timestampKey, int bump,
                     const std::function<void(TufSnapshot&)>& edit = nullptr) {
    TufTimestamp timestamp;
    TufSnapshot snapshot;
    TufError error;
    ASSERT_EQ(TufReadTimestamp(ReadFile(metadata + "/timestamp.json"), timestamp, nullptr, error),
              TUF_OK);
    std::string current =
        ReadFile(metadata + "/" + std::to_string(timestamp.snapshot.version) + ".snapshot.json");
    ASSERT_EQ(TufReadSnapshot(current, snapshot, nullptr, error), TUF_OK);
    snapshot.version += bump;
    if (edit) edit(snapshot);
    std::string document;
    ASSERT_EQ(TufWriteSnapshot(snapshot, {&snapshotKey}, document, error), TUF_OK);
    std::string name = std::to_string(snapshot.version) + ".snapshot.json";
    WriteFile(metadata + "/" + name, document);
    WriteFile(metadata + "/snapshot.json", document);
    ForgeTimestampNaming(name, snapshot.version, timestampKey, bump);
  }
  // The targets of now at the next version, expiring at expires, signed by
  // the targets key, and a snapshot and timestamp that name them.
  void ForgeTargets(long long expires) {
    auto [now, before] = NowAndBefore("targets");
    TufTargets targets;
    TufError error;
    ASSERT_EQ(TufReadTargets(ReadFile(metadata + "/" + now), "targets", targets, nullptr, error),
              TUF_OK);
    targets.version++;
    targets.expires = expires;
    TufPrivateKey key = KeysOf("targets")[0];
    std::string document;
    ASSERT_EQ(TufWriteTargets(targets, {&key}, document, error), TUF_OK);
    std::string name = std::to_string(targets.version) + ".targets.json";
    WriteFile(metadata + "/" + name, document);
    WriteFile(metadata + "/targets.json", document);
    TufMetaFile meta = MetaOf(name, targets.version);
    ForgeSnapshot(KeysOf("snapshot")[0], KeysOf("timestamp")[0], 1,
                  [&](TufSnapshot& snapshot) { snapshot.meta["targets.json"] = meta; });
  }
  // Root version `version` whose own keys are rootKeys (threshold of them),
  // the other roles as in the root before it, signed by signers.
  void ForgeRoot(long long version, const std::vector<TufPrivateKey>& rootKeys, int threshold,
                 const std::vector<const TufPrivateKey*>& signers) {
    TufRoot root;
    TufError error;
    std::string before = ReadFile(metadata + "/" + std::to_string(version - 1) + ".root.json");
    ASSERT_EQ(TufReadRoot(before, root, nullptr, error), TUF_OK);
    for (const std::string& id : root.roles["root"].keyids) root.keys.erase(id);
    root.version = version;
    root.roles["root"] = TufRoleKeys{{}, threshold};
    for (const TufPrivateKey& key : rootKeys) {
      std::string id = TufKeyId(key.publicKey);
      root.keys[id] = key.publicKey;
      root.roles["root"].keyids.push_back(id);
    }
    std::string document;
    ASSERT_EQ(TufWriteRoot(root, signers, document, error), TUF_OK) << error.message;
    WriteFile(metadata + "/" + std::to_string(version) + ".root.json", document);
  }
  // The metadata file name (in metadata/) of the snapshot or targets that
  // the repository serves now, and the name of the one before it.
  std::pair<std::string, std::string> NowAndBefore(const std::string& role) {
    long long newest = 0;
    for (const auto& entry : fs::directory_iterator(metadata)) {
      std::string name = entry.path().filename().string();
      size_t dot = name.find('.');
      if (name.substr(dot + 1) == role + ".json")
        newest = std::max(newest, std::stoll(name.substr(0, dot)));
    }
    return {std::to_string(newest) + "." + role + ".json",
            std::to_string(newest - 1) + "." + role + ".json"};
  }

  // A timestamp of a later version (by bump), expiring at expires, signed
  // by key.
  void ForgeTimestamp(long long expires, const TufPrivateKey& key, int bump = 1) {
    TufTimestamp timestamp;
    TufError error;
    ASSERT_EQ(TufReadTimestamp(ReadFile(metadata + "/timestamp.json"), timestamp, nullptr, error),
              TUF_OK);
    timestamp.version += bump;
    timestamp.expires = expires;
    std::string document;
    ASSERT_EQ(TufWriteTimestamp(timestamp, {&key}, document, error), TUF_OK);
    WriteFile(metadata + "/timestamp.json", document);
  }
};

TEST_F(VxfetchTrustTest, ListsAndFetchesOnlyWhatTheMetadataVouchesForOverHttpsAndFtp) {
  RunResult versions = Vxfetch({"--list"});
  EXPECT_EQ(versions.status, 0) << versions.err;
  EXPECT_EQ(versions.out, "v4 Server v4 fixes\n");
  RunResult updates = Vxfetch({"--list", "v4"});
  EXPECT_EQ(updates.out, "vx402 Corrective service 4.0.2\n") << updates.err;
  // A file in the update directory that no target lists is never fetched.
  WriteFile(fixes + "/v4/vx402/EXTRA.ZIP", "planted");
  RunResult fetched = Vxfetch({"--verbose", "v4", "vx402", work / "https"});
  ASSERT_EQ(fetched.status, 0) << fetched.err;
  EXPECT_EQ(ListDir(work / "https"), (std::vector<std::string>{"B01.ZIP", "BUNDLE.LST"}));
  EXPECT_EQ(ReadFile(work / "https/BUNDLE.LST"), "* 5765AB 4.0.2 EN_US IP21002\r\nB01.ZIP\r\n");
  EXPECT_TRUE(Exists(state.path()));

  FtpServer ftp;
  ASSERT_TRUE(ftp.Start(base.path()));
  host = ftp.Host();
  RunResult overFtp = Vxfetch({"v4", "vx402", work / "ftp"});
  ASSERT_EQ(overFtp.status, 0) << overFtp.err;
  EXPECT_EQ(ReadFile(work / "ftp/B01.ZIP"), ReadFile(work / "https/B01.ZIP"));
  // Only a refusal is recorded.
  EXPECT_TRUE(Records().empty());
}

TEST_F(VxfetchTrustTest, EachAttackIsRefusedWithItsCauseAndNothingTrustedChanges) {
  // The same repository over FTP as well; the client trusts it as it is
  // now on both.
  FtpServer ftp;
  ASSERT_TRUE(ftp.Start(base.path()));
  const std::vector<std::string> servers = {https.Url(), ftp.Host()};
  for (const std::string& server : servers) {
    host = server;
    ASSERT_EQ(Vxfetch({"--list"}).status, 0);
  }
  const std::map<std::string, std::string> served = Tree(base.path());
  const std::map<std::string, std::string> start = Tree(state.path());
  const long long now = static_cast<long long>(std::time(nullptr));
  std::string zip;
  for (const auto& [path, content] : served)
    if (path.size() > 8 && path.compare(path.size() - 8, 8, ".B01.ZIP") == 0) zip = path;
  ASSERT_FALSE(zip.empty());

  struct Case {
    const char* attack;
    std::function<void()> edit;
    int status;
    const char* kind;  // the record's refusal.kind
    const char* says;
    // For a host that trusted nothing yet: the role it must not keep.
    const char* untrusted = "targets.json";
    // Roles above the refused one that verified, and that the host keeps.
    std::vector<std::string> verified = {};
  } cases[] = {
      {"a listed file with other bytes",
       [&] { WriteFile(zip, std::string(ReadFile(zip).size(), 'X')); }, 3, "hash",
       "does not match its sha256 hash"},
      {"a listed file longer than its length", [&] { WriteFile(zip, std::string(1 << 20, 'A')); },
       3, "too_long", "is longer than its length"},
      {"the timestamp of a moment ago, served again",
       [&] {
         ForgeTimestamp(now + 3600, KeyOf(KeyFile("timestamp")));
         ASSERT_EQ(Vxfetch({"--list"}).status, 0);  // trusted: version 3
         WriteFile(metadata + "/timestamp.json", served.at(metadata + "/timestamp.json"));
       },
       3, "rollback", "is older than the trusted version"},
      {"an expired timestamp (a frozen repository)",
       [&] { ForgeTimestamp(now - 60, KeyOf(KeyFile("timestamp")), 10); }, 3, "expired",
       "expired at"},
      {"a timestamp signed by a key the root does not list",
       [&] {
         TufPrivateKey stranger;
         TufError error;
         ASSERT_EQ(TufKeyGenerate("ed25519", stranger, error), TUF_OK);
         ForgeTimestamp(now + 3600, stranger, 10);
       },
       3, "signature", "has 0 valid signatures of the 1"},
      {"the targets of an earlier moment under the snapshot of now",
       [&] {
         auto [now, before] = NowAndBefore("targets");
         WriteFile(metadata + "/" + now, served.at(metadata + "/" + before));
         // A host that trusts the targets of now already keeps its own.
         fs::remove_all(state.path());
       },
       3, "hash", "where the snapshot metadata gives"},
      {"the snapshot of an earlier moment under the timestamp of now",
       [&] {
         auto [now, before] = NowAndBefore("snapshot");
         WriteFile(metadata + "/" + now, served.at(metadata + "/" + before));
         fs::remove_all(state.path());
       },
       3, "hash", "hash the timestamp metadata gives", "snapshot.json"},
      {"a timestamp naming the snapshot of a moment ago",
       [&] {
         auto [now, before] = NowAndBefore("snapshot");
         ForgeTimestampNaming(before, std::stoll(before), KeyOf(KeyFile("timestamp")));
       },
       3, "rollback", "is older than the trusted version"},
      {"a snapshot naming the targets of a moment ago",
       [&] {
         auto [now, before] = NowAndBefore("targets");
         TufMetaFile older = MetaOf(before, std::stoll(before));
         ForgeSnapshot(KeysOf("snapshot")[0], KeysOf("timestamp")[0], 1,
                       [&](TufSnapshot& snapshot) { snapshot.meta["targets.json"] = older; });
       },
       3,
       "rollback",
       "is older than the trusted version",
       "",
       {"timestamp.json"}},
      {"an expired snapshot",
       [&] {
         ForgeSnapshot(KeysOf("snapshot")[0], KeysOf("timestamp")[0], 1,
                       [&](TufSnapshot& snapshot) { snapshot.expires = now - 60; });
       },
       3,
       "expired",
       "expired at",
       "",
       {"timestamp.json"}},
      {"expired targets",
       [&] { ForgeTargets(now - 60); },
       3,
       "expired",
       "expired at",
       "",
       {"timestamp.json", "snapshot.json"}},
      {"a root that skips a version",
       [&] {
         TufRoot root;
         TufError error;
         ASSERT_EQ(TufReadRoot(served.at(metadata + "/1.root.json"), root, nullptr, error), TUF_OK);
         root.version = 3;
         TufPrivateKey key = KeysOf("root")[0];
         std::string document;
         ASSERT_EQ(TufWriteRoot(root, {&key}, document, error), TUF_OK);
         WriteFile(metadata + "/2.root.json", document);
       },
       3, "version", "the root metadata is version 3 where"},
      {"targets edited without a new signature",
       [&] {
         // One hex digit of a target's hash changed: same length.
         std::string targets = served.at(metadata + "/targets.json");
         size_t at = targets.find("\"sha256\":\"") + 10;
         targets[at] = targets[at] == '0' ? '1' : '0';
         WriteFile(metadata + "/targets.json", targets);
         WriteFile(metadata + "/4.targets.json", targets);
         // A host that trusts no targets yet: one that does keeps its own.
         fs::remove_all(state.path());
       },
       3, "hash", "the targets metadata version 4"},
  };
  int n = 0;
  for (const std::string& server : servers)
    for (const Case& c : cases) {
      SCOPED_TRACE(server + ": " + c.attack);
      host = server;
      // Each attack meets the repository and the trust of the start.
      for (const auto& [path, content] : Tree(base.path()))
        if (!served.count(path)) fs::remove(path);
      for (const auto& [path, content] : served) WriteFile(path, content);
      fs::remove_all(state.path());
      for (const auto& [path, content] : start) {
        MakeDirs(fs::path(path).parent_path().string());
        WriteFile(path, content);
      }
      c.edit();
      // A host that trusted nothing yet keeps what verified (root, timestamp,
      // snapshot), never the refused targets.
      std::map<std::string, std::string> trusted = Tree(state.path());
      std::string into = work / ("attack" + std::to_string(n++));
      RunResult run = Vxfetch({"v4", "vx402", into});
      EXPECT_EQ(run.status, c.status) << run.err << run.out;
      EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
      EXPECT_NE(run.err.find("vxfetch: the update v4/vx402 was refused: "), std::string::npos);
      EXPECT_FALSE(Exists(into));
      // One record of the refusal beside the log, with its check.
      std::vector<nlohmann::json> records = Records();
      ASSERT_EQ(records.size(), static_cast<size_t>(n)) << run.err;
      const nlohmann::json& record = records.back();
      EXPECT_EQ(record["action"], "fetch");
      EXPECT_EQ(record["program"], "vxfetch");
      EXPECT_EQ(record["update"], "v4/vx402");
      EXPECT_EQ(record["directory"], into);
      EXPECT_EQ(record["success"], false);
      EXPECT_EQ(record["status"], c.status);
      EXPECT_EQ(record["refusal"]["kind"], std::string(c.kind)) << record.dump();
      EXPECT_NE(run.err.find(record["cause"].get<std::string>()), std::string::npos)
          << record.dump() << "\n"
          << run.err;
      std::map<std::string, std::string> after = Tree(state.path());
      for (const std::string& name : c.verified)
        for (auto* files : {&trusted, &after})
          std::erase_if(*files,
                        [&](const auto& file) { return fs::path(file.first).filename() == name; });
      if (trusted.empty()) {
        for (const auto& [path, content] : after)
          EXPECT_EQ(path.find(std::string("/") + c.untrusted), std::string::npos) << path;
        after.clear();
      }
      EXPECT_EQ(after, trusted);
    }
}

TEST_F(VxfetchTrustTest, AnEndlessDownloadStopsAtTheTargetsLength) {
  std::string zip;
  for (const auto& [path, content] : Tree(fixes + "/v4/vx402"))
    if (path.find(".B01.ZIP") != std::string::npos) zip = path;
  ASSERT_FALSE(zip.empty());
  HttpServer endless;
  ASSERT_TRUE(endless.Start(base.path(), {zip.substr(base.path().size())}, tls / "cert.pem",
                            tls / "key.pem"));
  host = endless.Url();
  RunResult run = Vxfetch({"v4", "vx402", work / "endless"});
  EXPECT_EQ(run.status, 3) << run.err;
  EXPECT_NE(run.err.find("is longer than its length"), std::string::npos) << run.err;
  EXPECT_FALSE(Exists(work / "endless"));
}

TEST_F(VxfetchTrustTest, AVerifiedUpdateOfAnotherProductOrAnOlderLevelIsRefused) {
  AddUpdate("vx401", "* 5765AB 4.0.1 EN_US IP21000");  // older than the product
  AddUpdate("xy402", "* 5765XY 4.0.2 EN_US IP21002");
  struct Case {
    const char* update;
    std::vector<std::string> options;
    int status;
    const char* says;
  } cases[] = {
      {"vx401", {}, 5, "is older than this product's level 4.0.1 IP21001"},
      {"vx401", {"--allow-older"}, 0, ""},
      {"xy402", {}, 5, "the update is for component 5765XY, this product is component 5765AB"},
  };
  int n = 0;
  size_t refused = 0;
  for (const Case& c : cases) {
    std::vector<std::string> args = c.options;
    std::string into = work / ("fit" + std::to_string(n++));
    args.insert(args.end(), {"v4", c.update, into});
    RunResult run = Vxfetch(args);
    EXPECT_EQ(run.status, c.status) << c.update << ": " << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(Exists(into), c.status == 0);
    // A refusal's record names both sides; a fetch that passed has none.
    std::vector<nlohmann::json> records = Records();
    ASSERT_EQ(records.size(), c.status == 0 ? refused : ++refused);
    if (c.status == 0) continue;
    EXPECT_EQ(records.back()["status"], c.status);
    EXPECT_EQ(records.back()["refusal"]["kind"], "product");
    EXPECT_NE(records.back()["refusal"]["detail"].get<std::string>().find(c.says),
              std::string::npos)
        << records.back().dump();
  }
}

// A refusal whose record cannot be added to the file is said, keeps its
// status, and still reaches the notification and the system log.
TEST_F(VxfetchTrustTest, ARefusalWhoseRecordCannotBeWrittenIsSaidAndStillNotified) {
  AddUpdate("xy402", "* 5765XY 4.0.2 EN_US IP21002");
  WriteFile(work / "file", "");
  std::string notified = work / "notice", notifier = work / "notify";
  WriteFile(notifier, "#!/bin/sh\ncat > " + notified + "\n");
  fs::permissions(notifier, fs::perms::owner_all);
  std::map<std::string, std::string> settings = {{"UpdateLog", work / "file/vx2karv.log"},
                                                 {"NotifyOn", "failure"},
                                                 {"NotifyCommand", notifier}};
  for (const auto& [name, value] : settings) resolver[name] = value;
  bool journal = geteuid() == 0;
  std::vector<std::string> args = {"v4", "xy402", work / "xy402"};
  RunResult run;
  if (journal) {
    // A journal of the test's own, read back after the run.
    args.insert(args.begin(),
                {"journal", work / "journal", testing_support::BuildPath("bin/vxfetch")});
    run = VxfetchThrough(testing_support::SourcePath("testing/systemlogns"), args);
  } else {
    run = Vxfetch(args);
  }
  EXPECT_EQ(run.status, 5) << run.err;
  EXPECT_NE(
      run.err.find("vxfetch: the record could not be added to " + work / "file/vx2karv.jsonl"),
      std::string::npos)
      << run.err;
  nlohmann::json notice = nlohmann::json::parse(ReadFile(notified), nullptr, false);
  EXPECT_EQ(notice["action"], "fetch") << notice.dump();
  EXPECT_EQ(notice["refusal"]["kind"], "product");
  if (!journal) GTEST_SKIP() << "the journal part needs root";
  std::vector<std::string> entries = testing_support::SystemLogEntries(work / "journal", "vxfetch");
  ASSERT_FALSE(entries.empty()) << ReadFile(work / "journal");
  const std::string& entry = entries[0];
  for (const char* field :
       {"\"PRIORITY\":\"3\"", "\"VXKIT_ACTION\":\"fetch\"", "\"VXKIT_STATUS\":\"5\"",
        "\"VXKIT_UPDATE\":\"v4/xy402\"", "\"VXKIT_REFUSAL\":\"product\""})
    EXPECT_NE(entry.find(field), std::string::npos) << field << " in " << entry;
}

TEST_F(VxfetchTrustTest, RotatedKeysAreFollowedAndTheRevokedOnesRefused) {
  ASSERT_EQ(Vxfetch({"--list"}).status, 0);
  std::string oldTimestampKey = KeyFile("timestamp");
  TufPrivateKey revoked = KeyOf(oldTimestampKey);
  for (const char* role : {"timestamp", "snapshot", "targets", "root"})
    ASSERT_EQ(Vxrepo({"rotate", base.path(), role}).status, 0) << role;
  RunResult rotated = Vxfetch({"v4", "vx402", work / "rotated"});
  ASSERT_EQ(rotated.status, 0) << rotated.err;

  // The old timestamp key, stolen, signs nothing the hosts take.
  ForgeTimestamp(static_cast<long long>(std::time(nullptr)) + 3600, revoked);
  RunResult run = Vxfetch({"v4", "vx402", work / "revoked"});
  EXPECT_EQ(run.status, 3) << run.err;
  EXPECT_NE(run.err.find("valid signature"), std::string::npos) << run.err;
}

// Whoever stole the timestamp or snapshot key can make hosts trust a
// version far ahead, so that the repository's own versions look like
// rollbacks (a freeze).  Rotating that role's key undoes it: the hosts drop
// their timestamp and snapshot and follow the repository's versions again
// (TUF 1.0 section 5.3.11).
TEST_F(VxfetchTrustTest, ARotatedTimestampOrSnapshotKeyUndoesVersionsAThiefFastForwarded) {
  ASSERT_EQ(Vxfetch({"--list"}).status, 0);
  const long long later = static_cast<long long>(std::time(nullptr)) + 3600;
  struct Case {
    const char* role;
    std::function<void()> forge;
  } cases[] = {
      {"timestamp", [&] { ForgeTimestamp(later, KeysOf("timestamp")[0], 1000); }},
      {"snapshot", [&] { ForgeSnapshot(KeysOf("snapshot")[0], KeysOf("timestamp")[0], 1000); }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.role);
    const std::map<std::string, std::string> served = Tree(base.path());
    c.forge();
    std::string into = work / ("forged" + std::to_string(n));
    ASSERT_EQ(Vxfetch({"v4", "vx402", into}).status, 0);  // the stolen key signs well
    // The repository as its owner keeps it: older than what the hosts trust.
    for (const auto& [path, content] : served) WriteFile(path, content);
    const std::map<std::string, std::string> frozen = Tree(state.path());
    RunResult refused = Vxfetch({"v4", "vx402", work / ("frozen" + std::to_string(n))});
    EXPECT_EQ(refused.status, 3) << refused.err;
    EXPECT_NE(refused.err.find("is older than the trusted version"), std::string::npos)
        << refused.err;
    EXPECT_EQ(Tree(state.path()), frozen);
    ASSERT_EQ(Vxrepo({"rotate", base.path(), c.role}).status, 0);
    RunResult recovered = Vxfetch({"v4", "vx402", work / ("recovered" + std::to_string(n++))});
    EXPECT_EQ(recovered.status, 0) << recovered.err;
  }
}

// Root versions are walked one by one, each signed by a threshold of the
// keys of the root before it and of its own: good rotations pass in one
// refresh; a root that misses either threshold, or is signed by a retired
// key, is refused and the last good root stays trusted.
TEST_F(VxfetchTrustTest, RootRotationsPassOnlyWithBothThresholdsMet) {
  ASSERT_EQ(Vxfetch({"--list"}).status, 0);
  const TufPrivateKey retired = KeysOf("root")[0];
  ASSERT_EQ(
      Vxrepo({"rotate", base.path(), "root", "--root-keys", "3", "--root-threshold", "2"}).status,
      0);
  ASSERT_EQ(Vxrepo({"rotate", base.path(), "root"}).status, 0);
  RunResult walked = Vxfetch({"v4", "vx402", work / "walked"});
  ASSERT_EQ(walked.status, 0) << walked.err;
  std::string trustedRoot;
  for (const auto& [path, content] : Tree(state.path()))
    if (fs::path(path).filename() == "root.json") trustedRoot = content;
  EXPECT_EQ(trustedRoot, ReadFile(metadata + "/3.root.json"));

  const std::vector<TufPrivateKey> old = KeysOf("root");
  ASSERT_EQ(old.size(), 3u);
  std::vector<TufPrivateKey> next(3);
  for (TufPrivateKey& key : next) {
    TufError error;
    ASSERT_EQ(TufKeyGenerate("ed25519", key, error), TUF_OK);
  }
  struct Case {
    const char* root;
    std::vector<const TufPrivateKey*> signers;
    int status;
    const char* says;
  } cases[] = {
      {"signed by one of the two old keys it needs",
       {&old[0], &next[0], &next[1]},
       3,
       "the root metadata version 4 has 1 valid signature of the 2"},
      {"signed by one of the two keys of its own",
       {&old[0], &old[1], &next[0]},
       3,
       "the root metadata version 4 has 1 valid signature of the 2"},
      {"signed by a retired key",
       {&retired, &next[0], &next[1]},
       3,
       "the root metadata version 4 has 0 valid signatures of the 2"},
      {"signed by both thresholds", {&old[1], &old[2], &next[1], &next[2]}, 0, ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root);
    ForgeRoot(4, next, 2, c.signers);
    const std::map<std::string, std::string> trusted = Tree(state.path());
    std::string into = work / ("root" + std::to_string(n++));
    RunResult run = Vxfetch({"v4", "vx402", into});
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(Exists(into), c.status == 0);
    if (c.status != 0) {
      EXPECT_EQ(Tree(state.path()), trusted);
    }
  }
}

// Delegated targets roles (which vxrepo does not write; made here with the
// kit's library): a role is trusted for the paths or path hash prefixes its
// delegation gives and signed by the keys it names, a terminating
// delegation ends the search, and nothing a role lists beyond its trust is
// ever fetched.
TEST_F(VxfetchTrustTest, DelegatedRolesAreTrustedOnlyForTheirPathsAndKeys) {
  const std::string header = "* 5765AB 4.0.2 EN_US IP21002\r\nB01.ZIP\r\n";
  const std::string zip = "PK\3\4\0zip of vx402";
  const std::vector<std::string> files = {"v4/vx402/BUNDLE.LST", "v4/vx402/B01.ZIP"};
  auto prefix = [](const std::string& path) { return TufSha256Hex(path).substr(0, 4); };
  using testing_support::TufRepository;
  struct Case {
    const char* layout;
    std::function<void(TufRepository&)> make;
    int status;
    const char* says;
  } cases[] = {
      {"an update in a role delegated its paths",
       [&](TufRepository& r) {
         testing_support::TufRepositoryDelegate(r, "targets", "v4", {"v4/vx402/*"}, false);
       },
       0, ""},
      {"a delegated role signed by a key its delegation does not name",
       [&](TufRepository& r) {
         testing_support::TufRepositoryDelegate(r, "targets", "v4", {"v4/vx402/*"}, false);
         r.signers["v4"] = {&testing_support::TufRepositoryNewKey(r, "stranger")};
       },
       3, "has 0 valid signatures of the 1"},
      {"an update in a role delegated other paths",
       [&](TufRepository& r) {
         testing_support::TufRepositoryDelegate(r, "targets", "v4", {"v4/vx401/*"}, false);
       },
       1, "the repository's targets list no file of v4/vx402"},
      {"an update behind a terminating delegation that lacks it",
       [&](TufRepository& r) {
         testing_support::TufRepositoryDelegate(r, "targets", "first", {"v4/*/*"}, true);
         testing_support::TufRepositoryDelegate(r, "targets", "v4", {"v4/vx402/*"}, false);
       },
       1, "the repository's targets list no file of v4/vx402"},
      {"an update behind a delegation that lacks it but does not terminate",
       [&](TufRepository& r) {
         testing_support::TufRepositoryDelegate(r, "targets", "first", {"v4/*/*"}, false);
         testing_support::TufRepositoryDelegate(r, "targets", "v4", {"v4/vx402/*"}, false);
       },
       0, ""},
      {"an update in a hash bin, with a planted file outside the bin",
       [&](TufRepository& r) {
         ASSERT_NE(prefix("v4/vx402/EVIL.ZIP"), prefix(files[0]));
         ASSERT_NE(prefix("v4/vx402/EVIL.ZIP"), prefix(files[1]));
         testing_support::TufRepositoryDelegate(r, "targets", "v4",
                                                {prefix(files[0]), prefix(files[1])}, false, true);
         testing_support::TufRepositoryAddTarget(r, "v4/vx402/EVIL.ZIP", "planted", "v4");
       },
       0, ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    TempDir served;
    std::string dir = served / "ps/products/vx2";
    TufRepository repository;
    testing_support::TufRepositoryInit(repository, dir, static_cast<long long>(std::time(nullptr)));
    // The client reads target files below fixes/.
    fs::create_directory_symlink("targets", dir + "/fixes");
    c.make(repository);
    std::string role = repository.targets.delegations.back().name;
    testing_support::TufRepositoryAddTarget(repository, files[0], header, role);
    testing_support::TufRepositoryAddTarget(repository, files[1], zip, role);
    testing_support::TufRepositoryPublish(repository);
    HttpServer server;
    ASSERT_TRUE(server.Start(served.path(), {}, tls / "cert.pem", tls / "key.pem"));
    host = server.Url();
    trustRoot = dir + "/metadata/1.root.json";
    std::string into = work / ("delegated" + std::to_string(n++));
    RunResult run = Vxfetch({"v4", "vx402", into});
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    if (c.status == 0) {
      EXPECT_EQ(ListDir(into), (std::vector<std::string>{"B01.ZIP", "BUNDLE.LST"}));
    } else {
      EXPECT_FALSE(Exists(into));
    }
  }
}

// Over FTP the metadata and targets are fetched with the login of every
// other FTP call of the kit: anonymous, with the password PasswordLocalPart
// and the resolver's host and domain make.  A server that refuses it is a
// failed transfer, not a refusal.
TEST_F(VxfetchTrustTest, OverFtpTheLoginIsTheKitsAnonymousOne) {
  FtpServer ftp;
  ASSERT_TRUE(ftp.Start(base.path(), {"--anonymous-password", "tester@ws1.example.org"}));
  host = ftp.Host();
  resolver["LIBPATH"] = testing_support::BuildPath("tests/tcp32dll-standin");
  resolver["VXTEST_HOSTNAME"] = "ws1";
  resolver["VXTEST_DOMAIN"] = "example.org";
  resolver["PasswordLocalPart"] = "tester";
  RunResult fetched = Vxfetch({"v4", "vx402", work / "ftp"});
  ASSERT_EQ(fetched.status, 0) << fetched.err;
  EXPECT_EQ(ListDir(work / "ftp"), (std::vector<std::string>{"B01.ZIP", "BUNDLE.LST"}));

  resolver["PasswordLocalPart"] = "someone";
  RunResult refused = Vxfetch({"v4", "vx402", work / "other"});
  EXPECT_EQ(refused.status, 1) << refused.err;
  EXPECT_NE(refused.err.find("vxfetch: cannot fetch the update v4/vx402 from " + host),
            std::string::npos)
      << refused.err;
  EXPECT_FALSE(Exists(work / "other"));
}

// A repository that cannot be reached is a network fault (status 1), and
// says so: nothing was found wrong with the update or its metadata.
TEST_F(VxfetchTrustTest, ARepositoryThatCannotBeReachedIsNoRefusal) {
  ASSERT_EQ(Vxfetch({"--list"}).status, 0);
  const std::map<std::string, std::string> trusted = Tree(state.path());
  https.Stop();
  RunResult list = Vxfetch({"--list"});
  EXPECT_EQ(list.status, 1) << list.err;
  EXPECT_EQ(list.err.find("refused"), std::string::npos) << list.err;
  EXPECT_NE(list.err.find("vxfetch: cannot fetch /ps/products/vx2/fixes/VERSIONS.TXT from " + host +
                          ": the download of " + host),
            std::string::npos)
      << list.err;
  RunResult run = Vxfetch({"v4", "vx402", work / "down"});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.err.find("refused"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("vxfetch: cannot fetch the update v4/vx402 from " + host + ": "),
            std::string::npos)
      << run.err;
  EXPECT_FALSE(Exists(work / "down"));
  EXPECT_EQ(Tree(state.path()), trusted);
}

// The names of the metadata files the trust state holds, below every
// repository's directory (not the lock, which a killed run leaves).
std::vector<std::string> TrustedFiles(const std::string& state) {
  std::vector<std::string> names;
  for (const auto& [path, content] : Tree(state))
    if (fs::path(path).filename() != "refresh.lock")
      names.push_back(fs::path(path).filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A trust root that does not verify the repository is refused and never
// enters the trust state, so that the site's corrected root takes effect
// at the next run; once a root has verified, the configured file no
// longer changes what the state trusts.
TEST_F(VxfetchTrustTest, AWrongTrustRootStaysOutOfTheStateUntilTheSiteCorrectsIt) {
  TempDir other, otherKeys, wrong;
  RunResult made = testing_support::Run(testing_support::BuildPath("bin/vxrepo"),
                                        {"init", other.path(), "--keys", otherKeys.path()});
  ASSERT_EQ(made.status, 0) << made.err;
  const std::string otherRoot = ReadFile(other / "ps/products/vx2/metadata/1.root.json");
  const std::string right = ReadFile(trustRoot);
  std::string damaged = right;
  size_t at = damaged.find("\"expires\":\"") + 11;
  damaged[at] = damaged[at] == '9' ? '8' : '9';  // a year's digit: still a root, unsigned
  const struct {
    const char* root;
    std::string content;
    int status;
    const char* says;
  } cases[] = {
      {"another repository's root", otherRoot, 3,
       "has 0 valid signatures of the 1 the trusted root requires"},
      {"a damaged copy", damaged, 7, "cannot be used: "},
      {"a truncated copy", right.substr(0, right.size() / 2), 7, "cannot be used: "},
      {"an empty file", "", 7, "cannot be used: it is empty"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.root);
    fs::remove_all(state.path());
    trustRoot = wrong / (std::to_string(n) + ".root.json");
    WriteFile(trustRoot, c.content);
    std::string into = work / ("wrong" + std::to_string(n++));
    RunResult refused = Vxfetch({"v4", "vx402", into});
    EXPECT_EQ(refused.status, c.status) << refused.err;
    EXPECT_NE(refused.err.find(c.says), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find(trustRoot), std::string::npos) << refused.err;
    EXPECT_FALSE(Exists(into));
    EXPECT_EQ(TrustedFiles(state.path()), std::vector<std::string>{});

    // The site installs the right root in the same place.
    WriteFile(trustRoot, right);
    RunResult fetched = Vxfetch({"v4", "vx402", into});
    ASSERT_EQ(fetched.status, 0) << fetched.err;
    EXPECT_EQ(ListDir(into), (std::vector<std::string>{"B01.ZIP", "BUNDLE.LST"}));
  }

  // A verified root stays: another root configured later is only where a
  // new state would start.
  const std::map<std::string, std::string> trusted = Tree(state.path());
  std::string trustedRoot;
  for (const auto& [path, content] : trusted)
    if (fs::path(path).filename() == "root.json") trustedRoot = content;
  EXPECT_EQ(trustedRoot, right);
  WriteFile(trustRoot, otherRoot);
  RunResult again = Vxfetch({"v4", "vx402", work / "again"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(Tree(state.path()), trusted);
}

// A run killed while its first refresh waits for the repository leaves no
// root in the state: the root it started from counts for nothing, and the
// next run starts again from the root configured then.
TEST_F(VxfetchTrustTest, ARefreshKilledBeforeItVerifiedLeavesNoTrustedRoot) {
  TempDir other, otherKeys;
  RunResult made = testing_support::Run(testing_support::BuildPath("bin/vxrepo"),
                                        {"init", other.path(), "--keys", otherKeys.path()});
  ASSERT_EQ(made.status, 0) << made.err;
  const std::string right = trustRoot;
  trustRoot = other / "ps/products/vx2/metadata/1.root.json";
  HttpServer held;
  held.hold = {"/ps/products/vx2/metadata/timestamp.json"};
  ASSERT_TRUE(held.Start(base.path(), {}, tls / "cert.pem", tls / "key.pem"));
  host = held.Url();
  pid_t run = Start({"v4", "vx402", work / "killed"});
  ASSERT_GT(run, 0);
  EXPECT_TRUE(WaitUntil([&] {
    auto requests = held.Requests();
    return std::find(requests.begin(), requests.end(), held.hold[0]) != requests.end();
  }));
  kill(run, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(run, &status, 0), run);
  EXPECT_TRUE(WIFSIGNALED(status)) << "wait status " << status;
  EXPECT_EQ(TrustedFiles(state.path()), std::vector<std::string>{});
  EXPECT_FALSE(Exists(work / "killed"));

  held.OpenGate();
  trustRoot = right;
  RunResult fetched = Vxfetch({"v4", "vx402", work / "fetched"});
  ASSERT_EQ(fetched.status, 0) << fetched.err;
  EXPECT_EQ(ListDir(work / "fetched"), (std::vector<std::string>{"B01.ZIP", "BUNDLE.LST"}));
}

TEST_F(VxfetchTrustTest, ATrustRootThatIsNotThereRefusesEveryUpdate) {
  RunOptions options;
  RunResult run = Vxfetch({"--list"});
  ASSERT_EQ(run.status, 0);
  // The site asked for TUF: a missing root is no way back to minisign.
  fs::remove(metadata + "/1.root.json");
  run = Vxfetch({"v4", "vx402", work / "x"});
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.err.find("UpdateTrustRoot names"), std::string::npos) << run.err;
  EXPECT_FALSE(Exists(work / "x"));
}

}  // namespace
