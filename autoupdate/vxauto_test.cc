// vxauto as the timer runs it: the built binary against a real FTP server
// on 127.0.0.1 serving a signed repository, applying through the real
// vxfix and vxsetup of the build.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "internet/trustedrepository.h"
#include "platform/kit/kitlock.h"
#include "testing/ftpserver.h"
#include "testing/httpserver.h"
#include "testing/testsupport.h"

using namespace testing_support;

namespace {

const std::string kFixes = "/ps/products/vx2/fixes";
const char kProductLevel[] = "* 5765AB 4.0 EN_US IP21000";

// "HH:MM" for minute after midnight, taken modulo a day.
std::string Clock(int minute) {
  minute = ((minute % 1440) + 1440) % 1440;
  char text[8];
  std::snprintf(text, sizeof text, "%02d:%02d", minute / 60, minute % 60);
  return text;
}

int MinuteNow() {
  std::time_t now = std::time(nullptr);
  std::tm local = {};
  localtime_r(&now, &local);
  return local.tm_hour * 60 + local.tm_min;
}

class VxautoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RunResult made = testing_support::Run(
        "/usr/bin/minisign", {"-G", "-W", "-p", keys / "update.pub", "-s", keys / "update.key"});
    ASSERT_EQ(made.status, 0) << made.err;
    std::string pub = ReadFile(keys / "update.pub");
    size_t second = pub.find('\n') + 1;
    publicKey = pub.substr(second, pub.find('\n', second) - second);

