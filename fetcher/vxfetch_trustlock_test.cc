// Two vxfetch runs against one trust state: the built binaries over HTTPS
// on 127.0.0.1.  A run refreshes the state only while it holds the state's
// lock, so a second run waits for the first (or gives up at its --wait with
// status 6, naming the holder) and the state is never left older than what
// either run trusted.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "internet/trustedrepository.h"
#include "platform/kit/kitlock.h"
#include "platform/tuf/metadata.h"
#include "testing/httpserver.h"
#include "testing/testsupport.h"
#include "testing/throwawayuser.h"

using testing_support::Exists;
using testing_support::HttpServer;
using testing_support::ListDir;
using testing_support::ReadFile;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::SomeoneWaitsForLock;
using testing_support::TempDir;
using testing_support::ThrowawayUser;
using testing_support::WaitUntil;
using testing_support::WriteFile;

namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

const char kTimestampPath[] = "/ps/products/vx2/metadata/timestamp.json";

class VxfetchTrustLockTest : public ::testing::Test {
 protected:
  TempDir base, keys, update, work, state, product, tls;
  std::string metadata = base / "ps/products/vx2/metadata";
  HttpServer https;

  void SetUp() override {
    ASSERT_EQ(Vxrepo({"init", base.path()}).status, 0);
    WriteFile(update / "VERSIONS.TXT", "* versions\r\nv4 Server v4 fixes\r\n");
    ASSERT_EQ(Vxrepo({"add", base.path(), "VERSIONS.TXT", update / "VERSIONS.TXT"}).status, 0);
    WriteFile(update / "BUNDLE.LST", "* 5765AB 4.0.2 EN_US IP21002\r\nB01.ZIP\r\n");
    WriteFile(update / "B01.ZIP", "PK\3\4\0zip of vx402");
    std::filesystem::remove(update / "VERSIONS.TXT");
    ASSERT_EQ(Vxrepo({"add", base.path(), "v4/vx402", update.path()}).status, 0);
    WriteFile(product / "BUNDLE.LST", "* 5765AB 4.0.1 EN_US IP21001\n");
    ASSERT_TRUE(testing_support::MakeLoopbackCertificate(tls.path()));
  }

  void Serve() { ASSERT_TRUE(https.Start(base.path(), {}, tls / "cert.pem", tls / "key.pem")); }

  RunResult Vxrepo(std::vector<std::string> args) {
    args.insert(args.end(), {"--keys", keys.path()});
    RunResult run = testing_support::Run(testing_support::BuildPath("bin/vxrepo"), args);
    EXPECT_EQ(run.status, 0) << run.err;
    return run;
  }

  RunResult Vxfetch(const std::vector<std::string>& args, const ThrowawayUser* as = nullptr) {
    RunOptions options;
    options.setEnv["UpdateRepositoryHost"] = https.Url();
    options.setEnv["UpdateTrustRoot"] = metadata + "/1.root.json";
    options.setEnv["UpdateTrustState"] = state.path();
    options.setEnv["FtpCaFile"] = tls / "cert.pem";
    options.setEnv["ProductDirectory"] = product.path();
    options.setEnv["FtpConnectTimeout"] = "5";
    options.setEnv["FtpStallTimeout"] = "60";
    options.unsetEnv = {"UpdatePublicKey", "LockWait", "DISPLAY", "WAYLAND_DISPLAY"};
    std::string vxfetch = testing_support::BuildPath("bin/vxfetch");
    if (as != nullptr)
      return testing_support::Run("/usr/bin/setpriv", as->As(vxfetch, args), options);
    return testing_support::Run(vxfetch, args, options);
  }

  // The repository's own trust state below UpdateTrustState.
  std::string RepositoryState() {
    std::string name = "https___127.0.0.1_" + std::to_string(https.port);
    return state / name;
  }
  std::string LockFile() { return RepositoryState() + "/" + TRUST_STATE_LOCK; }

  long long TrustedTimestampVersion() {
    TufTimestamp timestamp;
    TufError error;
    if (TufReadTimestamp(ReadFile(RepositoryState() + "/timestamp.json"), timestamp, nullptr,
                         error) != TUF_OK)
      return -1;
    return timestamp.version;
  }
  long long ServedTimestampVersion() {
    TufTimestamp timestamp;
    TufError error;
    if (TufReadTimestamp(ReadFile(metadata + "/timestamp.json"), timestamp, nullptr, error) !=
        TUF_OK)
      return -1;
    return timestamp.version;
  }
};

// Run A is stopped by the server after it asked for the timestamp and
// before it has it; the repository then moves on and run B starts.  B
// waits for A's lock instead of trusting the newer timestamp first, so
// that A's older one is never written over B's.
TEST_F(VxfetchTrustLockTest, ASecondRunWaitsSoTheStateIsNeverLeftOlder) {
  https.hold = {kTimestampPath};
  Serve();
  long long first = ServedTimestampVersion();
  RunResult a, b;
  std::thread runA([&] { a = Vxfetch({"v4", "vx402", work / "a"}); });
  EXPECT_TRUE(WaitUntil([&] {
    auto requests = https.Requests();
    return std::find(requests.begin(), requests.end(), kTimestampPath) != requests.end();
  }));
  Vxrepo({"refresh", base.path()});
  long long newer = ServedTimestampVersion();
  ASSERT_GT(newer, first);
  std::thread runB([&] { b = Vxfetch({"--wait", "120", "v4", "vx402", work / "b"}); });
  EXPECT_TRUE(WaitUntil([&] { return SomeoneWaitsForLock(LockFile()); }))
      << "the second run did not wait for the first";
  https.OpenGate();
  runA.join();
  runB.join();
  EXPECT_EQ(a.status, 0) << a.err;
  EXPECT_EQ(b.status, 0) << b.err;
  EXPECT_EQ(TrustedTimestampVersion(), newer);
  EXPECT_TRUE(Exists(work / "a/B01.ZIP"));
  EXPECT_TRUE(Exists(work / "b/B01.ZIP"));
}

