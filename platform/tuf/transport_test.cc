#include "platform/tuf/transport.h"

#include <gtest/gtest.h>

#include "testing/ftpserver.h"
#include "testing/httpserver.h"
#include "testing/testsupport.h"
#include "testing/vsftpdserver.h"

namespace {

using testing_support::HttpServer;
using testing_support::MakeDirs;
using testing_support::TempDir;
using testing_support::WriteFile;

// One fetch and what must come of it. RunCases compares body only when code is TUF_OK, so a
// failing case may leave it empty or fill it with anything.
struct Case {
  const char* what;
  std::string url;
  long long maxLength;
  int code;
  std::string body;  // on success
};

// Fetches each case; a refused one keeps no more than maxLength bytes.
void RunCases(const TufTransport& transport, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string body;
    TufError error;
    EXPECT_EQ(TufFetch(transport, c.url, c.maxLength, body, error), c.code) << error.message;
    if (c.code == TUF_OK) {
      EXPECT_EQ(body, c.body);
    }
    if (c.code == TUF_E_TOO_LONG) {
      // The message must carry the case's own maximum: for 999 it has to contain "is longer than
      // its length of 999".
      EXPECT_NE(error.message.find("is longer than its length of " + std::to_string(c.maxLength)),
                std::string::npos)
          << error.message;
    }
    // Checked after failures too, since a transfer that was cut may leave its first bytes in body.
    // The cast keeps the comparison signed, like maxLength.
    EXPECT_LE(static_cast<long long>(body.size()), c.maxLength);
  }
}

// Gives each test a tree of its own with one file of 1000 bytes. The maxima in the cases are set
// around that length: 1000 just fits and 999 is one byte short.
class TufTransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeDirs(temp / "root/metadata");
    WriteFile(temp / "root/metadata/timestamp.json", std::string(1000, 't'));
  }
  TempDir temp;
};

// The same cases from a server that closes each connection and from one
// that keeps it (and sends an error page), through one transport that
// keeps its connection: an error page never becomes a file's body, and
// the fetches after an error are whole.
TEST_F(TufTransportTest, HttpAndLocalFilesAreBoundedByTheirMaximum) {
  for (bool keepAlive : {false, true}) {
    SCOPED_TRACE(keepAlive ? "keep-alive" : "one request per connection");
    HttpServer server;
    server.keepAlive = keepAlive;
    // No file is made for the path listed here; the "endless" case fetches it and must be cut off
    // at 300000 bytes.
    ASSERT_TRUE(server.Start(temp / "root", {"/metadata/endless.json"}));
    std::string base = server.Url() + "/metadata/";
    // The / binds before the +, so the path inside the tree is joined first and the scheme is then
    // put in front of it.
    std::string file = "file://" + temp / "root/metadata/";
    std::string whole(1000, 't');
    // The temporary transport lives until RunCases returns, so these cases share one connection
    // within a round, and the next round starts with a new one. The missing file with a maximum of
    // 5 must give TUF_E_NOT_FOUND, not TUF_E_TOO_LONG: the status decides before the length of an
    // error page does.
    RunCases(
        TufTransport(),
        {
            {"exactly its maximum", base + "timestamp.json", 1000, TUF_OK, whole},
            {"one byte over, announced", base + "timestamp.json", 999, TUF_E_TOO_LONG, ""},
            {"whole after one too long", base + "timestamp.json", 1000, TUF_OK, whole},
            {"no such file", base + "2.root.json", 1000, TUF_E_NOT_FOUND, ""},
            {"whole after no such file", base + "timestamp.json", 1000, TUF_OK, whole},
            {"no such file, a maximum below its error page", base + "2.root.json", 5,
             TUF_E_NOT_FOUND, ""},
            {"endless", base + "endless.json", 300000, TUF_E_TOO_LONG, ""},
            {"a local file", file + "timestamp.json", 1000, TUF_OK, whole},
            {"a local file too long", file + "timestamp.json", 10, TUF_E_TOO_LONG, ""},
            {"no such local file", file + "none.json", 10, TUF_E_NOT_FOUND, ""},
            {"nothing listening",
             "http://127.0.0.1:" + std::to_string(testing_support::ClosedLoopbackPort()) + "/a", 10,
             TUF_E_DOWNLOAD, ""},
        });
  }
}

// With no size asked over FTP, the 1000-byte file under a maximum of 100 can only be stopped while
// it arrives.
TEST_F(TufTransportTest, FtpIsBoundedAsWell) {
  testing_support::FtpServer server;
  ASSERT_TRUE(server.Start(temp / "root"));
  std::string base = "ftp://" + server.Host() + "/metadata/";
  RunCases(TufTransport(),
           {
               {"whole", base + "timestamp.json", 1000, TUF_OK, std::string(1000, 't')},
               {"too long", base + "timestamp.json", 100, TUF_E_TOO_LONG, ""},
               {"no such file", base + "none.json", 100, TUF_E_NOT_FOUND, ""},
           });
}

