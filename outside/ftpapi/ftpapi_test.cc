// The FTP service as the programs meet it: libftpapi.so loaded by name and
// called against the real test FTP server on 127.0.0.1.
#include "platform/tcpip/ftpapi.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/ftpserver.h"
#include "testing/testsupport.h"
#include "testing/vsftpdserver.h"

using testing_support::ScopedEnv;

using testing_support::BuildPath;
using testing_support::BytesBelow;
using testing_support::Exists;
using testing_support::FtpServer;
using testing_support::ListDir;
using testing_support::MakeDirs;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WaitUntil;
using testing_support::WriteFile;

// The host program's cooperative stop, found by the service with dlsym.
static std::atomic<bool> gStopThreads{false};
extern "C" __attribute__((visibility("default"))) int VxThreadStopped(void) {
  return gStopThreads ? 1 : 0;
}

namespace {

const char* const kUser = "anonymous";
const char* const kPassword = "pcguest@vm.example";

struct Service {
  void* module = nullptr;
  PFNFTPPING ping = nullptr;
  PFNFTPCD cd = nullptr;
  PFNFTPLS ls = nullptr;
  PFNFTPGET get = nullptr;
  PFNFTPPUT put = nullptr;
  PFNFTPLOGOFF logoff = nullptr;

  // The calling thread's FTPERRNO.
  int Errno() const { return *static_cast<int*>(dlsym(module, "FTPERRNO")); }
  void SetErrno(int value) const { *static_cast<int*>(dlsym(module, "FTPERRNO")) = value; }
  // The calling thread's FTPSHA256.
  std::string Sha256() const { return static_cast<const char*>(dlsym(module, "FTPSHA256")); }
};

// What sha256sum says of a local file.
std::string Sha256Sum(const std::string& path) {
  testing_support::RunResult result = testing_support::Run("/usr/bin/sha256sum", {path});
  EXPECT_EQ(result.status, 0) << result.err;
  return result.out.substr(0, 64);
}

Service* gService = nullptr;

// How many commands of verb a server's log holds: the test server's --log
// (one command a line) or vsftpd's ("FTP command: Client "...", "SIZE x"").
int CommandsIn(const std::string& log, const std::string& verb) {
  int count = 0;
  std::istringstream lines(ReadFile(log));
  for (std::string line; std::getline(lines, line);) {
    std::size_t at = line.find("FTP command: ");
    if (at != std::string::npos) {
      at = line.find("\", \"", at);
      if (at == std::string::npos) continue;
      line.erase(0, at + 4);
    }
    if (line.compare(0, verb.size() + 1, verb + " ") == 0 || line == verb || line == verb + "\"")
      ++count;
  }
  return count;
}

std::string Pattern(std::size_t size) {
  std::string data(size, '\0');
  unsigned state = 12345;
  for (auto& c : data) {
    state = state * 1103515245 + 12345;
    c = (char)(state >> 16);
  }
  return data;
}

class FtpApiTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (gService) return;
    auto* service = new Service;
    service->module = dlopen(BuildPath("lib/vxkit/libftpapi.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(service->module, nullptr) << dlerror();
    service->ping = reinterpret_cast<PFNFTPPING>(dlsym(service->module, "FTPPING"));
    service->cd = reinterpret_cast<PFNFTPCD>(dlsym(service->module, "FTPCD"));
    service->ls = reinterpret_cast<PFNFTPLS>(dlsym(service->module, "FTPLS"));
    service->get = reinterpret_cast<PFNFTPGET>(dlsym(service->module, "FTPGET"));
    service->put = reinterpret_cast<PFNFTPPUT>(dlsym(service->module, "FTPPUT"));
    service->logoff = reinterpret_cast<PFNFTPLOGOFF>(dlsym(service->module, "FTPLOGOFF"));
    ASSERT_TRUE(service->ping && service->cd && service->ls && service->get && service->put &&
                service->logoff && dlsym(service->module, "FTPERRNO"));
    gService = service;
  }

  void SetUp() override {
    ASSERT_NE(gService, nullptr);
    api = gService;
    serverRoot = root.path() + "/server";
    localDir = root.path() + "/local";
    MakeDirs(serverRoot + "/ps/products/vx2/fixes");
    MakeDirs(serverRoot + "/ps/toquarn/vx2");
    MakeDirs(localDir);
  }

  void TearDown() override {
    gStopThreads = false;
    api->logoff();
    if (server.port) {
      EXPECT_EQ(server.WaitForConnections(0), 0) << "a connection outlived FTPLOGOFF";
    }
  }

  void StartServer(const std::vector<std::string>& options = {}) {
    ASSERT_TRUE(server.Start(serverRoot, options));
    host = server.Host();
  }

  void ServerFile(const std::string& path, const std::string& content) {
    std::string full = serverRoot + path;
    MakeDirs(full.substr(0, full.rfind('/')));
    WriteFile(full, content);
  }

  int Get(const std::string& local, const std::string& remote, int type) {
    return api->get(host.c_str(), kUser, kPassword, nullptr, local.c_str(), remote.c_str(), "w",
                    type);
  }

  std::string Local(const std::string& name) const { return localDir + "/" + name; }

  Service* api = nullptr;
  TempDir root;
  std::string serverRoot, localDir, host;
  FtpServer server;
};

TEST_F(FtpApiTest, ListsTheDirectoryThatCdMadeCurrent) {
  const std::string update = "/ps/products/vx2/fixes/v2.1/fix01";
  for (const char* name : {"BUNDLE.LST", "B01.ZIP", "notes.Txt", "README"})
    ServerFile(update + "/" + name, "x");
  MakeDirs(serverRoot + update + "/sub");
  ServerFile("/ps/products/vx2/fixes/VERSIONS.TXT", "v2.1\n");
  StartServer();

  ASSERT_EQ(api->cd(host.c_str(), kUser, kPassword, nullptr, update.c_str()), 0);
  WriteFile(Local("list"), "an older, longer listing\nthat must go\nentirely\n");
  ASSERT_EQ(api->ls(host.c_str(), kUser, kPassword, nullptr, Local("list").c_str(), "*.*"), 0);
  std::string listing = ReadFile(Local("list"));
  for (const char* name : {"BUNDLE.LST\n", "B01.ZIP\n", "notes.Txt\n", "README\n", "sub\n"})
    EXPECT_NE(listing.find(name), std::string::npos) << name << " in " << listing;
  EXPECT_EQ(listing.find('\r'), std::string::npos);
  EXPECT_EQ(listing.find("older"), std::string::npos);

  ASSERT_EQ(api->ls(host.c_str(), kUser, kPassword, nullptr, Local("zips").c_str(), "*.zip"), 0);
  EXPECT_EQ(ReadFile(Local("zips")), "B01.ZIP\n");

  // A directory that does not exist fails and leaves the current one as it was.
  EXPECT_EQ(api->cd(host.c_str(), kUser, kPassword, nullptr, "/ps/products/vx2/nothere"), -1);
  EXPECT_EQ(api->Errno(), FTPCOMMAND);
  ASSERT_EQ(api->ls(host.c_str(), kUser, kPassword, nullptr, Local("again").c_str(), "*.*"), 0);
  EXPECT_EQ(ReadFile(Local("again")), listing);

  // Relative names refer to the current directory; ".." leaves it.
  ASSERT_EQ(Get(Local("readme"), "README", T_BINARY), 0);
  EXPECT_EQ(ReadFile(Local("readme")), "x");
  ASSERT_EQ(api->cd(host.c_str(), kUser, kPassword, nullptr, "../.."), 0);
  ASSERT_EQ(Get(Local("versions"), "VERSIONS.TXT", T_ASCII), 0);
  EXPECT_EQ(ReadFile(Local("versions")), "v2.1\n");
}

TEST_F(FtpApiTest, AnEmptyDirectoryListsAsAnEmptyFile) {
  MakeDirs(serverRoot + "/ps/empty");
  StartServer();
  WriteFile(Local("list"), "stale\n");
  ASSERT_EQ(api->cd(host.c_str(), kUser, kPassword, nullptr, "/ps/empty"), 0);
  ASSERT_EQ(api->ls(host.c_str(), kUser, kPassword, nullptr, Local("list").c_str(), "*.*"), 0);
  EXPECT_TRUE(Exists(Local("list")));
  EXPECT_EQ(ReadFile(Local("list")), "");
}

// 450 is a refusal ("not available now"), never an empty directory.
TEST_F(FtpApiTest, AListingAnswered450FailsAndKeepsTheOldListing) {
  StartServer({"--nlst-450"});
  WriteFile(Local("list"), "older\n");
  EXPECT_EQ(api->ls(host.c_str(), kUser, kPassword, nullptr, Local("list").c_str(), "/ps/*"), -1);
  EXPECT_EQ(api->Errno(), FTPCOMMAND);
  EXPECT_EQ(ReadFile(Local("list")), "older\n");
  EXPECT_EQ(ListDir(localDir), std::vector<std::string>{"list"});
}

TEST_F(FtpApiTest, AsciiTurnsCrLfIntoLfImageKeepsEveryByte) {
  struct Case {
    const char* name;
    std::string onServer;
    int type;
    std::string local;
  } cases[] = {
      {"lf.txt", "one\ntwo\n", T_ASCII, "one\ntwo\n"},
      {"crlf.txt", "one\r\ntwo\r\n", T_ASCII, "one\ntwo\n"},
      {"crlf.bin", "one\r\ntwo\r\n", T_BINARY, "one\r\ntwo\r\n"},
      {"lonecr.txt", "a\rb\r\n", T_ASCII, "a\rb\n"},
      {"empty.txt", "", T_ASCII, ""},
      {"big.bin", Pattern(3 << 20), T_BINARY, Pattern(3 << 20)},
      // Image after image, then ASCII and image again: each transfer goes
      // in its own type, however the one before left the connection.
      {"next.bin", "x\ny\r\n", T_BINARY, "x\ny\r\n"},
      {"again.txt", "p\r\nq\r\n", T_ASCII, "p\nq\n"},
      {"last.bin", "z\n\r\n", T_BINARY, "z\n\r\n"},
  };
  for (const auto& c : cases) ServerFile(std::string("/ps/files/") + c.name, c.onServer);
  StartServer();
  for (const auto& c : cases) {
    // An existing local file is replaced, not appended to.
    WriteFile(Local(c.name), std::string(100, 'o'));
    ASSERT_EQ(Get(Local(c.name), std::string("/ps/files/") + c.name, c.type), 0) << c.name;
    EXPECT_TRUE(ReadFile(Local(c.name)) == c.local) << c.name;
    // The hash computed on the way is that of the file as it now stands
    // (no CR LF is left in what ASCII wrote).
    EXPECT_EQ(api->Sha256(), Sha256Sum(Local(c.name))) << c.name;
  }
  EXPECT_EQ(ListDir(localDir).size(), std::size(cases)) << "a temporary file was left";
  // Mode "a" appends to what the local file holds.
  ASSERT_EQ(api->get(host.c_str(), kUser, kPassword, nullptr, Local("lf.txt").c_str(),
                     "/ps/files/crlf.txt", "a", T_ASCII),
            0);
  EXPECT_EQ(ReadFile(Local("lf.txt")), "one\ntwo\none\ntwo\n");
  // Appended data is not the whole file: no hash is told for it.
  EXPECT_EQ(api->Sha256(), "");
  // Every call above went over the one connection of this thread.
  EXPECT_EQ(server.Connections(), 1);
}

TEST_F(FtpApiTest, PutSendsImageAsIsAndAsciiWithServerLineEnds) {
  StartServer();
  std::string report = Pattern(1 << 20) + "\r\n\n\r";
  WriteFile(Local("0001.RAM"), report);
  ASSERT_EQ(api->put(host.c_str(), kUser, kPassword, nullptr, Local("0001.RAM").c_str(),
                     "/ps/toquarn/vx2/0001.RAM", T_BINARY),
            0);
  EXPECT_TRUE(ReadFile(serverRoot + "/ps/toquarn/vx2/0001.RAM") == report);

  // The server stores ASCII with its own line ends (LF): CR LF is sent once
  // for each line, whether the local file had LF or CR LF.
  for (const std::string& text : {std::string("a\nb\n"), std::string("a\r\nb\r\n")}) {
    WriteFile(Local("notes.txt"), text);
    ASSERT_EQ(api->put(host.c_str(), kUser, kPassword, nullptr, Local("notes.txt").c_str(),
                       "/ps/toquarn/vx2/notes.txt", T_ASCII),
              0);
    EXPECT_EQ(ReadFile(serverRoot + "/ps/toquarn/vx2/notes.txt"), "a\nb\n");
  }

  // Local names are matched without regard to case, as the kit's file
  // calls match them.
  ASSERT_EQ(api->put(host.c_str(), kUser, kPassword, nullptr, Local("0001.ram").c_str(),
                     "/ps/toquarn/vx2/copy.RAM", T_BINARY),
            0);
  EXPECT_TRUE(ReadFile(serverRoot + "/ps/toquarn/vx2/copy.RAM") == report);

  EXPECT_EQ(api->put(host.c_str(), kUser, kPassword, nullptr, Local("missing.RAM").c_str(),
                     "/ps/toquarn/vx2/missing.RAM", T_BINARY),
            -1);
  EXPECT_EQ(api->Errno(), FTPLOCALFILE);
  EXPECT_EQ(api->put(host.c_str(), kUser, kPassword, nullptr, Local("0001.RAM").c_str(),
                     "/ps/nowhere/0001.RAM", T_BINARY),
            -1);
  EXPECT_EQ(api->Errno(), FTPCOMMAND);
}

// Each failure gives its code and leaves the local target as it was: absent
// stays absent, an existing file keeps its content, no temporary remains.
TEST_F(FtpApiTest, FailuresGiveTheirCodeAndLeaveNoPartialFile) {
  const std::string big = Pattern(1 << 20);
  struct Case {
    const char* what;
    std::vector<std::string> serverOptions;
    std::string host;  // "" for the test server
    std::string remote;
    std::string local;  // under the local directory
    int type;
    int code;
  } cases[] = {
      {"refused login", {"--refuse-login"}, "", "/ps/big.bin", "target", T_BINARY, FTPLOGIN},
      {"closed port",
       {},
       "127.0.0.1:" + std::to_string(testing_support::ClosedLoopbackPort()),
       "/ps/big.bin",
       "target",
       T_BINARY,
       FTPCONNECT},
      {"unknown host",
       {},
       std::string(64, 'n') + ".invalid",
       "/ps/big.bin",
       "target",
       T_BINARY,
       FTPHOST},
      {"refused file",
       {"--fail-retr", "big.bin"},
       "",
       "/ps/big.bin",
       "target",
       T_BINARY,
       FTPCOMMAND},
      {"missing file", {}, "", "/ps/none.bin", "target", T_ASCII, FTPCOMMAND},
      {"dropped data",
       {"--drop-data-after", "300000"},
       "",
       "/ps/big.bin",
       "target",
       T_BINARY,
       FTPABORT},
      // ASCII has no size to check against: the server's 426 tells.
      {"dropped text",
       {"--drop-data-after", "300000"},
       "",
       "/ps/big.bin",
       "target",
       T_ASCII,
       FTPABORT},
      {"missing local directory",
       {},
       "",
       "/ps/big.bin",
       "no/such/dir/target",
       T_BINARY,
       FTPLOCALFILE},
      {"local name is a directory", {}, "", "/ps/big.bin", "", T_BINARY, FTPLOCALFILE},
      // Servers that say one size and send another, or trickle forever.
      {"more bytes than SIZE said",
       {"--size-lie", "-1000"},
       "",
       "/ps/big.bin",
       "target",
       T_BINARY,
       FTPABORT},
      {"fewer bytes than SIZE said",
       {"--size-lie", "1"},
       "",
       "/ps/big.bin",
       "target",
       T_BINARY,
       FTPABORT},
      {"one byte a second", {"--drip"}, "", "/ps/big.bin", "target", T_BINARY, FTPABORT},
      {"one byte a second in ASCII", {"--drip"}, "", "/ps/big.bin", "target", T_ASCII, FTPABORT},
  };
  // The trickling server is cut off after this many seconds below the
  // low-speed limit.
  ScopedEnv stall("FtpStallTimeout", "2");
  ServerFile("/ps/big.bin", big);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    server.Stop();
    StartServer(c.serverOptions);
    if (!c.host.empty()) host = c.host;
    for (bool existing : {false, true}) {
      if (existing && c.local == "target") WriteFile(Local("target"), "keep me");
      api->SetErrno(0);
      EXPECT_EQ(Get(Local(c.local), c.remote, c.type), -1);
      EXPECT_EQ(api->Errno(), c.code);
      EXPECT_EQ(api->Sha256(), "") << "a failed transfer tells no hash";
      if (existing && c.local == "target") {
        EXPECT_EQ(ReadFile(Local("target")), "keep me");
        EXPECT_EQ(ListDir(localDir), std::vector<std::string>{"target"});
      } else {
        EXPECT_TRUE(ListDir(localDir).empty());
      }
      std::remove(Local("target").c_str());
    }
    api->logoff();
    EXPECT_EQ(server.WaitForConnections(0), 0);
  }
  // The hash of a successful fetch does not outlive the next, failed one.
  server.Stop();
  StartServer();
  ASSERT_EQ(Get(Local("target"), "/ps/big.bin", T_BINARY), 0);
  EXPECT_EQ(api->Sha256(), Sha256Sum(Local("target")));
  EXPECT_EQ(Get(Local("target"), "/ps/none.bin", T_BINARY), -1);
  EXPECT_EQ(api->Sha256(), "");
}

