// The zip refresh in this process: the tool search, RefreshZips' results,
// its extraction directory and current directory, and RemoveTree.
#include "codepush/refresh.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "codepush/messages.h"
#include "codepush/results.h"
#include "platform/dos/find.h"
#include "testing/codeserverfixture.h"
#include "testing/testsupport.h"

using namespace codeserver_fixture;
using namespace testing_support;
using ziptesting::Entry;
using ziptesting::ReadTree;

namespace {

// Runs in dir with LogPath set to its own log; puts back the current
// directory, PATH, the log path and the tool names afterwards.
class InDirectory {
 public:
  explicit InDirectory(const std::string& dir, const std::string& log)
      : saved_(std::filesystem::current_path()),
        path_(std::getenv("PATH") ? std::getenv("PATH") : "") {
    std::filesystem::current_path(dir);
    LogPath = log;
    PkzipProgram = BuildPath("bin/pkzip2");
    PkunzipProgram = BuildPath("bin/pkunzip2");
  }
  ~InDirectory() {
    std::filesystem::current_path(saved_);
    setenv("PATH", path_.c_str(), 1);
    LogPath.clear();
    PkzipProgram = "pkzip2";
    PkunzipProgram = "pkunzip2";
  }

 private:
  std::filesystem::path saved_;
  std::string path_;
};

std::string Cwd() { return std::filesystem::current_path().string(); }

}  // namespace

TEST(CodepushNameList, NamesComeOutInTheOrderAppended) {
  NameList list{nullptr, nullptr};
  DropFirstName(&list);  // an empty list stays empty
  EXPECT_EQ(list.head, nullptr);
  for (const char* name : {"b", "a", "c"}) AppendName(&list, name);
  std::string order;
  while (list.head) {
    order += list.head->name;
    DropFirstName(&list);
  }
  EXPECT_EQ(order, "bac");
  EXPECT_EQ(list.tail, nullptr);
  AppendName(&list, "again");
  EXPECT_EQ(list.head, list.tail);
  DropFirstName(&list);
}

TEST(CodepushRemoveTree, EmptiesTheDirectoryHiddenEntriesAndDeepTreesIncluded) {
  TempDir tmp;
  std::string top = tmp / "top";
  for (const char* file : {"f", ".hidden", "a/b/c/d/deep", "a/.h/x", ".dir/.inner/y", "a/b/z"}) {
    std::filesystem::path path = std::filesystem::path(top) / file;
    MakeDirs(path.parent_path().string());
    WriteFile(path.string(), "data");
  }
  MakeDirs(top + "/empty");
  WriteFile(tmp / "beside", "kept");
  RemoveTree(top.c_str());
  EXPECT_TRUE(Exists(top));
  EXPECT_EQ(ListDir(top), std::vector<std::string>{});
  EXPECT_EQ(ListDir(tmp.path()), (std::vector<std::string>{"beside", "top"}));
}

TEST(CodepushHaveZipTools, FindsBothToolsOrNamesTheFirstMissing) {
  TempDir tmp;
  MakeDirs(tmp / "both");
  MakeDirs(tmp / "zip-only");
  MakeDirs(tmp / "work");
  for (const char* tool : {"pkzip2", "pkunzip2"})
    ASSERT_EQ(
        symlink(BuildPath(std::string("bin/") + tool).c_str(), (tmp / "both/" + tool).c_str()), 0);
  ASSERT_EQ(symlink(BuildPath("bin/pkzip2").c_str(), (tmp / "zip-only/pkzip2").c_str()), 0);
  struct Case {
    std::string path;
    std::string cwd;
    bool found;
    std::string message;
  } cases[] = {
      {tmp / "zip-only:" + tmp / "both", tmp / "work", true, ""},
      {"", tmp / "both", true, ""},  // the current directory comes first
      {tmp / "work", tmp / "work", false,
       " ERROR:  The required file PKZIP2.EXE can not be found.\n"},
      {tmp / "zip-only", tmp / "work", false,
       " ERROR:  The required file PKUNZIP2.EXE can not be found.\n"},
  };
  for (const Case& c : cases) {
    std::remove((tmp / "log").c_str());
    InDirectory in(c.cwd, tmp / "log");
    setenv("PATH", c.path.c_str(), 1);
    EXPECT_EQ(HaveZipTools(), c.found) << c.path;
    EXPECT_EQ(Exists(tmp / "log") ? ReadFile(tmp / "log") : "", c.message) << c.path;
    if (c.found) {
      // The commands run the tools that were found, by their full names.
      EXPECT_EQ(PkzipProgram.front(), '/');
      EXPECT_EQ(std::filesystem::path(PkunzipProgram).filename(), "pkunzip2");
    }
  }
}