// The server's SIZE is never asked: a size it claims, larger or smaller
// than the file, changes nothing, and a server that sends more than the
// maximum is still stopped there.
TEST_F(TufTransportTest, OverFtpTheMaximumNotTheServersSizeBoundsTheFile) {
  struct Server {
    std::vector<std::string> options;
    std::vector<Case> cases;
  } servers[] = {
      {{"--size-lie", "5000"},
       {{"a size claimed too large", "", 1000, TUF_OK, std::string(1000, 't')}}},
      {{"--size-lie", "-500"},
       {{"a size claimed too small", "", 1000, TUF_OK, std::string(1000, 't')},
        {"a size claimed within a maximum the file passes", "", 999, TUF_E_TOO_LONG, ""}}},
      {{"--endless-retr"}, {{"more than the file", "", 1000, TUF_E_TOO_LONG, ""}}},
  };
  for (Server& s : servers) {
    testing_support::FtpServer server;
    ASSERT_TRUE(server.Start(temp / "root", s.options));
    // The tables leave url empty because the host is known only once this server has started; the
    // cases are therefore not const.
    for (Case& c : s.cases) c.url = "ftp://" + server.Host() + "/metadata/timestamp.json";
    RunCases(TufTransport(), s.cases);
  }
}

// HTTPS trusts the CA file given (or none), and a pinned public key must
// be the server's.
TEST_F(TufTransportTest, HttpsTrustsOnlyTheNamedCertificateOrKey) {
  ASSERT_TRUE(testing_support::MakeLoopbackCertificate(temp.path()));
  auto publicKey = testing_support::Run("/usr/bin/openssl",
                                        {"x509", "-in", temp / "cert.pem", "-pubkey", "-noout"});
  ASSERT_EQ(publicKey.status, 0);
  WriteFile(temp / "pub.pem", publicKey.out);
  // A second certificate, made the same way, supplies both the wrong CA file and, through its
  // public key, the wrong pin.
  TempDir other;
  ASSERT_TRUE(testing_support::MakeLoopbackCertificate(other.path()));
  auto otherKey = testing_support::Run("/usr/bin/openssl",
                                       {"x509", "-in", other / "cert.pem", "-pubkey", "-noout"});
  WriteFile(temp / "other.pem", otherKey.out);

  HttpServer server;
  ASSERT_TRUE(
      server.Start(temp / "root", {"/metadata/endless.json"}, temp / "cert.pem", temp / "key.pem"));
  std::string url = server.Url() + "/metadata/timestamp.json";
  // With caFile empty, either variable could name a bundle in its place. Both are cleared so that
  // "no trust named" does not depend on the environment the test runs in.
  testing_support::ScopedEnv noBundle("CURL_CA_BUNDLE", nullptr);
  testing_support::ScopedEnv noCertFile("SSL_CERT_FILE", nullptr);
  // The last row pairs the right CA file with the wrong pin and must fail, which shows that a pin
  // is demanded on top of the CA check and does not replace it.
  struct Trust {
    const char* what;
    std::string caFile, pin;
    int code;
  } trusts[] = {
      {"the CA file names the certificate", temp / "cert.pem", "", TUF_OK},
      {"no trust named", "", "", TUF_E_DOWNLOAD},
      {"another certificate", other / "cert.pem", "", TUF_E_DOWNLOAD},
      {"the pinned key is the server's", temp / "cert.pem", temp / "pub.pem", TUF_OK},
      {"the pinned key is another", temp / "cert.pem", temp / "other.pem", TUF_E_DOWNLOAD},
  };
  // A new transport for each row, so that its result rests on that row's settings alone.
  for (const Trust& t : trusts) {
    TufTransport transport;
    transport.caFile = t.caFile;
    transport.pinnedPublicKey = t.pin;
    RunCases(transport, {{t.what, url, 1000, t.code, std::string(1000, 't')}});
  }
  // One transport taken through every setting in turn: what it kept from a
  // fetch under one CA file or pin never lets a fetch under another through.
  TufTransport kept;
  // The order of the table matters here. Row one succeeds and may leave an open connection, and
  // row two, without a CA file, must still fail; row four succeeds under the right pin, and row
  // five must fail under the other.
  for (const Trust& t : trusts) {
    kept.caFile = t.caFile;
    kept.pinnedPublicKey = t.pin;
    RunCases(kept, {{t.what, url, 1000, t.code, std::string(1000, 't')}});
  }
  TufTransport trusted;
  trusted.caFile = temp / "cert.pem";
  RunCases(trusted, {{"endless over TLS", server.Url() + "/metadata/endless.json", 200000,
                      TUF_E_TOO_LONG, ""}});
}

TEST_F(TufTransportTest, FtpsIsFtpWithTls) {
  TempDir work;
  testing_support::VsftpdServer server;
  ASSERT_TRUE(server.Start(temp / "root", work.path())) << "vsftpd and openssl (tools/setup)";
  std::string url = server.Host() + "/metadata/timestamp.json";  // ftps://127.0.0.1:PORT
  TufTransport transport;
  transport.caFile = server.certificate;
  RunCases(transport, {{"trusted", url, 1000, TUF_OK, std::string(1000, 't')},
                       {"too long", url, 500, TUF_E_TOO_LONG, ""}});
  // The transport goes on with a pin added and the same caFile. The connection of the fetches
  // above was made without that pin, so this fetch needs a new one that passes both checks.
  transport.pinnedPublicKey = server.PinnedKey();
  RunCases(transport, {{"pinned", url, 1000, TUF_OK, std::string(1000, 't')}});
}

TEST(TufPercentEncode, KeepsOnlyUnreservedBytes) {
  // Dots are unreserved and stay, but the slash becomes %2F, so "../a" turns into "..%2Fa", a
  // single name that no longer climbs out of a directory.
  EXPECT_EQ(TufPercentEncode("../a b/?#%~_.-", false), "..%2Fa%20b%2F%3F%23%25~_.-");
  EXPECT_EQ(TufPercentEncode("v4/vx401/B01.ZIP", true), "v4/vx401/B01.ZIP");
}

}  // namespace
