// vxkit-tuf-client as the TUF conformance suite drives it: the three
// commands, their exit statuses, the files it keeps and the requests it
// makes, against a repository over loopback HTTP.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>

#include "platform/tuf/transport.h"
#include "testing/httpserver.h"
#include "testing/testsupport.h"
#include "testing/tufrepository.h"

namespace {

using testing_support::BuildPath;
using testing_support::HttpServer;
using testing_support::ListDir;
using testing_support::ReadFile;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::TufRepository;

// Drives the built client against a repository of its own: Make lays out and serves the
// repository, Run starts the binary, and Refresh and Download supply the options of those
// commands. temp is declared first, so it is destroyed last and the served files outlast the
// server object.
struct Cli {
  TempDir temp;
  TufRepository repo;
  HttpServer server;

  // A void method and not a constructor, because ASSERT_TRUE returns from the function it stands
  // in. The two publishes leave the root, snapshot, targets and timestamp at version 2, while the
  // client is given version 1 of the root and so has an update to find.
  void Make() {
    testing_support::TufRepositoryInit(repo, temp / "repo", static_cast<long long>(time(nullptr)));
    testing_support::TufRepositoryAddTarget(repo, "VERSIONS.TXT", "v4\n");
    testing_support::TufRepositoryAddTarget(repo, "v4/vx401/B01.ZIP", "PK fix 1");
    testing_support::TufRepositoryPublishRoot(repo);  // 2.root.json
    testing_support::TufRepositoryPublish(repo);
    ASSERT_TRUE(server.Start(temp / "repo"));
    testing_support::WriteFile(temp / "initial_root.json",
                               testing_support::TufRepositoryFile(repo, "1.root.json"));
    testing_support::MakeDirs(temp / "targets");
  }
  RunResult Run(const std::vector<std::string>& args) {
    // The state directory goes in front of each command, so a test passes just the rest.
    std::vector<std::string> all = {"--metadata-dir", temp / "metadata"};
    all.insert(all.end(), args.begin(), args.end());
    return testing_support::Run(BuildPath("tests/vxkit-tuf-client"), all);
  }
  RunResult Refresh() { return Run({"--metadata-url", server.Url() + "/metadata", "refresh"}); }
  RunResult Download(const std::string& name) {
    return Run({"--metadata-url", server.Url() + "/metadata", "--target-name", name,
                "--target-base-url", server.Url() + "/targets", "--target-dir", temp / "targets",
                "download"});
  }
  // Empties the log that Requests() reads, so later checks see the requests made from here on.
  void ClearRequests() { testing_support::WriteFile(server.log, ""); }
};

TEST(VxkitTufClient, InitRefreshAndDownloadAsTheConformanceSuiteRunsThem) {
  Cli cli;
  cli.Make();
  // init copies the root and asks nothing of the repository.
  testing_support::MakeDirs(cli.temp / "metadata");
  RunResult init = cli.Run({"init", cli.temp / "initial_root.json"});
  ASSERT_EQ(init.status, 0) << init.err;
  EXPECT_EQ(ListDir(cli.temp / "metadata"), std::vector<std::string>{"root.json"});
  EXPECT_TRUE(cli.server.Requests().empty());

  RunResult refresh = cli.Refresh();
  ASSERT_EQ(refresh.status, 0) << refresh.err;
  // From the version 1 root the client tries 2, which exists, then 3, which does not and so ends
  // the root search. The timestamp names snapshot 2, and the snapshot names targets 2.
  EXPECT_EQ(cli.server.Requests(),
            (std::vector<std::string>{"/metadata/2.root.json", "/metadata/3.root.json",
                                      "/metadata/timestamp.json", "/metadata/2.snapshot.json",
                                      "/metadata/2.targets.json"}));
  EXPECT_EQ(
      ListDir(cli.temp / "metadata"),
      (std::vector<std::string>{"root.json", "snapshot.json", "targets.json", "timestamp.json"}));
  EXPECT_EQ(ReadFile(cli.temp / "metadata/root.json"),
            testing_support::TufRepositoryFile(cli.repo, "2.root.json"));

  // A download refreshes first, stores the target under its encoded path,
  // and a second download of the same target fetches no target again.
  cli.ClearRequests();
  RunResult download = cli.Download("v4/vx401/B01.ZIP");
  ASSERT_EQ(download.status, 0) << download.err;
  EXPECT_EQ(ReadFile(cli.temp / "targets/v4%2Fvx401%2FB01.ZIP"), "PK fix 1");
  auto requests = cli.server.Requests();
  // The stored root is now version 2, so the search for a newer one begins at 3.
  EXPECT_EQ(requests.front(), "/metadata/3.root.json");
  // The repository holds a copy of the target per hash algorithm, so the check counts requests
  // under /targets/ and leaves open which hash the name carries.
  EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                          [](const std::string& r) { return r.rfind("/targets/", 0) == 0; }),
            1);
  cli.ClearRequests();
  ASSERT_EQ(cli.Download("v4/vx401/B01.ZIP").status, 0);
  for (const std::string& request : cli.server.Requests())
    EXPECT_NE(request.rfind("/targets/", 0), 0u) << request;

  // A target the metadata does not list fails the download, after the refresh.
  RunResult missing = cli.Download("nonexistent artifact");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("no trusted targets metadata describes the target"), std::string::npos)
      << missing.err;
}