// A file whose size the directory's listing gave is fetched without SIZE
// and checked against that size as against SIZE's reply: a listing that
// says more or less than the file sends fails that download as a lying
// SIZE does, and the next download of the file asks SIZE; a line in
// another form than ls -l leaves its file to SIZE.
TEST_F(FtpApiTest, ASizeTheListingGaveStandsForSize) {
  const std::string update = "/ps/products/vx2/fixes/v4/fix01";
  ServerFile(update + "/A.BIN", Pattern(70000));
  ServerFile(update + "/B.BIN", Pattern(5000));
  struct Case {
    const char* what;
    std::vector<std::string> serverOptions;
    int sizesAsked;
    int code;  // of both downloads
  } cases[] = {
      {"every line in ls -l form", {}, 0, 0},
      {"the line of B.BIN in another form", {"--list-odd", "B.BIN"}, 1, 0},
      {"sizes listed too small", {"--list-size-lie", "-1000"}, 0, FTPABORT},
      {"sizes listed too large", {"--list-size-lie", "1"}, 0, FTPABORT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir logs;
    const std::string log = logs.path() + "/commands";
    std::vector<std::string> options = c.serverOptions;
    options.insert(options.end(), {"--log", log});
    server.Stop();
    StartServer(options);
    ASSERT_EQ(api->cd(host.c_str(), kUser, kPassword, nullptr, update.c_str()), 0);
    ASSERT_EQ(api->ls(host.c_str(), kUser, kPassword, nullptr, Local("list").c_str(), "*.*"), 0);
    std::string listing = ReadFile(Local("list"));
    EXPECT_TRUE(listing == "A.BIN\nB.BIN\n" || listing == "B.BIN\nA.BIN\n") << listing;
    for (const char* name : {"A.BIN", "B.BIN"}) {
      SCOPED_TRACE(name);
      api->SetErrno(0);
      int result = Get(Local(name), update + "/" + name, T_BINARY);
      if (c.code == 0) {
        EXPECT_EQ(result, 0);
        EXPECT_EQ(ReadFile(Local(name)), ReadFile(serverRoot + update + "/" + name));
      } else {
        EXPECT_EQ(result, -1);
        EXPECT_EQ(api->Errno(), c.code);
        EXPECT_FALSE(Exists(Local(name)));
      }
    }
    EXPECT_EQ(CommandsIn(log, "LIST"), 1);
    EXPECT_EQ(CommandsIn(log, "SIZE"), c.sizesAsked);
    ASSERT_EQ(Get(Local("A.BIN"), update + "/A.BIN", T_BINARY), 0);
    EXPECT_EQ(ReadFile(Local("A.BIN")), Pattern(70000));
    EXPECT_EQ(CommandsIn(log, "SIZE"), c.sizesAsked + 1);
    api->logoff();
    EXPECT_EQ(server.WaitForConnections(0), 0);
    for (const char* name : {"list", "A.BIN", "B.BIN"}) std::remove(Local(name).c_str());
  }
}

// vsftpd's LIST is of the ls -l form: after a listing, the files it names
// are fetched without one SIZE, and from another thread as well.
TEST_F(FtpApiTest, AfterVsftpdsListingNoFileAsksItsSize) {
  TempDir work;
  const std::string files = "/ps/files";
  for (int i = 0; i < 4; ++i)
    ServerFile(files + "/F" + std::to_string(i) + ".DAT", Pattern(4096 + i));
  testing_support::VsftpdServer tls;
  ASSERT_TRUE(tls.Start(serverRoot, work.path())) << "vsftpd and openssl (tools/setup)";
  ScopedEnv caFile("FtpCaFile", tls.certificate);
  const std::string tlsHost = tls.Host();
  auto get = [&](int i) {
    std::string name = "F" + std::to_string(i) + ".DAT";
    EXPECT_EQ(api->get(tlsHost.c_str(), kUser, kPassword, nullptr, Local(name).c_str(),
                       (files + "/" + name).c_str(), "w", T_BINARY),
              0);
    EXPECT_EQ(ReadFile(Local(name)), Pattern(4096 + i));
  };
  ASSERT_EQ(api->cd(tlsHost.c_str(), kUser, kPassword, nullptr, files.c_str()), 0);
  ASSERT_EQ(api->ls(tlsHost.c_str(), kUser, kPassword, nullptr, Local("list").c_str(), "*.*"), 0);
  get(0);
  get(1);
  std::thread([&] {
    get(2);
    get(3);
  }).join();
  EXPECT_EQ(CommandsIn(tls.log, "LIST"), 1);
  EXPECT_EQ(CommandsIn(tls.log, "SIZE"), 0);
  get(0);  // its listed size was taken: asked now
  EXPECT_EQ(CommandsIn(tls.log, "SIZE"), 1);
  api->logoff();
}

// Servers that never stop sending: each transfer ends at its bound with
// FTPABORT, and nothing of it is left under the local name or beside it.
TEST_F(FtpApiTest, AnEndlessOrOverlongTransferStopsAtItsBound) {
  struct Case {
    const char* what;
    std::vector<std::string> serverOptions;
    bool listing;  // FTPLS, else FTPGET of /ps/small.bin
    int type;
    std::vector<std::pair<const char*, const char*>> settings;
  } cases[] = {
      // Past the announced size: stopped there, whatever FtpMaxFileSize says.
      {"endless data after SIZE", {"--endless-retr"}, false, T_BINARY, {}},
      {"endless data without SIZE",
       {"--endless-retr", "--no-size"},
       false,
       T_BINARY,
       {{"FtpMaxFileSize", "1048576"}}},
      {"endless text", {"--endless-retr"}, false, T_ASCII, {{"FtpMaxFileSize", "1048576"}}},
      {"endless listing", {"--endless-listing"}, true, T_ASCII, {{"FtpMaxListing", "1048576"}}},
      // Short names under the byte bound: the count of names ends it.
      {"300,000 names", {"--listing-names", "300000"}, true, T_ASCII, {}},
      // A steady 64 KiB a second passes the stall rules; the deadline ends it.
      {"a trickle", {"--throttle", "65536"}, false, T_BINARY, {{"FtpTransferDeadline", "2"}}},
  };
  ServerFile("/ps/small.bin", Pattern(300000));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::unique_ptr<ScopedEnv>> settings;
    for (const auto& [name, value] : c.settings)
      settings.push_back(std::make_unique<ScopedEnv>(name, value));
    server.Stop();
    StartServer(c.serverOptions);
    WriteFile(Local("target"), "keep me");
    api->SetErrno(0);
    int result = c.listing ? api->ls(host.c_str(), kUser, kPassword, nullptr,
                                     Local("target").c_str(), "/ps/*")
                           : Get(Local("target"), "/ps/small.bin", c.type);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(api->Errno(), FTPABORT);
    EXPECT_EQ(ReadFile(Local("target")), "keep me");
    EXPECT_EQ(ListDir(localDir), std::vector<std::string>{"target"});
    api->logoff();
    EXPECT_EQ(server.WaitForConnections(0), 0);
  }
  // Within its bounds the same listing passes.
  server.Stop();
  StartServer({"--listing-names", "1000"});
  ASSERT_EQ(api->ls(host.c_str(), kUser, kPassword, nullptr, Local("names").c_str(), "/ps/*"), 0);
  std::string names = ReadFile(Local("names"));
  EXPECT_EQ(std::count(names.begin(), names.end(), '\n'), 3 + 1000);  // the real ones first
}

