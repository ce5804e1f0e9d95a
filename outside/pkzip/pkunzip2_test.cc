// pkunzip2, run as the real binary on archives made with libzip.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "testing/testsupport.h"
#include "testing/ziptesting.h"

using namespace testing_support;
using ziptesting::Entry;
using ziptesting::MakeZip;
using ziptesting::ModeOf;
using ziptesting::ReadTree;

namespace {

RunOptions In(const std::string& cwd) {
  RunOptions options;
  options.cwd = cwd;
  return options;
}

std::string Unzip() { return BuildPath("bin/pkunzip2"); }

std::vector<Entry> SampleEntries() {
  return {
      {"vxlib/a.dll", "dll data", 0755},
      {"vxlib/sub/b.txt", std::string(100000, 'b'), 0444},
      {"os2/", ""},
      {"readme", "new readme"},
  };
}

using Tree = std::map<std::string, std::string>;

}  // namespace

TEST(Pkunzip2, WithDirectoriesRecreatesTheTreeAndReplacesFiles) {
  TempDir tmp;
  ASSERT_TRUE(MakeZip(tmp / "p.zip", SampleEntries()));
  MakeDirs(tmp / "x");
  WriteFile(tmp / "x/readme", "old readme, longer than the new one");
  chmod((tmp / "x/readme").c_str(), 0444);

  RunResult r = testing_support::Run(Unzip(), {"-o", "-d", tmp / "p.zip"}, In(tmp / "x"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadTree(tmp / "x"), (Tree{{"vxlib/a.dll", "dll data"},
                                       {"vxlib/sub/b.txt", std::string(100000, 'b')},
                                       {"readme", "new readme"}}));
  EXPECT_EQ(ListDir(tmp / "x"), (std::vector<std::string>{"os2", "readme", "vxlib"}));
  EXPECT_EQ(ModeOf(tmp / "x/vxlib/a.dll"), 0755);
  EXPECT_EQ(ModeOf(tmp / "x/vxlib/sub/b.txt"), 0644);  // stored read-only
  EXPECT_EQ(ModeOf(tmp / "x/readme"), 0644);
}

TEST(Pkunzip2, FlatFormWritesLastNameComponentsIntoTheDirectory) {
  TempDir tmp;
  ASSERT_TRUE(MakeZip(tmp / "b05.zip", SampleEntries()));
  MakeDirs(tmp / "server");
  MakeDirs(tmp / "elsewhere");
  WriteFile(tmp / "server/a.dll", "old dll");

  RunResult r =
      testing_support::Run(Unzip(), {"-o", tmp / "b05.zip", tmp / "server"}, In(tmp / "elsewhere"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ListDir(tmp / "server"), (std::vector<std::string>{"a.dll", "b.txt", "readme"}));
  EXPECT_EQ(ReadFile(tmp / "server/a.dll"), "dll data");
  EXPECT_EQ(ListDir(tmp / "elsewhere"), std::vector<std::string>{});
}

TEST(Pkunzip2, RefusesNamesThatLeaveTheTargetInBothForms) {
  for (bool flat : {false, true}) {
    TempDir tmp;
    std::string absolute = tmp / "outer/abs.txt";
    const std::vector<std::string> hostile = {"../x.txt",  absolute,     "a/../../x.txt",
                                              "..\\x.txt", "a/../b.txt", "sub/.."};
    for (const std::string& name : hostile) {
      SCOPED_TRACE((flat ? "flat " : "-d ") + name);
      std::filesystem::remove_all(tmp / "outer");
      MakeDirs(tmp / "outer/target");
      ASSERT_TRUE(MakeZip(tmp / "h.zip", {{"good.txt", "good"}, {name, "evil"}, {"z.txt", "z"}}));
      RunResult r = flat
                        ? testing_support::Run(Unzip(), {"-o", tmp / "h.zip", tmp / "outer/target"})
                        : testing_support::Run(Unzip(), {"-o", "-d", tmp / "h.zip"},
                                               In(tmp / "outer/target"));
      EXPECT_NE(r.status, 0);
      EXPECT_NE(r.err.find(name), std::string::npos) << r.err;
      // The good entries around it are written; nothing else anywhere.
      EXPECT_EQ(ReadTree(tmp / "outer"),
                (Tree{{"target/good.txt", "good"}, {"target/z.txt", "z"}}));
      EXPECT_EQ(ListDir(tmp / "outer/target"), (std::vector<std::string>{"good.txt", "z.txt"}));
      EXPECT_EQ(ListDir(tmp.path()), (std::vector<std::string>{"h.zip", "outer"}));
    }
  }
}

TEST(Pkunzip2, CorruptArchiveLeavesExistingFilesAlone) {
  TempDir tmp;
  const std::string content(20000, 'n');
  ASSERT_TRUE(MakeZip(tmp / "good.zip", {{"a.txt", content, 0, /*store=*/true}}));
  std::string bytes = ReadFile(tmp / "good.zip");
  std::string flipped = bytes;
  flipped[flipped.find(content) + 10000] = 'X';  // data damaged, headers intact

  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"not a zip", "this is not a zip archive at all"},
      {"truncated", bytes.substr(0, bytes.size() / 2)},
      {"empty", ""},
      {"bad checksum", flipped},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(tmp / "t");
    MakeDirs(tmp / "t");
    WriteFile(tmp / "t/a.txt", "old");
    WriteFile(tmp / "bad.zip", c.bytes);
    for (bool flat : {false, true}) {
      RunResult r =
          flat ? testing_support::Run(Unzip(), {"-o", tmp / "bad.zip", tmp / "t"})
               : testing_support::Run(Unzip(), {"-o", "-d", tmp / "bad.zip"}, In(tmp / "t"));
      EXPECT_NE(r.status, 0);
      EXPECT_NE(r.err, "");
      EXPECT_EQ(ListDir(tmp / "t"), std::vector<std::string>{"a.txt"});  // no temporaries left
      EXPECT_EQ(ReadFile(tmp / "t/a.txt"), "old");
    }
  }
}

TEST(Pkunzip2, MissingArchiveOrTargetFails) {
  TempDir tmp;
  ASSERT_TRUE(MakeZip(tmp / "p.zip", {{"a.txt", "a"}}));
  EXPECT_EQ(testing_support::Run(Unzip(), {"-o", tmp / "none.zip", tmp.path()}).status, 1);
  EXPECT_EQ(testing_support::Run(Unzip(), {"-o", "-d", tmp / "none.zip"}, In(tmp.path())).status,
            1);
  EXPECT_EQ(testing_support::Run(Unzip(), {"-o", tmp / "p.zip", tmp / "nodir"}).status, 1);
  EXPECT_FALSE(Exists(tmp / "nodir"));
}

TEST(Pkunzip2, OtherCommandLinesGetTheUsage) {
  TempDir tmp;
  ASSERT_TRUE(MakeZip(tmp / "p.zip", {{"a.txt", "a"}}));
  const std::vector<std::vector<std::string>> lines = {
      {},
      {"-o", tmp / "p.zip"},
      {tmp / "p.zip", tmp.path()},
      {"-d", "-o", tmp / "p.zip"},
      {"-o", "-d", tmp / "p.zip", tmp.path()},
      {"-O", tmp / "p.zip", tmp.path()},
  };
  for (const auto& args : lines) {
    RunResult r = testing_support::Run(Unzip(), args, In(tmp.path()));
    EXPECT_EQ(r.status, 2) << args.size();
    EXPECT_NE(r.err.find("usage"), std::string::npos);
  }
  EXPECT_EQ(ListDir(tmp.path()), std::vector<std::string>{"p.zip"});
}