// The test holds the lock as another run would: a run without --wait is
// refused at once with status 6 and the holder named, and keeps nothing,
// as is one whose wait ends first; a run with --wait takes the lock once
// the holder lets go.
TEST_F(VxfetchTrustLockTest, AHeldStateIsRefusedWithItsHolderOrWaitedFor) {
  Serve();
  ASSERT_EQ(Vxfetch({"v4", "vx402", work / "first"}).status, 0);
  long long trusted = TrustedTimestampVersion();
  int directory = open(RepositoryState().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(directory, 0);
  KitLock lock;
  std::string cause;
  ASSERT_EQ(TakeOwnDirectoryLock(directory, RepositoryState(), TRUST_STATE_LOCK, 0, lock, cause),
            KITLOCK_TAKEN)
      << cause;

  RunResult refused = Vxfetch({"v4", "vx402", work / "refused"});
  EXPECT_EQ(refused.status, 6) << refused.err;
  EXPECT_TRUE(Contains(refused.err, LockFile() + " is held by ")) << refused.err;
  EXPECT_TRUE(Contains(refused.err, "(pid " + std::to_string(getpid()) + ",")) << refused.err;
  EXPECT_FALSE(Exists(work / "refused"));
  RunResult listed = Vxfetch({"--list"});
  EXPECT_EQ(listed.status, 6) << listed.err;
  EXPECT_TRUE(Contains(listed.err, " is held by ")) << listed.err;

  // A wait that ends before the holder lets go is a refusal too.
  RunResult gaveUp;
  std::thread giving([&] { gaveUp = Vxfetch({"--wait", "1", "v4", "vx402", work / "gaveup"}); });
  EXPECT_TRUE(WaitUntil([&] { return SomeoneWaitsForLock(LockFile()); }));
  giving.join();
  EXPECT_EQ(gaveUp.status, 6) << gaveUp.err;
  EXPECT_TRUE(Contains(gaveUp.err, " is held by ")) << gaveUp.err;
  EXPECT_TRUE(Contains(gaveUp.err, "(waited 1 s)")) << gaveUp.err;
  EXPECT_FALSE(Exists(work / "gaveup"));

  RunResult waited;
  std::thread run([&] { waited = Vxfetch({"--wait", "120", "v4", "vx402", work / "waited"}); });
  EXPECT_TRUE(WaitUntil([&] { return SomeoneWaitsForLock(LockFile()); }));
  ReleaseKitLock(lock);
  run.join();
  close(directory);
  EXPECT_EQ(waited.status, 0) << waited.err;
  EXPECT_TRUE(Exists(work / "waited/B01.ZIP"));
  EXPECT_EQ(TrustedTimestampVersion(), trusted);
}

// What stands at the lock's name and is no lock of the state's owner is
// refused with status 6 and left as it is, never followed.
TEST_F(VxfetchTrustLockTest, WhatIsNoLockAtItsNameIsRefusedUntouched) {
  Serve();
  ASSERT_EQ(Vxfetch({"v4", "vx402", work / "first"}).status, 0);
  std::string elsewhere = work / "elsewhere";
  WriteFile(elsewhere, "not a lock\n");
  const struct {
    const char* what;
    std::function<void(const std::string&)> plant;
  } cases[] = {
      {"a symbolic link", [&](const std::string& at) { symlink(elsewhere.c_str(), at.c_str()); }},
      {"a file of mode 0644, not 0600",
       [](const std::string& at) {
         WriteFile(at, "");
         chmod(at.c_str(), 0644);
       }},
  };
  for (const auto& planted : cases) {
    SCOPED_TRACE(planted.what);
    std::filesystem::remove(LockFile());
    planted.plant(LockFile());
    RunResult run = Vxfetch({"v4", "vx402", work / "refused"});
    EXPECT_EQ(run.status, 6) << run.err;
    EXPECT_TRUE(Contains(run.err, "is not a lock the kit made: it is " + std::string(planted.what)))
        << run.err;
    EXPECT_FALSE(Exists(work / "refused"));
    EXPECT_EQ(ReadFile(elsewhere), "not a lock\n");
  }
}

// The lock lives with the state, not in the kit's lock directory: a user
// who may not use the kit's locks fetches with a trust state of their own,
// and their lock is theirs alone.
TEST_F(VxfetchTrustLockTest, AnOrdinaryUserWithAStateOfTheirOwnFetches) {
  ThrowawayUser user;
  if (!user.made) GTEST_SKIP() << "needs root to make a user";
  Serve();
  for (const std::string& dir : {base.path(), tls.path(), product.path(), work.path()})
    chmod(dir.c_str(), 0755);
  chmod((tls / "cert.pem").c_str(), 0644);
  chown(state.path().c_str(), user.uid, user.gid);
  std::string mine = work / "mine";
  mkdir(mine.c_str(), 0755);
  chown(mine.c_str(), user.uid, user.gid);
  TempDir kitLocks;  // root's, 0700: no place for this user
  testing_support::ScopedEnv locks("VXKIT_LOCK_DIR", kitLocks.path().c_str());

  RunResult run = Vxfetch({"v4", "vx402", mine + "/vx402"}, &user);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Exists(mine + "/vx402/B01.ZIP"));
  struct stat info = {};
  ASSERT_EQ(stat(RepositoryState().c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, user.uid);
  EXPECT_EQ(ListDir(kitLocks.path()), std::vector<std::string>{});
}

}  // namespace