TEST_F(FtpApiTest, AServerThatStopsSendingFailsAfterTheStallTimeout) {
  ScopedEnv stall("FtpStallTimeout", "1");
  ServerFile("/ps/big.bin", Pattern(4 << 20));
  StartServer({"--stall-after", "200000"});
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Get(Local("big.bin"), "/ps/big.bin", T_BINARY), -1);
  EXPECT_EQ(api->Errno(), FTPABORT);
  // Far below the server's own five-minute data timeout.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_TRUE(ListDir(localDir).empty());
}

TEST_F(FtpApiTest, LogoffFromAnotherThreadEndsATransferAtOnce) {
  ServerFile("/ps/big.bin", Pattern(8 << 20));
  StartServer({"--throttle", "200000"});  // some forty seconds for the whole file
  std::atomic<int> result{1}, code{0};
  std::thread worker([&] {
    result = Get(Local("big.bin"), "/ps/big.bin", T_BINARY);
    code = gService->Errno();
  });
  EXPECT_TRUE(WaitUntil([&] { return BytesBelow(localDir) > 100000; }));
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(api->logoff(), 0);
  worker.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(result, -1);
  EXPECT_EQ(code, 6);
  EXPECT_TRUE(ListDir(localDir).empty());
  EXPECT_EQ(server.WaitForConnections(0), 0);
}

