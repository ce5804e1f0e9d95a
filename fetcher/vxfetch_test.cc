// vxfetch as an administrator runs it: the built binary against a real FTP
// server on 127.0.0.1, with updates signed by tools/sign-update.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "testing/ftpserver.h"
#include "testing/testsupport.h"
#include "testing/vsftpdserver.h"

using testing_support::Exists;
using testing_support::FtpServer;
using testing_support::ListDir;
using testing_support::MakeDirs;
using testing_support::ReadFile;

using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// Has to be the directory that vxfetch asks for itself: it builds each remote path from
// REPOSITORY_ROOT, so files the tests put elsewhere under the server's root would not be found.
const std::string kFixes = "/ps/products/vx2/fixes";

// Each test gets a key pair, a repository and an FTP server of its own, so a test may rewrite the
// repository or the settings without undoing it for the others. vxfetch runs as a separate process
// and takes the fixture's settings through its environment.
class VxfetchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // With -W minisign leaves the secret key without a password, so neither this step nor the
    // later signing stops at a prompt. An ASSERT that fails here keeps the test body from running.
    RunResult made = testing_support::Run(
        "/usr/bin/minisign", {"-G", "-W", "-p", keys / "update.pub", "-s", keys / "update.key"});
    ASSERT_EQ(made.status, 0) << made.err;
    std::string pub = ReadFile(keys / "update.pub");
    // The key is the second line of the file, after minisign's comment line. It is cut out without
    // its line end, since UpdatePublicKey takes the bare key.
    size_t second = pub.find('\n') + 1;
    publicKey = pub.substr(second, pub.find('\n', second) - second);

    MakeDirs(root.path() + kFixes + "/v4");
    // Holds each kind of line the listing has to handle: a comment, a blank line, entries with a
    // shown text and one without (ws4), all ending in CRLF. ListsVersionsAndUpdatesOnePerLine
    // expects three lines of these five.
    WriteFile(root.path() + kFixes + "/VERSIONS.TXT",
              "* versions\r\nv3 Server v3.0 fixes\r\n\r\nv4 Server v4 fixes\r\nws4\r\n");
    WriteFile(root.path() + kFixes + "/v4/README.TXT",
              "vx401 Corrective service 4.0.1\r\nvx402 Corrective service 4.0.2\r\n");
    // These two are the base the tests build on: vx401 passes verification as it stands, and
    // "unsigned" lacks the manifest and signature.
    MakeUpdate("vx401", true);
    MakeUpdate("unsigned", false);
    ASSERT_TRUE(server.Start(root.path()));
  }

  // The update name in v4, signed or not, with header as its BUNDLE.LST
  // header; extra files B10.ZIP and on, each of extraSize bytes, come
  // beside B01.ZIP.  Returns the files a fetch of it keeps, as they arrive.
  std::map<std::string, std::string> MakeUpdate(
      const std::string& name, bool sign,
      const std::string& header = "* 5765AB 4.0.1 EN_US IP21001", int extraFiles = 0,
      size_t extraSize = 0) {
    std::string update = root.path() + kFixes + "/v4/" + name;
    MakeDirs(update);
    // What a fetch should leave on disk, which differs from what the server holds: BUNDLE.LST
    // travels as text, so its CRLF becomes LF. B01.ZIP has CRLF and NUL bytes inside to show that
    // a binary transfer changes nothing; the length 16 is given because the string would otherwise
    // end at the first NUL.
    std::map<std::string, std::string> kept = {
        {"BUNDLE.LST", header + "\nB01.ZIP\n"},
        {"B01.ZIP", std::string("PK\3\4\r\n\0binary\r\n\0", 16)}};
    WriteFile(update + "/BUNDLE.LST", header + "\r\nB01.ZIP\r\n");
    WriteFile(update + "/B01.ZIP", kept["B01.ZIP"]);
    for (int i = 0; i < extraFiles; ++i) {
      std::string file = "B" + std::to_string(10 + i) + ".ZIP";
      // Each extra file is filled with a letter of its own (B10.ZIP with a, B11.ZIP with b), so
      // content that landed under the wrong name shows up in a comparison.
      kept[file] = std::string(extraSize, static_cast<char>('a' + i));
      WriteFile(update + "/" + file, kept[file]);
    }
    // Signing comes after the last file is written, because the manifest lists the files and their
    // hashes as they are at that moment. The manifest and signature it adds are not in kept, as a
    // finished fetch drops them.
    if (sign) {
      RunResult signed_ = testing_support::Run(testing_support::SourcePath("tools/sign-update"),
                                               {"-s", keys / "update.key", update});
      EXPECT_EQ(signed_.status, 0) << signed_.err;
    }
    return kept;
  }

  // The environment of a run of vxfetch.
  RunOptions Options(const std::string& host = "") {
    RunOptions options;
    options.setEnv["UpdateRepositoryHost"] = host.empty() ? server.Host() : host;
    options.setEnv["UpdatePublicKey"] = publicKey;
    options.setEnv["FtpConnectTimeout"] = "5";
    options.setEnv["ProductDirectory"] = product.path();
    options.setEnv["TMPDIR"] = temporary.path();
    options.setEnv["UpdateLog"] = logs / "vx2karv.log";
    // Variables of the caller's own environment that could change a result are taken out.
    // AnUnsignedUpdatePassesOnlyWhenAllowed puts AllowUnsignedUpdates back through extraEnv and so
    // counts on setEnv winning over this list.
    options.unsetEnv = {"AllowUnsignedUpdates", "DISPLAY", "WAYLAND_DISPLAY", "DPATH", "NotifyOn"};
    // Applied last, so a test can replace a value set above, such as UpdatePublicKey with an empty
    // one.
    for (const auto& [name, value] : extraEnv) options.setEnv[name] = value;
    return options;
  }

  // Starts vxfetch with args, its output discarded; its process id.
  pid_t Start(const std::vector<std::string>& args) {
    // Does not wait for the process: the caller has to reap it with waitpid, as the kill test
    // does.
    return testing_support::Start(testing_support::BuildPath("bin/vxfetch"), args, Options());
  }

  RunResult Vxfetch(const std::vector<std::string>& args, const std::string& host = "") {
    return testing_support::Run(testing_support::BuildPath("bin/vxfetch"), args, Options(host));
  }

  // product stays empty unless a test writes a BUNDLE.LST into it; an update is then fetched with
  // no product level to compare against.
  TempDir keys, root, work, product, temporary, logs;
  // Declared after root, so it is destroyed first and the directory it serves outlives it.
  FtpServer server;
  std::string publicKey;
  // Stays in force for every later run in the same test until it is assigned again.
  std::vector<std::pair<std::string, std::string>> extraEnv;
};