    MakeDirs(root.path() + kFixes);
    WriteFile(root.path() + kFixes + "/VERSIONS.TXT",
              "* versions\r\nv3 Server v3.0 fixes\r\nv4 Server v4 fixes\r\nv41 Server v4.1\r\n");
    MakeDirs(root.path() + kFixes + "/v3");
    WriteFile(root.path() + kFixes + "/v3/README.TXT", "old3 VX 3.9\r\n");
    MakeUpdate("v3", "old3", "* 5765AB 3.9 EN_US IP20009");
    MakeDirs(root.path() + kFixes + "/v4");
    // The newest fitting update is vx402, listed between an older one, one
    // of another component, one of another language and one without a
    // readable header; v41's 4.1 lies outside the product's version line.
    WriteFile(root.path() + kFixes + "/v4/README.TXT",
              "vx401 4.0.1\r\nvx402 4.0.2\r\nxy403 other component\r\nde403 German\r\n"
              "broken no header\r\n");
    MakeUpdate("v4", "vx401", "* 5765AB 4.0.1 EN_US IP21001");
    MakeUpdate("v4", "vx402", "* 5765AB 4.0.2 EN_US IP21002");
    MakeUpdate("v4", "xy403", "* 5765XY 4.0.3 EN_US IP21003");
    MakeUpdate("v4", "de403", "* 5765AB 4.0.3 DE_DE IP21003");
    MakeDirs(root.path() + kFixes + "/v4/broken");
    MakeDirs(root.path() + kFixes + "/v41");
    WriteFile(root.path() + kFixes + "/v41/README.TXT", "vx410 4.1\r\n");
    MakeUpdate("v41", "vx410", "* 5765AB 4.1 EN_US IP22000");
    WriteFile(product / "BUNDLE.LST", std::string(kProductLevel) + "\n");
    ASSERT_TRUE(server.Start(root.path()));
  }

  void MakeUpdate(const std::string& version, const std::string& name, const std::string& header) {
    std::string update = root.path() + kFixes + "/" + version + "/" + name;
    MakeDirs(update);
    WriteFile(update + "/BUNDLE.LST", header + "\r\nB01.ZIP\r\n");
    WriteFile(update + "/B01.ZIP", "PK\3\4 " + name);
    RunResult signed_ =
        testing_support::Run(SourcePath("tools/sign-update"), {"-s", keys / "update.key", update});
    ASSERT_EQ(signed_.status, 0) << signed_.err;
  }

  RunOptions Options(std::map<std::string, std::string> env) {
    RunOptions options;
    options.cwd = work.path();
    options.setEnv = {{"UpdateRepositoryHost", server.Host()},
                      {"UpdatePublicKey", publicKey},
                      {"FtpConnectTimeout", "5"},
                      {"ProductDirectory", product.path()},
                      {"AutoUpdateDirectory", downloads.path()},
                      {"UpdateLog", logs / "vx2karv.log"},
                      {"VXKIT_CONF", work / "vxkit.conf"},
                      {"VXKIT_LOCK_DIR", locks.path()},
                      {"NotifyCommand", notifier}};
    for (const auto& [name, value] : env) options.setEnv[name] = value;
    options.unsetEnv = {"AllowUnsignedUpdates", "LockWait", "AutoUpdate", "AutoUpdateWindow",
                        "AutoUpdateVersion",    "NotifyOn", "NotifyMail", "DISPLAY",
                        "WAYLAND_DISPLAY",      "DPATH"};
    for (const auto& [name, value] : env)
      if (value.empty()) options.unsetEnv.push_back(name);
    return options;
  }

  RunResult Vxauto(const std::vector<std::string>& args,
                   std::map<std::string, std::string> env = {}) {
    WriteFile(work / "vxkit.conf", "");
    return testing_support::Run(BuildPath("bin/vxauto"), args, Options(env));
  }

  // The repository moved over to TUF as the README shows it (its minisign
  // signatures checked by vxrepo import), and the settings of a host that
  // trusts its root, for an AutoUpdate of download.
  void SignWithTuf(std::map<std::string, std::string>& env) {
    // Every update of the tree is signed: import takes nothing less.
    std::filesystem::remove_all(root.path() + kFixes + "/v4/broken");
    WriteFile(root.path() + kFixes + "/v4/README.TXT",
              "vx401 4.0.1\r\nvx402 4.0.2\r\nxy403 other component\r\nde403 German\r\n");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"init", root.path()},
          std::vector<std::string>{"import", root.path(), "--minisign-key", publicKey}}) {
      std::vector<std::string> withKeys = args;
      withKeys.insert(withKeys.end(), {"--keys", repositoryKeys.path()});
      RunResult run = testing_support::Run(BuildPath("bin/vxrepo"), withKeys);
      ASSERT_EQ(run.status, 0) << run.err;
    }
    metadata = root / "ps/products/vx2/metadata";
    env = {{"AutoUpdate", "download"},
           {"UpdateTrustRoot", metadata + "/1.root.json"},
           {"UpdateTrustState", trustState.path()},
           {"UpdatePublicKey", ""}};
  }

  std::string ProductLevel() const { return ReadFile(product / "BUNDLE.LST"); }

  // The records of vx2karv.jsonl beside the log, each line parsed.
  std::vector<nlohmann::json> Records() const {
    std::vector<nlohmann::json> records;
    std::string text = Exists(logs / "vx2karv.jsonl") ? ReadFile(logs / "vx2karv.jsonl") : "";
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1)
      records.push_back(nlohmann::json::parse(text.substr(start, end - start), nullptr, false));
    return records;
  }

  TempDir keys, root, work, product, downloads, logs, locks, repositoryKeys, trustState;
  std::string metadata;  // of the repository SignWithTuf made
  std::string notifier = work / "notified";
  std::string notified = work / "notice";
  FtpServer server;
  std::string publicKey;
};

TEST_F(VxautoTest, OffOrOutsideTheWindowNothingIsDoneAndItSaysSo) {
  int now = MinuteNow();
  std::string later = Clock(now + 60) + "-" + Clock(now + 120);
  struct Case {
    std::map<std::string, std::string> env;
    std::vector<std::string> args;
    int status;
    const char* says;
  } cases[] = {
      {{}, {}, 10, "vxauto: AutoUpdate is off: nothing was done\n"},
      {{{"AutoUpdate", "apply"}, {"AutoUpdateWindow", later}}, {}, 11, "outside the window"},
      {{{"AutoUpdate", "apply"}, {"AutoUpdateWindow", "25:00-03:00"}},
       {"--now"},
       2,
       "AutoUpdateWindow 25:00-03:00 is not two local times HH:MM-HH:MM: nothing was done"},
      {{{"AutoUpdate", "sometimes"}}, {}, 10, "invalid value sometimes for AutoUpdate"},
      {{}, {"--bogus"}, 2, "unknown argument --bogus"},
      {{}, {"--wait", "soon"}, 2, "--wait takes a whole number of seconds from 0 to 86400"},
  };
  for (const Case& c : cases) {
    RunResult run = Vxauto(c.args, c.env);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
  }
  EXPECT_EQ(ProductLevel(), std::string(kProductLevel) + "\n");
  EXPECT_TRUE(ListDir(downloads.path()).empty());
}