TEST(VxkitTufClient, ExitsOneWhenAnyPartFails) {
  Cli cli;
  cli.Make();
  // Here the metadata directory does not exist beforehand, so init has to manage without it.
  ASSERT_EQ(cli.Run({"init", cli.temp / "initial_root.json"}).status, 0);
  // A timestamp signed by no key the root lists.
  const TufPrivateKey& stranger = testing_support::TufRepositoryNewKey(cli.repo, "stranger");
  cli.repo.signers["timestamp"] = {&stranger};
  // TufRepositoryWrite leaves versions alone, so this raises it by hand from 2 to 3, the number in
  // the message below.
  cli.repo.timestamp.version++;
  testing_support::TufRepositoryWrite(cli.repo, "timestamp");
  RunResult refresh = cli.Refresh();
  EXPECT_EQ(refresh.status, 1);
  EXPECT_NE(refresh.err.find("timestamp metadata version 3 has 0 valid signatures"),
            std::string::npos)
      << refresh.err;
  // A download refreshes first, so it meets the same timestamp and stops before it writes a
  // target.
  EXPECT_EQ(cli.Download("VERSIONS.TXT").status, 1);
  EXPECT_TRUE(ListDir(cli.temp / "targets").empty());

  EXPECT_EQ(cli.Run({"init", cli.temp / "no-such-root.json"}).status, 1);
  EXPECT_EQ(cli.Run({"refresh"}).status, 1);  // no --metadata-url
  EXPECT_EQ(cli.Run({"frobnicate"}).status, 1);
}

// Role names are percent-encoded in requests and in file names, so that no
// name reaches outside the metadata directory.
TEST(VxkitTufClient, UnusualRoleNamesStayInsideTheMetadataDirectory) {
  // Unencoded, "?" and "#" would cut the URL path short, and "../delegatedrole" would name a file
  // beside the metadata directory.
  for (const char* role : {"?", "#", "/delegatedrole", "../delegatedrole"}) {
    SCOPED_TRACE(role);
    Cli cli;
    testing_support::TufRepositoryInit(cli.repo, cli.temp / "repo",
                                       static_cast<long long>(time(nullptr)));
    // "*" matches the target asked for below, which makes the client fetch this role in its
    // search.
    testing_support::TufRepositoryDelegate(cli.repo, "targets", role, {"*"}, false);
    testing_support::TufRepositoryPublish(cli.repo);
    std::string encoded = TufPercentEncode(role, false);
    // Read after the publish, which raised it to 2; for "?" the expected request is
    // /metadata/2.%3F.json.
    std::string version = std::to_string(cli.repo.delegated[role].version);
    ASSERT_TRUE(cli.server.Start(cli.temp / "repo"));
    testing_support::WriteFile(cli.temp / "initial_root.json",
                               testing_support::TufRepositoryFile(cli.repo, "1.root.json"));
    testing_support::MakeDirs(cli.temp / "targets");
    ASSERT_EQ(cli.Run({"init", cli.temp / "initial_root.json"}).status, 0);
    RunResult download = cli.Download("nonexistent target");
    EXPECT_EQ(download.status, 1);
    EXPECT_NE(download.err.find("no trusted targets metadata describes"), std::string::npos)
        << download.err;
    auto requests = cli.server.Requests();
    EXPECT_NE(std::find(requests.begin(), requests.end(),
                        "/metadata/" + version + "." + encoded + ".json"),
              requests.end());
    // The four top-level files and the one of the delegated role.
    EXPECT_EQ(ListDir(cli.temp / "metadata").size(), 5u);
    // A role file that climbed out of metadata would show up here as an extra name.
    EXPECT_EQ(ListDir(cli.temp.path()),
              (std::vector<std::string>{"initial_root.json", "metadata", "repo", "repo.requests",
                                        "targets"}));
  }
}

}  // namespace