TEST_F(FtpApiTest, AStoppedThreadFailsAtOnceAndSendsNothing) {
  ServerFile("/ps/big.bin", Pattern(8 << 20));
  StartServer({"--throttle", "200000"});
  WriteFile(Local("big.bin"), "keep me");
  gStopThreads = true;
  EXPECT_EQ(Get(Local("big.bin"), "/ps/big.bin", T_BINARY), -1);
  EXPECT_EQ(api->Errno(), FTPABORT);
  EXPECT_EQ(api->cd(host.c_str(), kUser, kPassword, nullptr, "/ps"), -1);
  EXPECT_EQ(api->Errno(), FTPABORT);
  EXPECT_EQ(server.Connections(), 0);
  gStopThreads = false;

  // Stopped while a transfer is under way.
  std::atomic<int> result{1}, code{0};
  std::thread worker([&] {
    result = Get(Local("big.bin"), "/ps/big.bin", T_BINARY);
    code = gService->Errno();
  });
  // Stop once data flows into the temporary file beside "keep me".
  EXPECT_TRUE(WaitUntil([&] { return BytesBelow(localDir) > 100000; }));
  auto start = std::chrono::steady_clock::now();
  gStopThreads = true;
  worker.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(result, -1);
  EXPECT_EQ(code, 6);
  EXPECT_EQ(ReadFile(Local("big.bin")), "keep me");
  EXPECT_EQ(ListDir(localDir), std::vector<std::string>{"big.bin"});
}