TEST_F(VxfetchTest, FetchesAndVerifiesAnUpdateIntoANewDirectory) {
  // The level "new" does not exist yet either: FetchUpdate creates the levels above the target
  // before it stages anything.
  RunResult run = Vxfetch({"--verbose", "v4", "vx401", work / "new/vx401"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // The update's own files only: the manifest and its signature are gone;
  // the text file arrives with LF lines, the binary byte for byte.
  EXPECT_EQ(ListDir(work / "new/vx401"), (std::vector<std::string>{"B01.ZIP", "BUNDLE.LST"}));
  EXPECT_EQ(ReadFile(work / "new/vx401/BUNDLE.LST"), "* 5765AB 4.0.1 EN_US IP21001\nB01.ZIP\n");
  EXPECT_EQ(ReadFile(work / "new/vx401/B01.ZIP"), std::string("PK\3\4\r\n\0binary\r\n\0", 16));
  // The two lines are looked for one by one, since a directory iterator gives no fixed order. The
  // size is that of the file kept, so B01.ZIP shows its 16 bytes.
  EXPECT_NE(run.out.find("BUNDLE.LST "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("B01.ZIP 16\n"), std::string::npos) << run.out;
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 2) << run.out;
}

TEST_F(VxfetchTest, WithoutVerboseAFetchPrintsNothingAndAnEmptyDirectoryIsTaken) {
  MakeDirs(work / "empty");
  RunResult run = Vxfetch({"v4", "vx401", work / "empty"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out + run.err, "");
  EXPECT_EQ(ListDir(work / "empty").size(), 2u);
}

TEST_F(VxfetchTest, RefusalsLeaveNothingBehindAndSayWhy) {
  MakeDirs(work / "full");
  WriteFile(work / "full/keep.txt", "mine\n");
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
    // The refusal's kind in its record; null: no record, as the update
    // was not refused.
    const char* recorded = nullptr;
  } cases[] = {
      {{"v4", "unsigned", work / "a"}, 3, "is not signed", "signature"},
      {{"v4", "missing", work / "b"}, 1, "holds no update v4/missing"},
      {{"v4", "vx401", work / "full"}, 4, "is not empty"},
      {{"v4", "../v3", work / "c"}, 2, "one word"},
      {{"v4", "vx401"}, 2, "Usage:"},
      {{"--bogus", "v4", "vx401", work / "d"}, 2, "unknown option --bogus"},
  };
  // The record file grows over all the runs of this test, so the count is cumulative: the first
  // case adds one line, and it must still be one after each of the others.
  size_t recorded = 0;
  for (const Case& c : cases) {
    RunResult run = Vxfetch(c.args);
    EXPECT_EQ(run.status, c.status) << c.args[1] << ": " << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    std::string records = ReadFile(logs / "vx2karv.jsonl");
    if (c.recorded != nullptr) ++recorded;
    EXPECT_EQ(static_cast<size_t>(std::count(records.begin(), records.end(), '\n')), recorded);
    if (c.recorded != nullptr) {
      EXPECT_NE(records.find("\"refusal\":{\"kind\":\"" + std::string(c.recorded) + "\""),
                std::string::npos)
          << records;
    }
  }
  for (const char* made : {"a", "b", "c", "d"}) EXPECT_FALSE(Exists(work / made)) << made;
  EXPECT_EQ(ListDir(work / "full"), std::vector<std::string>{"keep.txt"});
}

TEST_F(VxfetchTest, AChangedFileAfterSigningIsRefused) {
  // SetUp has already signed vx401, so the manifest still carries the hash of the old content.
  WriteFile(root.path() + kFixes + "/v4/vx401/B01.ZIP", "changed after signing");
  RunResult run = Vxfetch({"v4", "vx401", work / "x"});
  EXPECT_EQ(run.status, 3);
  EXPECT_NE(run.err.find("SHA-256"), std::string::npos) << run.err;
  EXPECT_FALSE(Exists(work / "x"));
}

TEST_F(VxfetchTest, AnUpdateThatDoesNotFitTheProductIsRefusedWithFive) {
  struct Case {
    const char* product;  // the header of the product's BUNDLE.LST
    std::vector<std::string> options;
    int status;
    const char* says;
  } cases[] = {
      {"* 5765AB 4.0.1 EN_US IP21002",
       {},
       5,
       "the update v4/vx401 was refused: the update's level 4.0.1 IP21001 is older than this "
       "product's level 4.0.1 IP21002"},
      {"* 5765AB 4.0.1 EN_US IP21002", {"--allow-older"}, 0, ""},
      {"* 5765XY 4.0.0 EN_US BASE",
       {"--allow-older"},
       5,
       "the update is for component 5765AB, this product is component 5765XY"},
      {"* 5765AB 4.0.0 DE_DE BASE",
       {},
       5,
       "the update is for language EN_US, this product's language is DE_DE"},
      {"* 5765AB 4.0.1 EN_US IP21001", {}, 0, ""},
  };
  // Each case gets a target of its own (fit0, fit1 and so on), because an accepted update fills
  // its directory and the next fetch into it would end with 4.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.product);
    WriteFile(product / "BUNDLE.LST", std::string(c.product) + "\n");
    std::string into = work / ("fit" + std::to_string(n++));
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"v4", "vx401", into});
    RunResult run = Vxfetch(args);
    EXPECT_EQ(run.status, c.status) << run.err;
    // For the accepted cases says is empty, which find matches at position 0, so there the status
    // and the directory do the checking.
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(Exists(into), c.status == 0);
  }
}

