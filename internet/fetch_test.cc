// FetchDirectory against a real FTP server on 127.0.0.1 through the real
// FTP service: transfer types, a failing file among many, an empty listing,
// listing names that name nothing inside the directory, and the faults of
// the server, each with its code, no partial file, no temporary file and
// no connection left behind.
#include "internet/fetch.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "common/ftpbinding.h"
#include "internet/fileops.h"
#include "platform/kit/crypto.h"
#include "platform/pm/resource.h"
#include "testing/ftpserver.h"
#include "testing/testsupport.h"

using testing_support::ScopedEnv;

const PROGRAMRESOURCES ProgramResources = {};

namespace {

using testing_support::BytesBelow;
using testing_support::FtpServer;
using testing_support::ListDir;
using testing_support::MakeDirs;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WaitUntil;
using testing_support::WriteFile;

const char* const kUpdate = "/ps/products/vx2/fixes/v4/fix1";

// The FTP service of the calling thread: FTPERRNO and FTPLOGOFF.
struct Service {
  HMODULE module = NULLHANDLE;
  Service() { EXPECT_NE(LoadEntry("FTPAPI", "FTPGET", &module), nullptr) << "libftpapi.so"; }
  ~Service() {
    if (module != NULLHANDLE) DosFreeModule(module);
  }
  int Errno() {
    const int* value = reinterpret_cast<const int*>(LoadEntry("FTPAPI", "FTPERRNO", &module));
    return value ? *value : -1000;
  }
  void Logoff() {
    if (PFN logoff = LoadEntry("FTPAPI", "FTPLOGOFF", &module)) EntryAs<PFNFTPLOGOFF>(logoff)();
  }
};

// A repository root served by a fresh server, a local working directory,
// and a temporary directory of the test's own for the kit's temporaries.
class FetchTest : public ::testing::Test {
 protected:
  TempDir root, work, temporaries;
  ScopedEnv tmpdir{"TMPDIR", temporaries.path().c_str()};
  FtpServer server;
  Service service;