TEST_F(FtpApiTest, ErrnoBelongsToEachThread) {
  ServerFile("/ps/a.txt", "a\n");
  StartServer({"--fail-retr", "a.txt"});
  api->SetErrno(0);
  int otherCode = 0;
  std::thread other([&] {
    EXPECT_EQ(Get(Local("a"), "/ps/a.txt", T_ASCII), -1);
    otherCode = gService->Errno();
  });
  other.join();
  EXPECT_EQ(otherCode, 9);
  EXPECT_EQ(api->Errno(), 0);

  EXPECT_EQ(
      api->ping(("127.0.0.1:" + std::to_string(testing_support::ClosedLoopbackPort())).c_str(), 128,
                nullptr),
      -1);
  EXPECT_EQ(api->Errno(), FTPCONNECT);
  // A success leaves the code of the last failure in place.
  EXPECT_EQ(api->ping(host.c_str(), 128, nullptr), 0);
  EXPECT_EQ(api->Errno(), FTPCONNECT);
}

TEST_F(FtpApiTest, ConnectionsAreKeptPerThreadAndEndWithTheThread) {
  ServerFile("/ps/a.txt", "a\n");
  StartServer();
  ASSERT_EQ(Get(Local("1"), "/ps/a.txt", T_ASCII), 0);
  ASSERT_EQ(Get(Local("2"), "/ps/a.txt", T_ASCII), 0);
  EXPECT_EQ(server.WaitForConnections(1), 1);
  std::thread other([&] {
    EXPECT_EQ(Get(Local("3"), "/ps/a.txt", T_ASCII), 0);
    EXPECT_EQ(server.WaitForConnections(2), 2);
  });
  other.join();
  // The other thread's connection ended with it; this thread's stays.
  EXPECT_EQ(server.WaitForConnections(1), 1);
  // Another login is another connection.
  ASSERT_EQ(api->get(host.c_str(), kUser, "other@password", nullptr, Local("4").c_str(),
                     "/ps/a.txt", "w", T_ASCII),
            0);
  EXPECT_EQ(server.WaitForConnections(2), 2);
  api->logoff();
  EXPECT_EQ(server.WaitForConnections(0), 0);
}