TEST(CodepushRefreshZips, RefreshesFromAnExtractionDirectoryThatGoesAway) {
  TempDir tmp;
  MakeDirs(tmp / "work");
  MakeCodeServer(tmp / "server", SysLevel(),
                 {{"b02.zip", {{"os2/old.sys", "old"}, {"keep", "k"}}}});
  // Relative paths, hidden and deep entries, files outside vxlib/ and os2/.
  MakePackage(tmp / "fix", "*",
              {{"B02.ZIP",
                {{"os2/new.sys", "new"},
                 {"vxlib/a/b/c/d.dll", "d"},
                 {"vxlib/.hidden", "h"},
                 {".top", "t"},
                 {"junk/x", "x"}}}});
  InDirectory in(tmp / "work", tmp / "log");
  std::string before = Cwd();
  EXPECT_EQ(RefreshZips("../fix", "../server"), 0);
  EXPECT_EQ(Cwd(), before);
  EXPECT_EQ(ListDir(tmp / "work"), std::vector<std::string>{});
  EXPECT_EQ(ReadFile(tmp / "log"), " Updating zip file B02.ZIP.\n");
  EXPECT_EQ(ZipEntries(tmp / "server/b02.zip"),
            (std::map<std::string, std::string>{{"keep", "k"},
                                                {"os2/new.sys", "new"},
                                                {"os2/old.sys", "old"},
                                                {"vxlib/.hidden", "h"},
                                                {"vxlib/a/b/c/d.dll", "d"}}));
  EXPECT_EQ(ListDir(tmp / "server"),
            (std::vector<std::string>{"b02.zip", "cpyright.dat", "syslevel.qrt"}));
}

TEST(CodepushRefreshZips, FailuresChangeNothingAndLeaveNoDirectory) {
  TempDir tmp;
  MakeDirs(tmp / "work");
  MakeDirs(tmp / "nozips");
  WriteFile(tmp / "nozips/BUNDLE.LST", "*");
  WriteFile(tmp / "nozips/B01.ZIP.OLD", "");
  MakePackage(tmp / "fix", "*", {{"B02.ZIP", {{"os2/new.sys", "new"}}}});
  MakeCodeServer(tmp / "server", SysLevel(), {{"b02.zip", {{"os2/old.sys", "old"}}}});
  struct Case {
    std::string cwd;
    std::string fix;
    LONG result;
    std::string message;
  } cases[] = {
      {tmp / "work", tmp / "nozips", CODEPUSH_INVALID_PACKAGE,
       " ERROR:  " + tmp / "nozips" + " does not contain a valid software update.\n"},
      {tmp / "work", tmp / "missing", CODEPUSH_SYSTEM_CALL_FAILED,
       " ERROR:  An OS/2 function call failed with return code = 3\n"},
      // No directory can be made here: no zip is unpacked into it either.
      {"/proc/sys", tmp / "fix", CODEPUSH_SYSTEM_CALL_FAILED,
       " ERROR:  An OS/2 function call failed with return code = 82\n"},
  };
  for (const Case& c : cases) {
    if (!std::filesystem::is_directory(c.cwd)) continue;
    std::remove((tmp / "log").c_str());
    std::vector<std::string> entries = ListDir(c.cwd);
    InDirectory in(c.cwd, tmp / "log");
    EXPECT_EQ(RefreshZips(c.fix.c_str(), (tmp / "server").c_str()), c.result) << c.fix;
    EXPECT_EQ(Cwd(), c.cwd);
    EXPECT_EQ(ListDir(c.cwd), entries) << c.cwd;
    EXPECT_EQ(ReadFile(tmp / "log"), c.message) << c.fix;
    EXPECT_EQ(ZipEntries(tmp / "server/b02.zip"),
              (std::map<std::string, std::string>{{"os2/old.sys", "old"}}));
  }
}