TEST_F(VxautoTest, DownloadKeepsTheNewestFittingUpdateVerifiedAndTouchesNoProduct) {
  std::map<std::string, std::string> env = {{"AutoUpdate", "download"}};
  RunResult dry = Vxauto({"--dry-run"}, env);
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_EQ(dry.out,
            "vxauto: would fetch and verify v4/vx402 (4.0.2 IP21002) over level 4.0 IP21000\n");
  EXPECT_TRUE(ListDir(downloads.path()).empty());

  RunResult run = Vxauto({}, env);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("downloaded and verified into " + downloads / "v4/vx402"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(ListDir(downloads / "v4"), std::vector<std::string>{"vx402"});
  EXPECT_EQ(ListDir(downloads / "v4/vx402"), (std::vector<std::string>{"B01.ZIP", "BUNDLE.LST"}));
  EXPECT_EQ(ReadFile(downloads / "v4/vx402/B01.ZIP"), "PK\3\4 vx402");
  EXPECT_EQ(ProductLevel(), std::string(kProductLevel) + "\n");

  RunResult again = Vxauto({}, env);
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.err.find("already downloaded"), std::string::npos) << again.err;
}

// A download that fills the disk of AutoUpdateDirectory is a local fault,
// said as such and recorded with its status, never an update that did not
// verify; nothing of it stays.
TEST_F(VxautoTest, AFullDiskIsALocalFaultNotARefusal) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  std::string update = root.path() + kFixes + "/v4/vx402";
  WriteFile(update + "/B01.ZIP", std::string(1024 * 1024, 'z'));
  ASSERT_EQ(
      testing_support::Run(SourcePath("tools/sign-update"), {"-s", keys / "update.key", update})
          .status,
      0);
  std::string small = downloads / "small";
  MakeDirs(small);
  ASSERT_EQ(
      testing_support::Run("/bin/mount", {"-t", "tmpfs", "-o", "size=512k", "tmpfs", small}).status,
      0);
  RunResult run = Vxauto({}, {{"AutoUpdate", "download"}, {"AutoUpdateDirectory", small}});
  // The version's directory stays as the layout of AutoUpdateDirectory has
  // it, and nothing in it.
  std::vector<std::string> left = ListDir(small);
  std::vector<std::string> inVersion = ListDir(small + "/v4");
  EXPECT_EQ(testing_support::Run("/bin/umount", {small}).status, 0);
  EXPECT_EQ(run.status, 4) << run.err;
  EXPECT_NE(run.err.find("No space left on device"), std::string::npos) << run.err;
  EXPECT_EQ(left, std::vector<std::string>{"v4"});
  EXPECT_EQ(inVersion, std::vector<std::string>{});
  std::vector<nlohmann::json> records = Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["status"], 4);
  EXPECT_FALSE(records[0].contains("refusal")) << records[0];
}

