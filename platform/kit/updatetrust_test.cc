// Where the trust in the update repository comes from, and its URLs.
#include "platform/kit/updatetrust.h"

#include <gtest/gtest.h>

#include "platform/kit/kitpath.h"
#include "testing/testsupport.h"

using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// The metadata and target URLs must be the expected base plus a fixed path, so a trailing slash
// left on the base would show up in all three.
TEST(UpdateTrust, RepositoryUrlsOfEachFormOfTheHost) {
  struct Case {
    const char* host;
    bool valid;
    const char* base;
    bool http;
  } cases[] = {
      {"updates.example.com", true, "ftp://updates.example.com", false},
      {"127.0.0.1:2121", true, "ftp://127.0.0.1:2121", false},
      {"ftps://secure.example.com", true, "ftps://secure.example.com", false},
      {"https://updates.example.com:8443/site/", true, "https://updates.example.com:8443/site",
       true},
      {"HTTP://127.0.0.1:8080", true, "http://127.0.0.1:8080", true},
      {"ftp://host/below", false, "", false},  // an FTP repository has its fixed root
      {"gopher://host", false, "", false},
      {"https://user@host", false, "", false},
      {"https://", false, "", false},
      {"https://host/a b", false, "", false},
  };
  for (const Case& c : cases) {
    RepositoryUrls urls;
    EXPECT_EQ(RepositoryUrlsOf(c.host, urls), c.valid) << c.host;
    // For a refused host just the false result counts; the base and http columns of those rows are
    // not compared.
    if (!c.valid) continue;
    EXPECT_EQ(urls.base, c.base) << c.host;
    EXPECT_EQ(urls.metadata, std::string(c.base) + "/ps/products/vx2/metadata") << c.host;
    EXPECT_EQ(urls.targets, std::string(c.base) + "/ps/products/vx2/fixes") << c.host;
    EXPECT_EQ(urls.http, c.http) << c.host;
  }
}

TEST(UpdateTrust, ASetTrustRootMustBeThereAndNoneMeansTheMinisignRule) {
  TempDir dir;
  // UpdateTrustRoot checks the kind of file and does not read it, so "{}" is enough content.
  WriteFile(dir / "root.json", "{}");
  std::string path;
  {
    ScopedEnv root("UpdateTrustRoot", (dir / "root.json").c_str());
    EXPECT_EQ(UpdateTrustRoot(path), TRUST_ROOT_FOUND);
    EXPECT_EQ(path, dir / "root.json");
  }
  {
    // This file is not created, and a setting that names it must give TRUST_ROOT_BAD, not
    // TRUST_ROOT_NONE.
    ScopedEnv root("UpdateTrustRoot", (dir / "gone.json").c_str());
    EXPECT_EQ(UpdateTrustRoot(path), TRUST_ROOT_BAD);
  }
  {
    ScopedEnv root("UpdateTrustRoot", dir.path().c_str());  // a directory
    EXPECT_EQ(UpdateTrustRoot(path), TRUST_ROOT_BAD);
  }
  // The build tree ships no update-root.json.
  ScopedEnv root("UpdateTrustRoot", "");
  // An empty setting counts as not set, so the lookup goes on to the file below the prefix.
  EXPECT_EQ(UpdateTrustRoot(path), TRUST_ROOT_NONE);
}

TEST(UpdateTrust, EachRepositoryHasAStateDirectoryOfItsOwn) {
  {
    ScopedEnv state("UpdateTrustState", "/srv/trust");
    // "://" turns into three underscores, and the ":" before the port and the "/" after it into
    // one each; the periods stay.
    EXPECT_EQ(UpdateTrustStateDir("https://updates.example.com:8443/site"),
              "/srv/trust/https___updates.example.com_8443_site");
    EXPECT_NE(UpdateTrustStateDir("ftp://a.example.com"),
              UpdateTrustStateDir("ftp://b.example.com"));
  }
  ScopedEnv state("UpdateTrustState", nullptr);
  // The expected path is built with KitPath, so the test does not depend on the prefix it runs
  // under.
  EXPECT_EQ(UpdateTrustStateDir("ftp://h"), KitPath(KIT_STATEDIR) + "/trust/ftp___h");
}

}  // namespace