// Zips are refreshed at the same time, yet each Code Server zip gets
// exactly its own package zip's files, B05.ZIP's files reach the Code
// Server, two package zips of one name in two cases both reach the one
// Code Server zip, and the log names the zips in the order the package's
// search gives them, as a run of one zip after another would.
TEST(CodepushRefreshZips, ZipsRefreshedAtOnceEachGetTheirOwnFilesLoggedInOrder) {
  TempDir tmp;
  MakeDirs(tmp / "work");
  Zips server, package;
  for (int n = 1; n <= 9; ++n) {
    std::string name = "b0" + std::to_string(n) + ".zip";
    std::string upper = "B0" + std::to_string(n) + ".ZIP";
    if (n == 5) {
      package[upper] = {{"top.txt", "t"}};
      continue;
    }
    server[name] = {{"keep", "k"}};
    package[upper] = {{"vxlib/" + name + ".dll", name}, {"os2/" + name + ".sys", name}};
  }
  package["b03.zip"] = {{"vxlib/extra.dll", "extra"}};
  MakeCodeServer(tmp / "server", SysLevel(), server);
  MakePackage(tmp / "fix", "*", package);
  // The order a search of the package gives.
  std::string expectedLog;
  FILEFINDBUF3 found;
  HDIR search = HDIR_SYSTEM;
  ULONG count = 1;
  std::string pattern = tmp / "fix/*.ZIP";
  for (APIRET rc = DosFindFirst(pattern.c_str(), &search, FILE_NORMAL, &found, sizeof found, &count,
                                FIL_STANDARD);
       rc == NO_ERROR; count = 1, rc = DosFindNext(HDIR_SYSTEM, &found, sizeof found, &count))
    expectedLog += std::string(" Updating zip file ") + found.achName + ".\n";
  DosFindClose(HDIR_SYSTEM);

  InDirectory in(tmp / "work", tmp / "log");
  EXPECT_EQ(RefreshZips((tmp / "fix").c_str(), (tmp / "server").c_str()), 0);
  EXPECT_EQ(ReadFile(tmp / "log"), expectedLog);
  EXPECT_EQ(ListDir(tmp / "work"), std::vector<std::string>{});
  EXPECT_EQ(ReadFile(tmp / "server/top.txt"), "t");
  for (int n = 1; n <= 9; ++n) {
    if (n == 5) continue;
    std::string name = "b0" + std::to_string(n) + ".zip";
    std::map<std::string, std::string> expected = {
        {"keep", "k"}, {"vxlib/" + name + ".dll", name}, {"os2/" + name + ".sys", name}};
    if (n == 3) expected["vxlib/extra.dll"] = "extra";
    EXPECT_EQ(ZipEntries(tmp / ("server/" + name)), expected) << name;
  }
}

TEST(CodepushRefreshZips, WorksFromACurrentDirectoryNearThePathLimit) {
  TempDir tmp;
  MakeCodeServer(tmp / "server", SysLevel(), {{"b01.zip", {{"vxlib/a", "old"}}}});
  MakePackage(tmp / "fix", "*", {{"B01.ZIP", {{"vxlib/a", "new"}, {"junk", "j"}}}});
  // Room for the current directory's name, not for the extraction
  // directory's full name below it.
  std::string deep = tmp.path();
  while (deep.size() < 250) deep += "/" + std::string(std::min<size_t>(40, 250 - deep.size()), 'd');
  MakeDirs(deep);
  InDirectory in(deep, tmp / "log");
  EXPECT_EQ(RefreshZips((tmp / "fix").c_str(), (tmp / "server").c_str()), 0);
  EXPECT_EQ(Cwd(), deep);
  EXPECT_EQ(ListDir(deep), std::vector<std::string>{});
  EXPECT_EQ(ZipEntries(tmp / "server/b01.zip"),
            (std::map<std::string, std::string>{{"vxlib/a", "new"}}));
}

