// The trust state's lock inside one process: threads that fetch through
// TUF at once (the dialog's workers) take turns instead of refusing each
// other as if another run held the state.
#include "internet/trustedrepository.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/pm/resource.h"
#include "testing/httpserver.h"
#include "testing/testsupport.h"

using testing_support::HttpServer;
using testing_support::ReadFile;
using testing_support::RunResult;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::WaitUntil;
using testing_support::WriteFile;

// The program's string table, which the platform's window layer links to;
// these calls show nothing.
const PROGRAMRESOURCES ProgramResources = {};

namespace {

// Whether the thread tid of this process is blocked in a futex wait (a
// mutex), as /proc shows the system call it is in.
bool WaitsOnAMutex(pid_t tid) {
  std::istringstream call(ReadFile("/proc/self/task/" + std::to_string(tid) + "/syscall"));
  long number = -1;
  call >> number;
  return number == SYS_futex;
}

TEST(TrustedRepository, ThreadsOfOneProcessTakeTurnsAtTheTrustState) {
  TempDir root, keys, source, state, tls;
  auto vxrepo = [&](std::vector<std::string> args) {
    args.insert(args.end(), {"--keys", keys.path()});
    RunResult run = testing_support::Run(testing_support::BuildPath("bin/vxrepo"), args);
    ASSERT_EQ(run.status, 0) << run.err;
  };
  vxrepo({"init", root.path()});
  WriteFile(source / "VERSIONS.TXT", "v4 Server v4 fixes\r\n");
  vxrepo({"add", root.path(), "VERSIONS.TXT", source / "VERSIONS.TXT"});
  ASSERT_TRUE(testing_support::MakeLoopbackCertificate(tls.path()));
  HttpServer https;
  // The first refresh stops at the timestamp, holding the state.
  https.hold = {"/ps/products/vx2/metadata/timestamp.json"};
  ASSERT_TRUE(https.Start(root.path(), {}, tls / "cert.pem", tls / "key.pem"));
  ScopedEnv host("UpdateRepositoryHost", https.Url().c_str());
  ScopedEnv trustRoot("UpdateTrustRoot", (root / "ps/products/vx2/metadata/1.root.json").c_str());
  ScopedEnv trustState("UpdateTrustState", state.path().c_str());
  ScopedEnv caFile("FtpCaFile", (tls / "cert.pem").c_str());
  ScopedEnv lockWait("LockWait", nullptr);

  std::string first, second;
  TrustedCause firstCause, secondCause;
  int firstResult = -1, secondResult = -1;
  std::thread a([&] { firstResult = TrustedFetchListFile("VERSIONS.TXT", first, firstCause); });
  EXPECT_TRUE(WaitUntil([&] {
    auto requests = https.Requests();
    return std::find(requests.begin(), requests.end(), https.hold[0]) != requests.end();
  }));
  std::atomic<pid_t> secondThread{0};
  std::thread b([&] {
    secondThread = gettid();
    secondResult = TrustedFetchListFile("VERSIONS.TXT", second, secondCause);
  });
  EXPECT_TRUE(WaitUntil([&] { return secondThread != 0 && WaitsOnAMutex(secondThread); }))
      << "the second thread did not wait for the first";
  https.OpenGate();
  a.join();
  b.join();
  EXPECT_EQ(firstResult, TRUSTED_OK) << firstCause.text;
  EXPECT_EQ(secondResult, TRUSTED_OK) << secondCause.text;
  EXPECT_EQ(first, "v4 Server v4 fixes\r\n");
  EXPECT_EQ(second, first);
}

}  // namespace