// Every run of vxauto's own leaves one record beside the log, in the layout
// of vxfix's, whatever its outcome; a run that its settings keep from doing
// anything leaves none, and an apply leaves vxfix's record alone.
TEST_F(VxautoTest, EveryRunOfItsOwnIsRecordedBesideTheLog) {
  const nlohmann::json level = {{"version", "4.0"}, {"karv", "IP21000"}, {"language", "EN_US"}};
  const nlohmann::json vx402 = {{"version", "4.0.2"}, {"karv", "IP21002"}, {"language", "EN_US"}};
  struct Case {
    const char* what;
    std::map<std::string, std::string> env;
    int status;
    const char* action;  // nullptr: no record of vxauto's
    nlohmann::json update;
    bool productKnown;
    const char* summary;
  } cases[] = {
      {"off", {}, 10, nullptr, nullptr, false, ""},
      {"outside the window",
       {{"AutoUpdate", "download"},
        {"AutoUpdateWindow", Clock(MinuteNow() + 60) + "-" + Clock(MinuteNow() + 120)}},
       11,
       nullptr,
       nullptr,
       false,
       ""},
      {"download",
       {{"AutoUpdate", "download"}},
       0,
       "auto-download",
       "v4/vx402",
       true,
       "downloaded and verified into"},
      {"already downloaded",
       {{"AutoUpdate", "download"}},
       0,
       "auto-download",
       "v4/vx402",
       true,
       "already downloaded into"},
      {"nothing fits",
       {{"AutoUpdate", "apply"}, {"AutoUpdateVersion", "3"}},
       0,
       "auto-apply",
       nullptr,
       true,
       "no update above level 4.0 IP21000 within version line 3: nothing to do"},
      {"no repository",
       {{"AutoUpdate", "download"}, {"UpdateRepositoryHost", "127.0.0.1:1"}},
       1,
       "auto-download",
       nullptr,
       true,
       "could not be read"},
      {"no product",
       {{"AutoUpdate", "apply"}, {"ProductDirectory", work / "none"}},
       5,
       "auto-apply",
       nullptr,
       false,
       "holds no level"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    size_t before = Records().size();
    // --now everywhere but where the window is the point.
    bool window = c.env.count("AutoUpdateWindow") != 0;
    RunResult run =
        Vxauto(window ? std::vector<std::string>{} : std::vector<std::string>{"--now"}, c.env);
    EXPECT_EQ(run.status, c.status) << run.err;
    std::vector<nlohmann::json> records = Records();
    if (c.action == nullptr) {
      EXPECT_EQ(records.size(), before);
      continue;
    }
    ASSERT_EQ(records.size(), before + 1) << run.err;
    const nlohmann::json& record = records.back();
    ASSERT_TRUE(record.is_object());
    EXPECT_EQ(record["action"], c.action);
    EXPECT_EQ(record["program"], "vxauto");
    EXPECT_EQ(record["update"], c.update);
    EXPECT_EQ(record["status"], c.status);
    EXPECT_EQ(record["success"], c.status == 0);
    EXPECT_EQ(record["level_before"], c.productKnown ? level : nlohmann::json());
    EXPECT_EQ(record["level_after"], record["level_before"]);
    EXPECT_EQ(record["package"], c.update.is_null() ? nlohmann::json() : vx402);
    std::string summary = record["summary"];
    EXPECT_NE(summary.find(c.summary), std::string::npos) << summary;
    EXPECT_EQ(record["cause"], c.status == 0 ? nlohmann::json() : record["summary"]);
    for (const char* field : {"time", "host", "user", "kit_version", "product_directory"})
      EXPECT_TRUE(record.contains(field)) << field;
  }

  // An apply is vxfix's run: its record is the one record of the run.
  size_t before = Records().size();
  RunResult applied = Vxauto({"--now"}, {{"AutoUpdate", "apply"}});
  ASSERT_EQ(applied.status, 0) << applied.err;
  std::vector<nlohmann::json> records = Records();
  ASSERT_EQ(records.size(), before + 1);
  EXPECT_EQ(records.back()["action"], "apply");
}

// A record that cannot be written is said, and the run's status stays.
TEST_F(VxautoTest, ARecordThatCannotBeWrittenIsSaid) {
  WriteFile(work / "file", "");
  RunResult run =
      Vxauto({"--now"}, {{"AutoUpdate", "download"}, {"UpdateLog", work / "file/vx2karv.log"}});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("vxauto: the record could not be added to " + work / "file/vx2karv.jsonl"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(ListDir(downloads / "v4"), std::vector<std::string>{"vx402"});
}

TEST_F(VxautoTest, ApplyTakesTheNewestFittingUpdateThroughVxfixWithABackup) {
  // Inside a window around now (an hour either side), without --now.
  int now = MinuteNow();
  RunResult run = Vxauto(
      {}, {{"AutoUpdate", "apply"}, {"AutoUpdateWindow", Clock(now - 60) + "-" + Clock(now + 60)}});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("v4/vx402 (4.0.2 IP21002) over level 4.0 IP21000: applied with a backup"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(ProductLevel(), "* 5765AB 4.0.2 EN_US IP21002\nB01.ZIP\n");
  EXPECT_TRUE(Exists(product / ".vxbackup"));
  // vxfix recorded the apply as any other; nothing is left of the fetch.
  std::string record = ReadFile(logs / "vx2karv.jsonl");
  EXPECT_NE(record.find("\"action\":\"apply\",\"backup\":true"), std::string::npos) << record;
  EXPECT_NE(record.find("\"success\":true"), std::string::npos) << record;
  EXPECT_TRUE(ListDir(downloads / "v4").empty());

  // At the newest level nothing more is taken.
  RunResult again = Vxauto({"--now"}, {{"AutoUpdate", "apply"}});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.err.find("no update above level 4.0.2 IP21002 within version line 4.0"),
            std::string::npos)
      << again.err;
}

TEST_F(VxautoTest, AnApplyWaitsForTheQueueHeldByAnotherRunAsLongAsItIsTold) {
  // The termination queue's lock, held here as another vxfix run would.
  ScopedEnv lockDirectory("VXKIT_LOCK_DIR", locks.path());
  const std::string name = "vxkit-queue-%5CQUEUES%5CPDAPPS%5CPDFIX%5CINSTTERM.Q.lock";
  KitLock held;
  std::string cause;
  ASSERT_EQ(TakeKitLock(name, 0, held, cause), KITLOCK_TAKEN) << cause;

  // --wait overrides LockWait: the bound of 1 s expires, nothing is applied.
  RunResult bounded =
      Vxauto({"--now", "--wait", "1"}, {{"AutoUpdate", "apply"}, {"LockWait", "600"}});
  EXPECT_EQ(bounded.status, 6) << bounded.err;
  EXPECT_NE(bounded.err.find("vxfix did not apply it (status 66;"), std::string::npos)
      << bounded.err;
  EXPECT_EQ(ProductLevel(), std::string(kProductLevel) + "\n");
  EXPECT_TRUE(ListDir(downloads / "v4").empty());

  // With LockWait alone the run waits, and applies once the holder lets go.
  RunResult waited;
  std::thread run([&] {
    waited = Vxauto({"--now"}, {{"AutoUpdate", "apply"}, {"LockWait", "600"}});
  });
  std::string path = locks / name;
  auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!SomeoneWaitsForLock(path) && std::chrono::steady_clock::now() < bound)
    std::this_thread::yield();
  EXPECT_TRUE(SomeoneWaitsForLock(path));
  ReleaseKitLock(held);
  run.join();
  EXPECT_EQ(waited.status, 0) << waited.err;
  EXPECT_EQ(ProductLevel(), "* 5765AB 4.0.2 EN_US IP21002\nB01.ZIP\n");
}

TEST_F(VxautoTest, AVersionLineOfItsOwnReachesFurther) {
  RunResult run =
      Vxauto({"--dry-run", "--now"}, {{"AutoUpdate", "apply"}, {"AutoUpdateVersion", "4"}});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "vxauto: would fetch, verify and apply v41/vx410 (4.1 IP22000) over level 4.0 "
            "IP21000\n");
}