// B05.ZIP that carries a Code Server zip which another package zip
// refreshes waits for it: the run gives what one zip after another gives,
// B02.ZIP (first in the package's order) refreshed and then replaced by
// the zip that B05.ZIP carries.
TEST(CodepushRefreshZips, B05CarryingACodeServerZipWaitsForTheZipsBeforeIt) {
  TempDir tmp;
  MakeDirs(tmp / "work");
  ASSERT_TRUE(ziptesting::MakeZip(tmp / "carried.zip", {{"carried", "c"}}));
  MakeCodeServer(tmp / "server", SysLevel(),
                 {{"b02.zip", {{"keep", "k"}}}, {"b03.zip", {{"keep", "k"}}}});
  MakePackage(tmp / "fix", "*",
              {{"B02.ZIP", {{"os2/new.sys", "new"}}},
               {"B03.ZIP", {{"vxlib/b03.dll", "3"}}},
               {"B05.ZIP", {{"top.txt", "t"}, {"sub/B02.ZIP", ReadFile(tmp / "carried.zip")}}}});
  InDirectory in(tmp / "work", tmp / "log");
  EXPECT_EQ(RefreshZips((tmp / "fix").c_str(), (tmp / "server").c_str()), 0);
  EXPECT_EQ(ReadFile(tmp / "log"),
            " Updating zip file B02.ZIP.\n Updating zip file B03.ZIP.\n"
            " Updating zip file B05.ZIP.\n");
  EXPECT_EQ(ZipEntries(tmp / "server/b02.zip"),
            (std::map<std::string, std::string>{{"carried", "c"}}));
  EXPECT_EQ(ZipEntries(tmp / "server/b03.zip"),
            (std::map<std::string, std::string>{{"keep", "k"}, {"vxlib/b03.dll", "3"}}));
  EXPECT_EQ(ReadFile(tmp / "server/top.txt"), "t");
  EXPECT_EQ(ListDir(tmp / "server"), (std::vector<std::string>{"b02.zip", "b03.zip", "cpyright.dat",
                                                               "syslevel.qrt", "top.txt"}));
}

// B05.ZIP whose files are none of the other zips' runs beside them: here
// the refresh of B02.ZIP, first in the package's order, goes on only once
// B05.ZIP's file has reached the Code Server (it fails after a generous
// bound), which a B05.ZIP that waited for it would never let happen.  The
// files and the log are those of one zip after another.
TEST(CodepushRefreshZips, B05OfOtherFilesRunsBesideTheZipsBeforeIt) {
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one core: one zip at a time";
  TempDir tmp;
  MakeDirs(tmp / "work");
  MakeCodeServer(tmp / "server", SysLevel(), {{"b02.zip", {{"keep", "k"}}}});
  MakePackage(tmp / "fix", "*",
              {{"B02.ZIP", {{"os2/new.sys", "new"}}},
               {"B05.ZIP", {{"top.txt", "t"}, {"vxlib/b02.dll", "d"}}}});
  // pkzip2, once the Code Server holds B05.ZIP's last file.
  std::string waiting = tmp / "pkzip2";
  WriteFile(waiting, "#!/bin/sh\nn=0\nuntil [ -e '" + tmp / "server/b02.dll" +
                         "' ]; do\n  n=$((n + 1)); [ $n -gt 6000 ] && exit 1\n  sleep 0.01\n"
                         "done\nexec '" +
                         BuildPath("bin/pkzip2") + "' \"$@\"\n");
  ASSERT_EQ(chmod(waiting.c_str(), 0755), 0);
  InDirectory in(tmp / "work", tmp / "log");
  PkzipProgram = waiting;
  EXPECT_EQ(RefreshZips((tmp / "fix").c_str(), (tmp / "server").c_str()), 0);
  EXPECT_EQ(ReadFile(tmp / "log"), " Updating zip file B02.ZIP.\n Updating zip file B05.ZIP.\n");
  EXPECT_EQ(ZipEntries(tmp / "server/b02.zip"),
            (std::map<std::string, std::string>{{"keep", "k"}, {"os2/new.sys", "new"}}));
  EXPECT_EQ(ReadFile(tmp / "server/top.txt"), "t");
  EXPECT_EQ(ReadFile(tmp / "server/b02.dll"), "d");
}
