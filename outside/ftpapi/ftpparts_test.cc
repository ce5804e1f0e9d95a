// The FTP service's own pieces: line-end conversion across chunks, listing
// patterns, hosts and server URLs, the timeout settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <type_traits>
#include <vector>

#include "outside/ftpapi/ftpsettings.h"
#include "outside/ftpapi/ftpurl.h"
#include "outside/ftpapi/lineends.h"
#include "outside/ftpapi/namematch.h"
#include "testing/testsupport.h"

namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

// Feeds text in chunks of every size from 1 to its length, so that every
// split of a CR LF pair is met.
template <typename State>
std::vector<std::string> ConvertInChunks(const std::string& text) {
  // One output is collected for each chunk size, in order, so a caller can hold all of them
  // against the same expected text.
  std::vector<std::string> results;
  // The inner max makes the loop run once for empty text, so the "" case still yields a result to
  // compare. For "a\r\nb\r\n", which has 6 bytes, chunk runs from 1 to 6.
  for (std::size_t chunk = 1; chunk <= std::max<std::size_t>(text.size(), 1); ++chunk) {
    // State and output start afresh for each chunk size; a CR carried over from the previous pass
    // would otherwise turn up in this one.
    State state;
    std::string out;
    // The last chunk may be shorter than the others: 6 bytes in chunks of 4 are fed as 4 and then
    // 2.
    for (std::size_t at = 0; at < text.size(); at += chunk)
      ConvertChunk(state, text.data() + at, std::min(chunk, text.size() - at), out);
    // CrLfToLf alone can still hold a byte when the text ends. LfToCrLf has no FinishConversion
    // overload, so the call must be discarded at compile time and not merely skipped.
    if constexpr (std::is_same_v<State, CrLfToLf>) FinishConversion(state, out);
    results.push_back(out);
  }
  return results;
}

TEST(LineEnds, CrLfBecomesLfWhereverTheChunksSplit) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a\r\nb\r\n", "a\nb\n"}, {"a\nb\n", "a\nb\n"},  // already LF: unchanged
      {"a\rb\r", "a\rb\r"},                            // lone CRs are data, kept
      {"a\r\r\nb", "a\r\nb"},                          // only the CR before LF goes
      {"\r\n\r\n", "\n\n"},     {"", ""},
  };
  // The expected text is the same for each chunk size. A failure prints the input but not the
  // size, which has to be worked out from the position in the results.
  for (const auto& c : cases)
    for (const std::string& result : ConvertInChunks<CrLfToLf>(c.in))
      EXPECT_EQ(result, c.out) << c.in;
}

TEST(LineEnds, LfBecomesCrLfOnceWhereverTheChunksSplit) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a\nb\n", "a\r\nb\r\n"},
      {"a\r\nb\r\n", "a\r\nb\r\n"},  // CR LF is not doubled
      {"a\rb", "a\rb"},
      {"\n\n", "\r\n\r\n"},
  };
  for (const auto& c : cases)
    for (const std::string& result : ConvertInChunks<LfToCrLf>(c.in))
      EXPECT_EQ(result, c.out) << c.in;
}

// The rows pin where these patterns differ from shell globs: "*.*" also takes "README", "notes.*"
// also takes "notes", case is ignored and an empty pattern takes "anything". A pattern must cover
// the whole name, so "abcbd" fails "a*b*c" because of the text after its c.
TEST(NameMatches, FollowsOs2Wildcards) {
  struct Case {
    const char* name;
    const char* pattern;
    bool matches;
  } cases[] = {
      {"BUNDLE.LST", "*.*", true},  {"README", "*.*", true},         {".hidden", "*.*", true},
      {"b01.zip", "*.ZIP", true},   {"b01.zip.old", "*.zip", false}, {"B01.ZIP", "b0?.zip", true},
      {"B1.ZIP", "b0?.zip", false}, {"notes", "notes.*", true},      {"notes.txt", "notes.*", true},
      {"notesx", "notes.*", false}, {"anything", "", true},          {"aXbXc", "a*b*c", true},
      {"abcbd", "a*b*c", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(NameMatches(c.name, c.pattern), c.matches) << c.name << " " << c.pattern;
}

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
    // A wrong verdict ends the test here, because the field checks below mean nothing unless the
    // parse went as expected.
    ASSERT_EQ(ParseFtpHost(c.text, host), c.ok) << c.text;
    // After a refusal host may be partly filled, as with "host:65536", where the port is stored
    // before its range is checked. The return value alone is compared for such rows.
    if (!c.ok) continue;
    EXPECT_EQ(host.tls, c.tls) << c.text;
    EXPECT_EQ(host.name, c.name) << c.text;
    EXPECT_EQ(host.port, c.port) << c.text;
  }
  FtpHost host;
  EXPECT_FALSE(ParseFtpHost(nullptr, host));
  EXPECT_FALSE(ParseFtpHost((std::string(64, 'a') + ".example").c_str(), host));  // label over 63
  // With ".example" added the name has 71 characters, far below the limit of 253 for a whole name,
  // so the label limit alone decides these two cases.
  EXPECT_TRUE(ParseFtpHost((std::string(63, 'a') + ".example").c_str(), host));
}

