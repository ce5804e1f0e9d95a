// Hosts, server URLs and server paths.
#include "outside/ftpapi/ftpurl.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each row goes through ParseFtpHost with a fresh FtpHost. The accepted rows cover the default
// port 21, which TLS does not change, and an IPv6 literal whose own colons must not be taken for
// the port's.
TEST(FtpHostParse, AcceptsNamesPortsAndTls) {
  struct Case {
    const char* text;
    bool ok;
    bool tls;
    const char* name;
    int port;
  } cases[] = {
      {"ftp.example.com", true, false, "ftp.example.com", 21},
      {"127.0.0.1:2121", true, false, "127.0.0.1", 2121},
      {"ftps://secure.example.com", true, true, "secure.example.com", 21},
      {"FTPS://secure.example.com:990", true, true, "secure.example.com", 990},
      {"[::1]:2121", true, false, "[::1]", 2121},
      {"", false, false, "", 0},
      {"host:", false, false, "", 0},
      {"host:0", false, false, "", 0},
      {"host:65536", false, false, "", 0},
      {"host:21x", false, false, "", 0},
      {"user@host", false, false, "", 0},
      {"host/path", false, false, "", 0},
      {"two words", false, false, "", 0},
      {"a..b", false, false, "", 0},
      {"ftp://host", false, false, "", 0},
  };
  for (const auto& c : cases) {
    FtpHost host;
    ASSERT_EQ(ParseFtpHost(c.text, host), c.ok) << c.text;
    // The name and port of a refused row are not compared, because ParseFtpHost sets name last and
    // may leave a port that is out of range.
    if (!c.ok) continue;
    EXPECT_EQ(host.tls, c.tls) << c.text;
    EXPECT_EQ(host.name, c.name) << c.text;
    EXPECT_EQ(host.port, c.port) << c.text;
  }
  // Reusing one host for these calls is fine, since ParseFtpHost resets it to defaults before
  // anything else.
  FtpHost host;
  EXPECT_FALSE(ParseFtpHost(nullptr, host));
  EXPECT_FALSE(ParseFtpHost((std::string(64, 'a') + ".example").c_str(), host));  // label over 63
  EXPECT_TRUE(ParseFtpHost((std::string(63, 'a') + ".example").c_str(), host));
}

TEST(FtpUrl, KeepsServerPathsExactly) {
  FtpHost host;
  // The URLs below all contain this address and port, so the test stops if they cannot be parsed.
  ASSERT_TRUE(ParseFtpHost("127.0.0.1:2121", host));
  EXPECT_EQ(FileUrl(host, "/ps/products/vx2/fixes/VERSIONS.TXT"),
            "ftp://127.0.0.1:2121/%2Fps/products/vx2/fixes/VERSIONS.TXT");
  EXPECT_EQ(FileUrl(host, "notes.txt"), "ftp://127.0.0.1:2121/notes.txt");
  // The first "/" is encoded as "%2F" to mark the path as absolute, the inner ones stay
  // separators, and the closing one is added.
  EXPECT_EQ(DirectoryUrl(host, "/ps/toquarn/vx2"), "ftp://127.0.0.1:2121/%2Fps/toquarn/vx2/");
  EXPECT_EQ(DirectoryUrl(host, ""), "ftp://127.0.0.1:2121/");
  // Characters that mean something in a URL reach the server as themselves.
  EXPECT_EQ(FileUrl(host, "/a b/c#d?e%f;type=a"),
            "ftp://127.0.0.1:2121/%2Fa%20b/c%23d%3Fe%25f%3Btype%3Da");
}

TEST(FtpUrl, ResolvesNamesAgainstTheCurrentDirectory) {
  EXPECT_EQ(ResolveServerPath("", "a.txt"), "a.txt");
  EXPECT_EQ(ResolveServerPath("/ps/fixes", "a.txt"), "/ps/fixes/a.txt");
  // A directory that already ends in "/" gets no second one.
  EXPECT_EQ(ResolveServerPath("/ps/fixes/", "a.txt"), "/ps/fixes/a.txt");
  EXPECT_EQ(ResolveServerPath("/ps/fixes", "/other/a.txt"), "/other/a.txt");
}

TEST(FtpUrl, ControlCharactersAreFound) {
  EXPECT_FALSE(HasControlChars("/ps/products/vx2 fixes"));
  // A null pointer counts as text without control characters.
  EXPECT_FALSE(HasControlChars(nullptr));
  EXPECT_TRUE(HasControlChars("a.txt\r\nDELE b.txt"));
  // A tab is character 9, below the limit of 32, while the space in the first case is exactly 32
  // and passes.
  EXPECT_TRUE(HasControlChars("tab\there"));
}

}  // namespace