  std::string Remote(const std::string& name = "") const {
    return root.path() + kUpdate + "/" + name;
  }
  void Serve(const std::vector<std::pair<std::string, std::string>>& files,
             const std::vector<std::string>& options = {}) {
    MakeDirs(root.path() + kUpdate);
    for (const auto& file : files) WriteFile(Remote(file.first), file.second);
    ASSERT_TRUE(server.Start(root.path(), options));
  }
  LONG Fetch(const std::string& host = "", const char* remote = kUpdate,
             FetchedHashes* hashes = nullptr) {
    std::string local = work.path() + "/";
    return FetchDirectory(host.empty() ? server.Host().c_str() : host.c_str(), "anonymous",
                          "pcguest@test.", nullptr, local.c_str(), remote, hashes);
  }
  // Nothing of the fetch is left behind once the connections are ended.
  void ExpectNothingLeft() {
    service.Logoff();
    EXPECT_EQ(server.WaitForConnections(0), 0);
    EXPECT_TRUE(ListDir(temporaries.path()).empty());
  }
};

TEST_F(FetchTest, EveryFileWithItsTransferType) {
  const std::string binary("PK\r\n\0\x01\r\n\n", 9);
  Serve({{"BUNDLE.LST", "*header\r\nline\r\n"},
         {"notes.Txt", "one\r\ntwo\r\n"},
         {"B01.ZIP", binary},
         {"NOEXT", "raw\r\nbytes\r\n"}});
  FetchedHashes hashes;
  EXPECT_EQ(Fetch("", kUpdate, &hashes), 0);
  EXPECT_EQ(ListDir(work.path()),
            (std::vector<std::string>{"B01.ZIP", "BUNDLE.LST", "NOEXT", "notes.Txt"}));
  // Each file's hash, computed on the way, is that of the file as written,
  // under the text rule for the files fetched as ASCII.
  ASSERT_EQ(hashes.size(), 4u);
  for (const char* name : {"B01.ZIP", "BUNDLE.LST", "NOEXT", "notes.Txt"}) {
    SCOPED_TRACE(name);
    std::string path = work / name;
    char hex[SHA256_HEX_SIZE];
    ASSERT_EQ(FileSha256(path.c_str(), IsTextFile(path.c_str()), hex), CRYPTO_OK);
    std::string key = name;
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(hashes[key].sha256, hex);
    EXPECT_EQ(hashes[key].textRule, IsTextFile(path.c_str()));
  }
  // ASCII arrives with the local line ends, image byte for byte.
  EXPECT_EQ(ReadFile(work / "BUNDLE.LST"), "*header\nline\n");
  EXPECT_EQ(ReadFile(work / "notes.Txt"), "one\ntwo\n");
  EXPECT_EQ(ReadFile(work / "B01.ZIP"), binary);
  EXPECT_EQ(ReadFile(work / "NOEXT"), "raw\r\nbytes\r\n");
  ExpectNothingLeft();
}

TEST_F(FetchTest, EmptyListingIsSuccess) {
  Serve({});
  EXPECT_EQ(Fetch(), 0);
  EXPECT_TRUE(ListDir(work.path()).empty());
  ExpectNothingLeft();
}

TEST_F(FetchTest, OneFailingFileDoesNotStopTheOthers) {
  Serve({{"B01.ZIP", "1"}, {"B02.ZIP", "2"}, {"B03.ZIP", "3"}, {"B04.ZIP", "4"}, {"B05.ZIP", "5"}},
        {"--fail-retr", "B03.ZIP"});
  LONG result = Fetch();
  EXPECT_EQ(result, 9);  // 550: command failed
  EXPECT_EQ(service.Errno(), 9);
  EXPECT_EQ(ListDir(work.path()),
            (std::vector<std::string>{"B01.ZIP", "B02.ZIP", "B04.ZIP", "B05.ZIP"}));
  EXPECT_EQ(ReadFile(work / "B05.ZIP"), "5");
  ExpectNothingLeft();
}

// Several connections leave what one leaves: names that differ only in
// case end as one local file (the later replaces the earlier, as the kit's
// case-blind names make it), and every other file arrives.
TEST_F(FetchTest, SeveralConnectionsLeaveWhatOneLeaves) {
  std::vector<std::pair<std::string, std::string>> files{{"b01.zip", "lower"},
                                                         {"B01.ZIP", "upper"}};
  for (int i = 0; i < 20; ++i) files.push_back({"F" + std::to_string(i) + ".DAT", "data"});
  Serve(files);
  std::vector<std::string> names[2];
  std::string kept[2];
  const char* connections[] = {"1", "4"};
  for (int run = 0; run < 2; ++run) {
    ScopedEnv setting("FtpConnections", connections[run]);
    for (const std::string& name : ListDir(work.path())) std::remove((work / name).c_str());
    EXPECT_EQ(Fetch(), 0);
    names[run] = ListDir(work.path());
    for (const std::string& name : names[run])
      if (name == "b01.zip" || name == "B01.ZIP") kept[run] = name + "=" + ReadFile(work / name);
  }
  EXPECT_EQ(names[0].size(), 21u);
  EXPECT_EQ(names[1], names[0]);
  EXPECT_EQ(kept[1], kept[0]);
  ExpectNothingLeft();
}

TEST_F(FetchTest, ListedNamesThatNameNothingInsideArePassedOver) {
  // "a b" is listed as the two names a and b, each fetched and failing; the
  // others hold characters that make them no plain name here.
  Serve({{"a b", "blank"},
         {"x\\y", "backslash"},
         {"c:d", "colon"},
         {"e\x01"
          "f",
          "control"},
         {"GOOD.ZIP", "good"}});
  LONG result = Fetch();
  EXPECT_EQ(result, 9);
  EXPECT_EQ(ListDir(work.path()), std::vector<std::string>{"GOOD.ZIP"});
  ExpectNothingLeft();
}

TEST(IsPlainListedName, OnlyNamesInsideTheDirectory) {
  struct Case {
    const char* name;
    bool plain;
  } cases[] = {
      {"B01.ZIP", true},
      {".hidden", true},
      {"...", true},
      {"a-b_c", true},
      {"/etc/passwd", false},
      {"../up", false},
      {"..", false},
      {".", false},
      {"sub/file", false},
      {"a\\b", false},
      {"c:x", false},
      {"e\x1b"
       "f",
       false},
      {"del\x7f", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsPlainListedName(c.name), c.plain) << c.name;
}

// Each fault of the server: the code, no partial file, nothing left.
TEST_F(FetchTest, ServerFaults) {
  const std::string big(2 << 20, 'z');
  struct Case {
    const char* what;
    std::vector<std::string> options;
    LONG result;  // of FetchDirectory
    int ftpErrno;
  } cases[] = {
      {"data connection dropped mid-file", {"--drop-data-after", "100000"}, 6, 6},
      {"login refused", {"--refuse-login"}, -1, 5},
      {"server stops answering", {"--stall-after", "100000"}, 6, 6},
      // The listing's size stands for SIZE; where its line is of another
      // form, SIZE is asked.
      {"server sends more than its listing said", {"--list-size-lie", "-1"}, 6, 6},
      {"server sends less than its listing said", {"--list-size-lie", "4096"}, 6, 6},
      {"server sends more than SIZE said", {"--size-lie", "-1", "--list-odd", "B01.ZIP"}, 6, 6},
      {"server sends less than SIZE said", {"--size-lie", "4096", "--list-odd", "B01.ZIP"}, 6, 6},
      // The listing itself trickles: FTPLS fails, nothing is fetched.
      {"server sends one byte a second", {"--drip"}, -1, 6},
  };
  ScopedEnv stall("FtpStallTimeout", "2");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    server.Stop();
    Serve({{"B01.ZIP", big}}, c.options);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Fetch(), c.result);
    EXPECT_EQ(service.Errno(), c.ftpErrno);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_TRUE(ListDir(work.path()).empty());
    ExpectNothingLeft();
  }
}