// Each fault is named for what it is, with what to do about it.
TEST_F(VxfetchTest, EachFaultIsNamedForWhatItIs) {
  TempDir other;
  RunResult made = testing_support::Run("/usr/bin/minisign",
                                        {"-G", "-W", "-p", other / "b.pub", "-s", other / "b.key"});
  ASSERT_EQ(made.status, 0) << made.err;
  // Cut down to its second line as in SetUp: a well-formed key, but not the one the update was
  // signed with.
  std::string otherKey = ReadFile(other / "b.pub");
  otherKey = otherKey.substr(otherKey.find('\n') + 1);
  otherKey.resize(otherKey.find('\n'));
  std::string update = root.path() + kFixes + "/v4/vx401";
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> env;
    std::vector<std::string> serverOptions;  // a server of its own with these
    std::function<void()> change;            // of the repository, undone after
    int status;
    std::string says;
  } cases[] = {
      {"no key", {{"UpdatePublicKey", ""}}, {}, nullptr, 3, "UpdatePublicKey is not set"},
      {"a key that is no key",
       {{"UpdatePublicKey", "RWQ garbled"}},
       {},
       nullptr,
       3,
       "UpdatePublicKey is not a minisign public key"},
      {"another key", {{"UpdatePublicKey", otherKey}}, {}, nullptr, 3, "by another key"},
      {"a changed file",
       {},
       {},
       [&] { WriteFile(update + "/B01.ZIP", "changed"); },
       3,
       "SHA256SUMS lists: B01.ZIP"},
      {"an unlisted file",
       {},
       {},
       [&] { WriteFile(update + "/EXTRA.ZIP", "more"); },
       3,
       "not listed in its SHA256SUMS: EXTRA.ZIP"},
      {"a listing refused with 450",
       {},
       {"--nlst-450"},
       nullptr,
       1,
       "did not list or send the files of /ps/products/vx2/fixes/v4/vx401"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Kept so that the end of the loop can put B01.ZIP back; otherwise a changed file would make
    // the following cases fail for the wrong reason.
    std::string zip = ReadFile(update + "/B01.ZIP");
    if (c.change) c.change();
    extraEnv = c.env;
    FtpServer hostile;
    if (!c.serverOptions.empty()) {
      ASSERT_TRUE(hostile.Start(root.path(), c.serverOptions));
    }
    // A case without server options never starts hostile, its port stays 0, and the empty host
    // selects the fixture's own server.
    RunResult run = Vxfetch({"v4", "vx401", work / "x"}, hostile.port ? hostile.Host() : "");
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    // A refused listing also leaves nothing staged, so it could be taken for an empty directory;
    // the two have different messages and must not be mixed up.
    EXPECT_EQ(run.err.find("holds no file"), std::string::npos) << run.err;
    // The whole work directory is checked, not just x, because the staging directory is made
    // beside the target.
    EXPECT_EQ(ListDir(work.path()), std::vector<std::string>{});
    WriteFile(update + "/B01.ZIP", zip);
    std::remove((update + "/EXTRA.ZIP").c_str());
  }
}