// FTP over TLS against vsftpd with a certificate made for the run: the
// server is trusted through FtpCaFile or the environment's CA bundle, its
// public key may be pinned, and an untrusted one fails with its own code.
TEST_F(FtpApiTest, TlsTrustsOnlyTheNamedCertificateOrKey) {
  TempDir work;
  MakeDirs(serverRoot + "/ps/files");
  WriteFile(serverRoot + "/ps/files/B01.ZIP", Pattern(100000));
  testing_support::VsftpdServer tls;
  ASSERT_TRUE(tls.Start(serverRoot, work.path())) << "vsftpd and openssl (tools/setup)";
  const std::string right = tls.PinnedKey();
  const std::string wrong = "sha256//" + std::string(43, 'A') + "=";
  ASSERT_EQ(right.size(), wrong.size());
  struct Case {
    const char* what;
    std::string caFile, pinnedKey, certFile, caBundle;  // settings, then environment
    int code;                                           // 0: fetched
  } cases[] = {
      {"trusted by FtpCaFile", tls.certificate, "", "", "", 0},
      {"no trust named", "", "", "", "", FTPCERTIFICATE},
      {"a bundle that trusts nothing", work / "empty.pem", "", "", "", FTPCERTIFICATE},
      {"trusted by SSL_CERT_FILE", "", "", tls.certificate, "", 0},
      {"trusted by CURL_CA_BUNDLE", "", "", "", tls.certificate, 0},
      {"pinned key right", tls.certificate, right, "", "", 0},
      {"pinned key wrong", tls.certificate, wrong, "", "", FTPCERTIFICATE},
  };
  WriteFile(work / "empty.pem", "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedEnv caFile("FtpCaFile", c.caFile);
    ScopedEnv pinned("FtpPinnedPublicKey", c.pinnedKey);
    ScopedEnv certFile("SSL_CERT_FILE", c.certFile.empty() ? nullptr : c.certFile.c_str());
    ScopedEnv caBundle("CURL_CA_BUNDLE", c.caBundle.empty() ? nullptr : c.caBundle.c_str());
    api->SetErrno(0);
    int result = api->get(tls.Host().c_str(), kUser, kPassword, nullptr, Local("B01.ZIP").c_str(),
                          "/ps/files/B01.ZIP", "w", T_BINARY);
    api->logoff();
    if (c.code == 0) {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(ReadFile(Local("B01.ZIP")), Pattern(100000));
    } else {
      EXPECT_EQ(result, -1);
      EXPECT_EQ(api->Errno(), c.code);
      EXPECT_FALSE(Exists(Local("B01.ZIP")));
    }
    std::remove(Local("B01.ZIP").c_str());
  }
}