TEST_F(VxautoTest, AnUpdateThatDoesNotVerifyIsNotAppliedAndTheFailureIsNotified) {
  WriteFile(notifier, "#!/bin/sh\ncat > " + notified + "\n");
  chmod(notifier.c_str(), 0755);
  // Changed after it was signed.
  WriteFile(root.path() + kFixes + "/v4/vx402/B01.ZIP", "PK\3\4 tampered");
  std::map<std::string, std::string> env = {{"AutoUpdate", "apply"}, {"NotifyOn", "failure"}};
  RunResult run;
  bool journal = geteuid() == 0;
  if (journal) {
    // A journal of the test's own, read back after the run.
    RunOptions options = Options(env);
    WriteFile(work / "vxkit.conf", "");
    run = testing_support::Run(SourcePath("testing/systemlogns"),
                               {"journal", work / "journal", BuildPath("bin/vxauto"), "--now"},
                               options);
  } else {
    run = Vxauto({"--now"}, env);
  }
  EXPECT_EQ(run.status, 3) << run.err;
  EXPECT_NE(run.err.find("a file does not have the SHA-256 that its SHA256SUMS lists"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(ProductLevel(), std::string(kProductLevel) + "\n");
  EXPECT_TRUE(ListDir(downloads / "v4").empty());
  std::string notice = ReadFile(notified);
  EXPECT_NE(notice.find("\"program\":\"vxauto\",\"mode\":\"apply\",\"update\":\"v4/vx402\""),
            std::string::npos)
      << notice;
  EXPECT_NE(notice.find("\"status\":3,\"success\":false"), std::string::npos) << notice;
  // The record says which check refused it.
  EXPECT_NE(notice.find("\"refusal\":{\"kind\":\"hash\",\"role\":null,\"detail\":\"a file does "
                        "not have the SHA-256 that its SHA256SUMS lists: B01.ZIP\"}"),
            std::string::npos)
      << notice;
  // The same record stays beside the log.
  std::vector<nlohmann::json> records = Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["action"], "auto-apply");
  EXPECT_EQ(records[0]["status"], 3);
  EXPECT_EQ(records[0].dump() + "\n", nlohmann::json::parse(notice).dump() + "\n");
  if (!journal) GTEST_SKIP() << "the journal part needs root";
  std::vector<std::string> entries = testing_support::SystemLogEntries(work / "journal", "vxauto");
  ASSERT_FALSE(entries.empty()) << ReadFile(work / "journal");
  const std::string& entry = entries[0];
  for (const char* field :
       {"\"PRIORITY\":\"3\"", "\"VXKIT_ACTION\":\"auto-apply\"", "\"VXKIT_STATUS\":\"3\"",
        "\"VXKIT_UPDATE\":\"v4/vx402\"", "\"VXKIT_LEVEL_BEFORE\":\"IP21000\""})
    EXPECT_NE(entry.find(field), std::string::npos) << field << " in " << entry;
}

// With a trust root the repository is read through TUF: an update comes
// as before, metadata that fails a check is a refusal (status 3) whose
// record names the check, the role and the threshold, and a server that
// does not answer is a repository that could not be read (status 1), with
// no refusal.
TEST_F(VxautoTest, WithATrustRootARefusalIsRecordedWithItsCheck) {
  std::map<std::string, std::string> env;
  SignWithTuf(env);
  RunResult fetched = Vxauto({"--now"}, env);
  ASSERT_EQ(fetched.status, 0) << fetched.err;
  EXPECT_TRUE(Exists(downloads / "v4/vx402/B01.ZIP")) << fetched.err;

  // The timestamp's bytes changed under its signature.
  std::string timestamp = ReadFile(metadata + "/timestamp.json");
  std::string forged = timestamp;
  size_t digit = forged.find("\"version\":") + 10;
  forged[digit] = forged[digit] == '1' ? '2' : '1';
  WriteFile(metadata + "/timestamp.json", forged);
  RunResult refused = Vxauto({"--now"}, env);
  EXPECT_EQ(refused.status, 3) << refused.err;
  EXPECT_NE(refused.err.find("could not be trusted: the timestamp metadata version"),
            std::string::npos)
      << refused.err;
  WriteFile(metadata + "/timestamp.json", timestamp);

  env["UpdateRepositoryHost"] = "127.0.0.1:" + std::to_string(ClosedLoopbackPort());
  RunResult unreachable = Vxauto({"--now"}, env);
  EXPECT_EQ(unreachable.status, 1) << unreachable.err;
  EXPECT_NE(unreachable.err.find("could not be read: the download of"), std::string::npos)
      << unreachable.err;

  std::vector<nlohmann::json> records = Records();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_FALSE(records[0].contains("refusal"));
  const nlohmann::json& refusal = records[1]["refusal"];
  EXPECT_EQ(refusal["kind"], "signature") << records[1];
  EXPECT_EQ(refusal["role"], "timestamp");
  EXPECT_EQ(refusal["threshold"], 1);
  EXPECT_EQ(refusal["valid"], 0);
  EXPECT_NE(refusal["detail"].get<std::string>().find("valid signatures of the 1"),
            std::string::npos);
  EXPECT_FALSE(records[2].contains("refusal")) << records[2];
  EXPECT_EQ(records[2]["status"], 1);
}

// With a trust root the update's header that chooses it is the verified
// target, so that a repository served over HTTPS (no FTP at all) is read
// as one on FTP.
TEST_F(VxautoTest, WithATrustRootAnHttpsRepositoryIsChosenFromAndFetched) {
  std::map<std::string, std::string> env;
  SignWithTuf(env);
  TempDir tls;
  ASSERT_TRUE(MakeLoopbackCertificate(tls.path()));
  HttpServer https;
  ASSERT_TRUE(https.Start(root.path(), {}, tls / "cert.pem", tls / "key.pem"));
  env["UpdateRepositoryHost"] = https.Url();
  env["FtpCaFile"] = tls / "cert.pem";
  RunResult run = Vxauto({"--now"}, env);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("v4/vx402 (4.0.2 IP21002) over level 4.0 IP21000: downloaded"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(ReadFile(downloads / "v4/vx402/BUNDLE.LST"),
            "* 5765AB 4.0.2 EN_US IP21002\r\nB01.ZIP\r\n");
}

// Another run takes the trust state while vxauto walks the repository
// (between the update list and the updates' headers): vxauto neither
// passes over what it could not read nor reports that nothing newer fits.
// The run ends as one that met a held lock, naming the holder, and keeps
// nothing; once the holder lets go the update is fetched.
TEST_F(VxautoTest, WithATrustRootAStateTakenByAnotherRunIsSaidNotPassedOver) {
  std::map<std::string, std::string> env;
  SignWithTuf(env);
  std::string readme;
  for (const auto& entry : std::filesystem::directory_iterator(root.path() + kFixes + "/v4"))
    if (entry.path().filename().string().find(".README.TXT") != std::string::npos)
      readme = entry.path().filename().string();
  ASSERT_FALSE(readme.empty());
  TempDir tls;
  ASSERT_TRUE(MakeLoopbackCertificate(tls.path()));
  HttpServer https;
  https.hold = {kFixes + "/v4/" + readme};
  ASSERT_TRUE(https.Start(root.path(), {}, tls / "cert.pem", tls / "key.pem"));
  env["UpdateRepositoryHost"] = https.Url();
  env["FtpCaFile"] = tls / "cert.pem";
  std::string state = trustState / ("https___127.0.0.1_" + std::to_string(https.port));

  RunResult held;
  std::thread run([&] { held = Vxauto({"--now"}, env); });
  EXPECT_TRUE(testing_support::WaitUntil([&] {
    auto requests = https.Requests();
    return std::find(requests.begin(), requests.end(), https.hold[0]) != requests.end();
  }));
  int directory = open(state.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(directory, 0);
  KitLock lock;
  std::string cause;
  EXPECT_EQ(TakeOwnDirectoryLock(directory, state, TRUST_STATE_LOCK, 0, lock, cause), KITLOCK_TAKEN)
      << cause;
  https.OpenGate();
  run.join();
  ReleaseKitLock(lock);
  close(directory);
  EXPECT_EQ(held.status, 6) << held.err;
  EXPECT_NE(held.err.find(state + "/" + TRUST_STATE_LOCK + " is held by "), std::string::npos)
      << held.err;
  EXPECT_EQ(held.err.find("passed over"), std::string::npos) << held.err;
  EXPECT_FALSE(Exists(downloads / "v4/vx402"));

  RunResult free = Vxauto({"--now"}, env);
  EXPECT_EQ(free.status, 0) << free.err;
  EXPECT_TRUE(Exists(downloads / "v4/vx402/B01.ZIP"));
}

}  // namespace