TEST_F(VxfetchTest, AServerThatRequiresTlsOrAnotherPinIsNamedSo) {
  TempDir tlsWork;
  testing_support::VsftpdServer tls;
  ASSERT_TRUE(tls.Start(root.path(), tlsWork.path())) << "vsftpd and openssl (tools/setup)";
  std::string plain = tls.Host().substr(std::string("ftps://").size());
  RunResult login = Vxfetch({"v4", "vx401", work / "x"}, plain);
  EXPECT_EQ(login.status, 1);
  EXPECT_NE(login.err.find("write UpdateRepositoryHost as ftps://" + plain), std::string::npos)
      << login.err;
  // The CA file makes the server's certificate acceptable, so the pin is what fails. The pin has
  // the right form, 43 base64 characters and one = for a 32-byte hash, but is not that of the
  // server's key.
  extraEnv = {{"FtpCaFile", tls.certificate},
              {"FtpPinnedPublicKey", "sha256//" + std::string(43, 'A') + "="}};
  RunResult pinned = Vxfetch({"v4", "vx401", work / "x"}, tls.Host());
  EXPECT_EQ(pinned.status, 1);
  EXPECT_NE(pinned.err.find("FtpPinnedPublicKey"), std::string::npos) << pinned.err;
  EXPECT_EQ(ListDir(work.path()), std::vector<std::string>{});
}