TEST(FtpUrl, KeepsServerPathsExactly) {
  FtpHost host;
  ASSERT_TRUE(ParseFtpHost("127.0.0.1:2121", host));
  EXPECT_EQ(FileUrl(host, "/ps/products/vx2/fixes/VERSIONS.TXT"),
            "ftp://127.0.0.1:2121/%2Fps/products/vx2/fixes/VERSIONS.TXT");
  EXPECT_EQ(FileUrl(host, "notes.txt"), "ftp://127.0.0.1:2121/notes.txt");
  EXPECT_EQ(DirectoryUrl(host, "/ps/toquarn/vx2"), "ftp://127.0.0.1:2121/%2Fps/toquarn/vx2/");
  // The URL of an empty path already ends in the "/" after the port, and DirectoryUrl must not add
  // a second one.
  EXPECT_EQ(DirectoryUrl(host, ""), "ftp://127.0.0.1:2121/");
  // Characters that mean something in a URL reach the server as themselves.
  EXPECT_EQ(FileUrl(host, "/a b/c#d?e%f;type=a"),
            "ftp://127.0.0.1:2121/%2Fa%20b/c%23d%3Fe%25f%3Btype%3Da");
}

TEST(FtpUrl, ResolvesNamesAgainstTheCurrentDirectory) {
  EXPECT_EQ(ResolveServerPath("", "a.txt"), "a.txt");
  EXPECT_EQ(ResolveServerPath("/ps/fixes", "a.txt"), "/ps/fixes/a.txt");
  EXPECT_EQ(ResolveServerPath("/ps/fixes/", "a.txt"), "/ps/fixes/a.txt");
  EXPECT_EQ(ResolveServerPath("/ps/fixes", "/other/a.txt"), "/other/a.txt");
}

TEST(FtpUrl, ControlCharactersAreFound) {
  EXPECT_FALSE(HasControlChars("/ps/products/vx2 fixes"));
  EXPECT_FALSE(HasControlChars(nullptr));
  EXPECT_TRUE(HasControlChars("a.txt\r\nDELE b.txt"));
  EXPECT_TRUE(HasControlChars("tab\there"));
}

// Unsets at the end of the scope the variables set through it, so that one test's settings do not
// reach the next. Earlier values are not put back. A name recorded twice does no harm, since
// unsetting an absent variable changes nothing.
struct EnvGuard {
  std::vector<std::string> names;
  ~EnvGuard() {
    for (const auto& name : names) unsetenv(name.c_str());
  }
  void Set(const std::string& name, const std::string& value) {
    names.push_back(name);
    // The 1 lets setenv replace an existing value, which is needed where a test points VXKIT_CONF
    // at a second file.
    setenv(name.c_str(), value.c_str(), 1);
  }
};

// The key is asked for in a different case from the last line's, so the 7 shows both that case is
// ignored and that a later line beats the earlier 5.
TEST(FtpSettings, FindsKeysLastLineWinsCaseIgnored) {
  std::string text = "# FtpStallTimeout = 1\n FtpStallTimeout = 5 \nftpstalltimeout=7\nOther = x\n";
  std::string value;
  ASSERT_TRUE(FindSetting(text, "FtpStallTimeout", value));
  EXPECT_EQ(value, "7");
  EXPECT_FALSE(FindSetting(text, "FtpConnectTimeout", value));
}

TEST(FtpSettings, FileThenEnvironmentElseDefaults) {
  TempDir dir;
  // Declared after dir and so destroyed before it: VXKIT_CONF is unset before dir's own cleanup
  // runs.
  EnvGuard env;
  WriteFile(dir / "vxkit.conf", "FtpConnectTimeout = 12\nFtpStallTimeout = 0\n");
  env.Set("VXKIT_CONF", dir / "vxkit.conf");
  // Both variables are cleared first, since a value inherited from the calling shell would
  // override the file's.
  unsetenv("FtpConnectTimeout");
  unsetenv("FtpStallTimeout");
  FtpTimeouts timeouts = ReadFtpTimeouts();
  EXPECT_EQ(timeouts.connectSeconds, 12);
  EXPECT_EQ(timeouts.stallSeconds, 60);  // 0 is no timeout at all: the default stays

  env.Set("FtpStallTimeout", "2");
  env.Set("FtpConnectTimeout", "soon");  // not a number: the file's value stays
  timeouts = ReadFtpTimeouts();
  EXPECT_EQ(timeouts.connectSeconds, 12);
  EXPECT_EQ(timeouts.stallSeconds, 2);

  env.Set("VXKIT_CONF", dir / "missing.conf");
  // The overrides set above must go as well, or they would hide the defaults that a missing file
  // should give.
  unsetenv("FtpStallTimeout");
  unsetenv("FtpConnectTimeout");
  timeouts = ReadFtpTimeouts();
  EXPECT_EQ(timeouts.connectSeconds, 30);
  EXPECT_EQ(timeouts.stallSeconds, 60);
}

}  // namespace