TEST_F(FetchTest, ClosedPortCannotConnect) {
  int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), length), 0);
  getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  close(probe);  // nothing listens there now
  std::string host = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  std::string local = work.path() + "/";
  EXPECT_EQ(FetchDirectory(host.c_str(), "anonymous", "p@h.", nullptr, local.c_str(), kUpdate), -1);
  EXPECT_EQ(service.Errno(), 4);
  EXPECT_TRUE(ListDir(temporaries.path()).empty());
}

TEST_F(FetchTest, LogoffFromAnotherThreadEndsALargeTransferAtOnce) {
  Serve({{"B01.ZIP", std::string(8 << 20, 'L')}, {"B02.ZIP", "after"}}, {"--throttle", "1000000"});
  LONG result = 0;
  std::chrono::steady_clock::time_point ended;
  std::thread fetcher([&] {
    result = Fetch();
    ended = std::chrono::steady_clock::now();
  });
  // Log off once the large file's data flows.
  EXPECT_TRUE(
      WaitUntil([&] { return BytesBelow(work.path()) + BytesBelow(temporaries.path()) > 100000; }));
  auto logoff = std::chrono::steady_clock::now();
  service.Logoff();
  fetcher.join();
  EXPECT_NE(result, 0);
  EXPECT_LT(ended - logoff, std::chrono::seconds(2));
  // The large file is not left half written.
  for (const std::string& name : ListDir(work.path())) EXPECT_NE(name, "B01.ZIP");
  ExpectNothingLeft();
}

TEST_F(FetchTest, WithoutTheServiceCannotStart) {
  MakeDirs(root / "nolib");
  ScopedEnv libpath("LIBPATH", (root / "nolib").c_str());
  EXPECT_EQ(Fetch("127.0.0.1:1"), -1);
  EXPECT_EQ(ListDir(temporaries.path()), std::vector<std::string>{});
}

}  // namespace