// A full disk is a local write that failed, said as such, and nothing of
// the fetch stays on it.
TEST_F(VxfetchTest, AFullDiskIsNamedAndLeavesNothing) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  // The four extra files make 4 x 256 KiB = 1 MiB, twice what the 512 KiB file system below can
  // hold, so the disk fills while the files arrive.
  MakeUpdate("large", true, "* 5765AB 4.0.1 EN_US IP21001", 4, 256 * 1024);
  std::string small = work / "small";
  MakeDirs(small);
  ASSERT_EQ(
      testing_support::Run("/bin/mount", {"-t", "tmpfs", "-o", "size=512k", "tmpfs", small}).status,
      0);
  RunResult run = Vxfetch({"v4", "large", small + "/fix"});
  // Listed before the unmount, since afterwards the path shows the empty mount point and the check
  // would pass whatever the run had left.
  std::vector<std::string> left = ListDir(small);
  EXPECT_EQ(testing_support::Run("/bin/umount", {small}).status, 0);
  EXPECT_EQ(run.status, 7) << run.err;
  EXPECT_NE(run.err.find("No space left on device (the disk is full"), std::string::npos)
      << run.err;
  EXPECT_EQ(left, std::vector<std::string>{});
}

TEST_F(VxfetchTest, AnUnsignedUpdatePassesOnlyWhenAllowed) {
  extraEnv = {{"AllowUnsignedUpdates", "yes"}};
  RunResult run = Vxfetch({"v4", "unsigned", work / "u"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ListDir(work / "u"), (std::vector<std::string>{"B01.ZIP", "BUNDLE.LST"}));
}

TEST_F(VxfetchTest, ListsVersionsAndUpdatesOnePerLine) {
  RunResult versions = Vxfetch({"--list"});
  EXPECT_EQ(versions.status, 0) << versions.err;
  EXPECT_EQ(versions.out, "v3 Server v3.0 fixes\nv4 Server v4 fixes\nws4\n");
  RunResult updates = Vxfetch({"--list", "v4"});
  EXPECT_EQ(updates.status, 0) << updates.err;
  EXPECT_EQ(updates.out, "vx401 Corrective service 4.0.1\nvx402 Corrective service 4.0.2\n");
}

TEST_F(VxfetchTest, AListThatCannotBeFetchedFailsWithTheFtpError) {
  RunResult missing = Vxfetch({"--list", "v9"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("cannot fetch /ps/products/vx2/fixes/v9/README.TXT"),
            std::string::npos)
      << missing.err;
  EXPECT_EQ(missing.out, "");
  // Nothing listens on this port, so the connection itself fails, unlike the case above, where the
  // server answers but lacks the file.
  std::string closed = "127.0.0.1:" + std::to_string(testing_support::ClosedLoopbackPort());
  RunResult down = Vxfetch({"--list"}, closed);
  EXPECT_EQ(down.status, 1);
  EXPECT_NE(down.err.find("unable to connect to server"), std::string::npos) << down.err;
}

TEST_F(VxfetchTest, AFetchLoadsNoWindowSystem) {
  // Makes the dynamic loader report each library it loads on standard error. Finding libc.so there
  // proves the report was written, without which the missing window libraries would prove nothing.
  extraEnv = {{"LD_DEBUG", "files"}};
  RunResult run = Vxfetch({"v4", "vx401", work / "w"});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.err.find("libc.so"), std::string::npos) << "the loader reported nothing";
  for (const char* library : {"libQt6", "libxcb", "libEGL"})
    EXPECT_EQ(run.err.find(library), std::string::npos) << library << " was loaded";
}

TEST_F(VxfetchTest, HelpAndVersionNeedNoRepository) {
  // Both options are answered before main reads any other argument, so a host where no repository
  // is expected makes no difference.
  RunResult help = Vxfetch({"--help"}, "127.0.0.1:1");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("vxfetch --list [VERSION]"), std::string::npos);
  RunResult version = Vxfetch({"--version"}, "127.0.0.1:1");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "vxfetch (vxkit) " VXKIT_VERSION "\n");
}