TEST_F(FtpApiTest, PingAnswersWhereAServerListens) {
  StartServer();
  unsigned long address = 0;
  EXPECT_EQ(api->ping(host.c_str(), 128, &address), 0);
  EXPECT_EQ(address, inet_addr("127.0.0.1"));
  EXPECT_EQ(
      api->ping(("127.0.0.1:" + std::to_string(testing_support::ClosedLoopbackPort())).c_str(), 128,
                &address),
      -1);
  EXPECT_EQ(api->Errno(), FTPCONNECT);
  EXPECT_EQ(api->ping((std::string(64, 'n') + ".invalid").c_str(), 128, &address), -1);
  EXPECT_EQ(api->Errno(), FTPHOST);
  EXPECT_EQ(server.WaitForConnections(0), 0);
}

TEST_F(FtpApiTest, TlsIsRequiredWhereTheHostAsksForIt) {
  ServerFile("/ps/a.txt", "a\n");
  StartServer();  // a server without TLS
  std::string secure = "ftps://" + host;
  EXPECT_EQ(api->get(secure.c_str(), kUser, kPassword, nullptr, Local("a").c_str(), "/ps/a.txt",
                     "w", T_ASCII),
            -1);
  EXPECT_EQ(api->Errno(), FTPCONNECT);
  EXPECT_FALSE(Exists(Local("a")));
}

TEST_F(FtpApiTest, LineBreaksInNamesNeverReachTheServer) {
  ServerFile("/ps/keep.txt", "keep\n");
  StartServer();
  EXPECT_EQ(Get(Local("x"), "/ps/none\r\nDELE /ps/keep.txt", T_ASCII), -1);
  EXPECT_EQ(api->Errno(), FTPCOMMAND);
  EXPECT_EQ(api->cd(host.c_str(), kUser, kPassword, nullptr, "/ps\r\nDELE /ps/keep.txt"), -1);
  EXPECT_EQ(api->Errno(), FTPCOMMAND);
  EXPECT_EQ(api->get(host.c_str(), kUser, "pw\r\nDELE /ps/keep.txt", nullptr, Local("x").c_str(),
                     "/ps/keep.txt", "w", T_ASCII),
            -1);
  EXPECT_EQ(api->Errno(), FTPLOGIN);
  EXPECT_TRUE(Exists(serverRoot + "/ps/keep.txt"));
}

}  // namespace