// The entries that a staging directory beside dir holds in its "new/" so
// far; -1 while there is none.
int StagedSoFar(const std::string& dir) {
  // dir must be given without a trailing slash, or the parent would come out as dir itself.
  std::string parent = dir.substr(0, dir.rfind('/'));
  for (const std::string& name : ListDir(parent))
    if (name.rfind(".vxkit-fetch-", 0) == 0)
      return static_cast<int>(ListDir(parent + "/" + name + "/new").size());
  return -1;
}

// Whether pid has ended; reaps it and stores its wait status.
bool Ended(pid_t pid, int* status) { return waitpid(pid, status, WNOHANG) == pid; }

TEST_F(VxfetchTest, AKilledFetchLeavesTheDirectoryAbsentEmptyOrWholeAndNothingBeside) {
  // Enough files that a kill lands while they arrive; each trial stops
  // the run at a later point: once the staging directory holds that many
  // entries (0: at once), or at the end when the run is faster.
  std::map<std::string, std::string> update =
      MakeUpdate("large", true, "* 5765AB 4.0.1 EN_US IP21001", 10, 256 * 1024);
  int outcomes[3] = {};  // absent, empty, whole
  for (int trial = 0; trial < 20; ++trial) {
    SCOPED_TRACE(trial);
    int signal = trial % 2 ? SIGKILL : SIGTERM;
    // Integer division spreads the 20 trials over 0 to 15: trials 0 and 1 give 0, trial 10 gives
    // 7, trial 18 gives 14 and trial 19 gives 15, a count that is not reached, so that run goes on
    // to its end.
    int moment = trial * 15 / 19;  // the last ones past the 14 entries it stages
    // Together with the signal's alternation, six trials in a row cover both signals with and
    // without an existing directory.
    bool empty = trial % 3 == 0;   // an empty directory to fetch into, else none
    std::string parent = work / ("t" + std::to_string(trial));
    std::string dir = parent + "/fix";
    MakeDirs(empty ? dir : parent);
    pid_t run = Start({"v4", "large", dir});
    ASSERT_GT(run, 0);
    int status = 0;
    bool ended = false;
    auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Ended is asked first because it reaps the process: once it returns true the pid must not be
    // signalled or waited for again, which the test of ended below ensures. Before there is a
    // staging directory StagedSoFar gives -1, which also keeps the loop waiting.
    while (moment > 0 && !(ended = Ended(run, &status)) && StagedSoFar(dir) < moment) {
      ASSERT_LT(std::chrono::steady_clock::now(), bound) << "the fetch made no progress";
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!ended) {
      kill(run, signal);
      ASSERT_EQ(waitpid(run, &status, 0), run);
    }
    bool whole = false;
    if (!Exists(dir)) {
      ++outcomes[0];
    } else if (ListDir(dir).empty()) {
      ++outcomes[1];
    } else {
      ++outcomes[2];
      whole = true;
      std::map<std::string, std::string> got;
      for (const std::string& name : ListDir(dir)) got[name] = ReadFile(dir + "/" + name);
      // Compared inside EXPECT_TRUE, so a failure prints the message and not megabytes of file
      // content.
      EXPECT_TRUE(got == update) << "a part of the update stands in " << dir;
    }
    // A run ended by SIGTERM takes its staging with it at once.
    if (signal == SIGTERM && !ended) {
      // ... and is seen ended by it, never as a fetch that merely failed.
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "wait status " << status;
      EXPECT_EQ(ListDir(parent),
                Exists(dir) ? std::vector<std::string>{"fix"} : std::vector<std::string>{});
    }
    // SIGKILL cannot be caught, so its staging directory may still be there; this next run has to
    // clear it away. That holds even when it ends with 4 for a whole update, because FetchUpdate
    // makes its staging, and with that clears old ones, before it checks that the target is empty.
    RunResult next = Vxfetch({"v4", "large", dir});
    EXPECT_EQ(next.status, whole ? 4 : 0) << next.err;
    EXPECT_EQ(ListDir(parent), std::vector<std::string>{"fix"});
    EXPECT_EQ(ListDir(dir).size(), update.size());
    EXPECT_EQ(ListDir(temporary.path()), std::vector<std::string>{});
  }
  // Printed and not asserted, since how the trials divide depends on timing.
  std::printf("outcomes: %d absent, %d empty, %d whole\n", outcomes[0], outcomes[1], outcomes[2]);
}

}  // namespace
