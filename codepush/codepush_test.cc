// codepush end to end: the real binary with the real pkzip2 and pkunzip2
// against Code Servers and packages built here.  Log lines, console output,
// exit statuses, the Code Server's zips afterwards, and hostile input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <regex>
#include <thread>

#include "codepush/results.h"
#include "platform/kit/kitlock.h"
#include "testing/codeserverfixture.h"
#include "testing/testsupport.h"

using namespace codeserver_fixture;
using namespace testing_support;
using ziptesting::Entry;
using Tree = std::map<std::string, std::string>;
using Names = std::vector<std::string>;

namespace {

const char Heading[] = "===== VXFIX: Code Server Update Processing =====";
const char Succeeded[] = " Your Code Server has been successfully updated.";

// The asctime layout: "Wed Jun  3 09:05:01 2026".
bool IsTimeLine(const std::string& line) {
  static const std::regex layout(
      "(Sun|Mon|Tue|Wed|Thu|Fri|Sat) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
      "[ 123][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4}");
  return std::regex_match(line, layout);
}

std::string ToolPath() { return BuildPath("bin") + ":/usr/bin:/bin"; }

RunResult Codepush(const std::vector<std::string>& args, const std::string& cwd,
                   const std::string& path = ToolPath()) {
  RunOptions options;
  options.cwd = cwd;
  options.setEnv["PATH"] = path;
  return Run(BuildPath("bin/codepush"), args, options);
}

// A package of version 4.0.1 and a Code Server at 0x40, 0, 0 with service
// level QZ27500_ (so they fit), a log beside them, and an empty directory
// to run in.
struct Scenario {
  TempDir tmp;
  std::string fix = tmp / "fix";
  std::string server = tmp / "server";
  std::string log = tmp / "vx2karv.log";
  std::string work = tmp / "work";
  Scenario() { MakeDirs(work); }
  static SysLevel Level() {
    SysLevel fields;
    fields.serviceLevel = "QZ27500_";
    fields.name = NameWithLanguage("VX Product", "EN_US");
    return fields;
  }
  void Make(const Zips& package, const Zips& codeServer,
            const std::string& header = "* 5765AB 4.0.1 EN_US FIX01",
            const SysLevel& level = Level()) {
    MakePackage(fix, header, package);
    MakeCodeServer(server, level, codeServer);
  }
  RunResult RunIn(const std::string& cwd, const std::string& path = ToolPath()) {
    return Codepush({log, fix, server}, cwd, path);
  }
};

// Every name below dir, at any depth.
Names AllNames(const std::string& dir) {
  Names names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  return names;
}

}  // namespace

TEST(CodepushRun, RefreshesEveryZipAndLogsTheRun) {
  Scenario s;
  s.Make({{"B01.ZIP", {{"vxlib/a.dll", "new a"}, {"vxlib/sub/c.dll", "c"}, {"other.txt", "o"}}},
          {"B02.ZIP", {{"os2/x.sys", "new x"}, {"os2/dll/y.dll", "y"}, {"vxlib/v.dll", "v"}}},
          {"b03.zip", {{"vxlib/n.dll", "n"}}},
          {"B06.ZIP", {{"doc/readme", "neither tree"}}},
          {"b05.zip", {{"cpyright.dat", "(C) new\n"}, {"dir/readme.txt", "flat"}}}},
         {{"b01.zip", {{"vxlib/a.dll", "old a"}, {"vxlib/keep.dll", "keep"}, {"readme", "r"}}},
          {"b02.zip", {{"os2/x.sys", "old x"}}}});
  WriteFile(s.log, "an earlier record\n");

  RunResult r = s.RunIn(s.work);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "For more information see " + s.log + ".\n");
  EXPECT_EQ(r.err, "");

  Names log = Lines(ReadFile(s.log));
  ASSERT_EQ(log.size(), 10u) << ReadFile(s.log);
  EXPECT_EQ(log[0], "an earlier record");
  EXPECT_EQ(log[1], Heading);
  EXPECT_TRUE(IsTimeLine(log[2])) << log[2];
  EXPECT_EQ(
      Names(log.begin() + 3, log.end()),
      (Names{" Updating zip file B01.ZIP.", " Updating zip file B02.ZIP.",
             " Updating zip file B06.ZIP.", " Updating zip file b03.zip.",
             " Updating zip file b05.zip.", Succeeded, " Code Server Directory: " + s.server}));

  EXPECT_EQ(ZipEntries(s.server + "/b01.zip"), (Tree{{"readme", "r"},
                                                     {"vxlib/a.dll", "new a"},
                                                     {"vxlib/keep.dll", "keep"},
                                                     {"vxlib/sub/c.dll", "c"}}));
  EXPECT_EQ(ZipEntries(s.server + "/b02.zip"),
            (Tree{{"os2/dll/y.dll", "y"}, {"os2/x.sys", "new x"}, {"vxlib/v.dll", "v"}}));
  EXPECT_EQ(ZipEntries(s.server + "/b03.zip"), (Tree{{"vxlib/n.dll", "n"}}));
  // B02.ZIP updated b02.zip: no second zip; B06.ZIP had nothing to move.
  // The run's lock lives in the kit's lock directory: nothing of it here.
  EXPECT_EQ(ListDir(s.server),
            (Names{"b01.zip", "b02.zip", "b03.zip", "cpyright.dat", "readme.txt", "syslevel.qrt"}));
  EXPECT_EQ(ReadFile(s.server + "/cpyright.dat"), "(C) new\n");
  EXPECT_EQ(ReadFile(s.server + "/readme.txt"), "flat");
  EXPECT_EQ(ListDir(s.work), Names{});   // no extraction directory is left
  EXPECT_EQ(ListDir(s.fix).size(), 6u);  // the package is left as it was
}

TEST(CodepushRun, InvalidArgumentsGoToTheConsole) {
  Scenario s;
  s.Make({{"B01.ZIP", {{"vxlib/a", "a"}}}}, {{"b01.zip", {{"vxlib/a", "old"}}}});
  struct Case {
    Names args;
  } cases[] = {
      {{}},
      {{s.log, s.fix, s.server, "extra"}},
      {{s.log, s.fix, s.tmp / "no-server"}},
      {{s.log, s.tmp / "no fix", s.server}},
      {{s.log, s.fix}},
  };
  for (const Case& c : cases) {
    RunResult r = Codepush(c.args, s.work);
    EXPECT_EQ(r.status, 256 + CODEPUSH_INVALID_ARGUMENTS);
    Names out = Lines(r.out);
    Names expected{Heading, "", " ERROR:  Invalid parameters.  The parameter were:"};
    expected.insert(expected.end(), c.args.begin(), c.args.end());
    expected.push_back(" Usage: codepush <fully_qualified_log_file> <fix_path> <code_server_path>");
    ASSERT_EQ(out.size(), expected.size()) << r.out;
    EXPECT_TRUE(IsTimeLine(out[1])) << out[1];
    out[1] = "";
    EXPECT_EQ(out, expected);
    EXPECT_FALSE(Exists(s.log));
  }
}

TEST(CodepushRun, EachFailureLogsItsMessageTheResultAndTheCodeServer) {
  struct Case {
    const char* what;
    std::function<void(Scenario&)> spoil;
    std::string message;  // %F the fix path, %S the Code Server path
    int result;
    std::string cwd = "";  // empty: the scenario's work directory
    std::string path = ToolPath();
  };
  TempDir toolDir;
  ASSERT_EQ(symlink(BuildPath("bin/pkzip2").c_str(), (toolDir / "pkzip2").c_str()), 0);
  Case cases[] = {
      {"no bundle.lst", [](Scenario& s) { std::remove((s.fix + "/BUNDLE.LST").c_str()); },
       " ERROR:  Invalid KARV package.  Could not open %F/bundle.lst.", CODEPUSH_INVALID_PACKAGE},
      {"bad header", [](Scenario& s) { WriteFile(s.fix + "/BUNDLE.LST", "5765AB 4.0.1\n"); },
       " ERROR:  Invalid KARV package.  %F/bundle.lst has the incorrect format.",
       CODEPUSH_INVALID_PACKAGE},
      {"no b01.zip", [](Scenario& s) { std::remove((s.server + "/b01.zip").c_str()); },
       " ERROR:  %S does not contain a valid code server.", CODEPUSH_NO_CODE_SERVER},
      {"component id",
       [](Scenario& s) { WriteFile(s.fix + "/BUNDLE.LST", "* 5765XY 4.0.1 EN_US\n"); },
       " ERROR:  The software update is not compatible with the component id of the code server.  "
       "Software update=5765XY  Code server=5765AB.",
       CODEPUSH_COMPONENT_DIFFERS},
      {"language", [](Scenario& s) { WriteFile(s.fix + "/BUNDLE.LST", "* 5765AB 4.0.1 DE_DE\n"); },
       " ERROR:  The software update is not compatible with the language of the code server.  "
       "Software update=DE_DE  Code server=EN_US.",
       CODEPUSH_LANGUAGE_DIFFERS},
      {"version", [](Scenario& s) { WriteFile(s.fix + "/BUNDLE.LST", "* 5765AB 4.0.0 EN_US\n"); },
       " ERROR:  The software update is not compatible with the version of the code server.",
       CODEPUSH_VERSION_DIFFERS},
      {"no pkzip2", [](Scenario&) {}, " ERROR:  The required file PKZIP2.EXE can not be found.",
       CODEPUSH_NO_ZIP_TOOLS, "", "/nonexistent"},
      {"no pkunzip2", [](Scenario&) {}, " ERROR:  The required file PKUNZIP2.EXE can not be found.",
       CODEPUSH_NO_ZIP_TOOLS, "", toolDir.path()},
      {"no zip file", [](Scenario& s) { std::remove((s.fix + "/B01.ZIP").c_str()); },
       " ERROR:  %F does not contain a valid software update.", CODEPUSH_INVALID_PACKAGE},
      {"no extraction directory", [](Scenario&) {},
       " ERROR:  An OS/2 function call failed with return code = 82", CODEPUSH_SYSTEM_CALL_FAILED,
       "/proc/sys"},
  };
  for (Case& c : cases) {
    Scenario s;
    s.Make({{"B01.ZIP", {{"vxlib/a", "new"}}}}, {{"b01.zip", {{"vxlib/a", "old"}}}});
    c.spoil(s);
    RunResult r = s.RunIn(c.cwd.empty() ? s.work : c.cwd, c.path);
    EXPECT_EQ(r.status, 256 + c.result) << c.what;
    EXPECT_EQ(r.out, "For more information see " + s.log + ".\n") << c.what;
    std::string message = c.message;
    for (auto [mark, value] : {std::pair{"%F", s.fix}, std::pair{"%S", s.server}})
      if (size_t at = message.find(mark); at != std::string::npos) message.replace(at, 2, value);
    Names log = Lines(ReadFile(s.log));
    ASSERT_EQ(log.size(), 5u) << c.what << "\n" << ReadFile(s.log);
    EXPECT_EQ(log[0], Heading);
    EXPECT_TRUE(IsTimeLine(log[1]));
    EXPECT_EQ(Names(log.begin() + 2, log.end()),
              (Names{message,
                     " Your Code Server update has failed with a return code = " +
                         std::to_string(c.result),
                     " Code Server Directory: " + s.server}))
        << c.what;
    if (Exists(s.server + "/b01.zip")) {
      EXPECT_EQ(ZipEntries(s.server + "/b01.zip"), (Tree{{"vxlib/a", "old"}})) << c.what;
    }
    EXPECT_EQ(ListDir(s.work), Names{}) << c.what;
  }
}

TEST(CodepushRun, ALogThatDoesNotOpenGoesToTheConsole) {
  Scenario s;
  s.Make({{"B01.ZIP", {{"vxlib/a", "new"}}}}, {{"b01.zip", {{"vxlib/a", "old"}}}});
  std::string log = s.tmp / "no-such-dir/vx2karv.log";
  RunResult r = Codepush({log, s.fix, s.server}, s.work);
  EXPECT_EQ(r.status, 0);
  Names out = Lines(r.out);
  ASSERT_EQ(out.size(), 6u) << r.out;
  EXPECT_EQ(out[0], Heading);
  EXPECT_TRUE(IsTimeLine(out[1]));
  EXPECT_EQ(Names(out.begin() + 2, out.end()),
            (Names{" Updating zip file B01.ZIP.", Succeeded, " Code Server Directory: " + s.server,
                   "For more information see " + log + "."}));
  EXPECT_FALSE(Exists(s.tmp / "no-such-dir"));
}

TEST(CodepushRun, RelativePathsNameTheSameFilesThroughoutTheRun) {
  Scenario s;
  s.Make({{"B01.ZIP", {{"vxlib/a", "new"}}}, {"B05.ZIP", {{"flat.txt", "f"}}}},
         {{"b01.zip", {{"vxlib/a", "old"}}}});
  RunResult r = Codepush({"vx2karv.log", "fix", "server"}, s.tmp.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "For more information see vx2karv.log.\n");
  Names log = Lines(ReadFile(s.log));
  ASSERT_EQ(log.size(), 6u) << ReadFile(s.log);
  EXPECT_EQ(Names(log.begin() + 2, log.end()),
            (Names{" Updating zip file B01.ZIP.", " Updating zip file B05.ZIP.", Succeeded,
                   " Code Server Directory: server"}));
  EXPECT_EQ(ZipEntries(s.server + "/b01.zip"), (Tree{{"vxlib/a", "new"}}));
  EXPECT_EQ(ReadFile(s.server + "/flat.txt"), "f");
  EXPECT_EQ(ListDir(s.tmp.path()), (Names{"fix", "server", "vx2karv.log", "work"}));
}

TEST(CodepushHostile, ShellSyntaxInPathsAndNamesRunsNothingElse) {
  // Each would create a file named PWNED in the directory above the one it
  // runs in, if any character of it reached the shell as syntax.
  const std::string syntax = " ;$(cd ..&&touch PWNED1)`cd ..;touch PWNED2`'\"&touch PWNED3\n|x";
  Scenario s;
  s.fix = s.tmp / ("fix" + syntax);
  s.server = s.tmp / ("server" + syntax);
  s.log = s.tmp / ("log" + syntax);
  const std::string zip = "B02" + syntax + "'.zip";
  s.Make(
      {{"B01.ZIP", {{"vxlib/a", "new"}}}, {zip, {{"os2/b", "new b"}}}, {"B05.ZIP", {{"f", "f"}}}},
      {{"b01.zip", {{"vxlib/a", "old"}}}, {zip, {{"os2/b", "old b"}}}});
  RunResult r = s.RunIn(s.work);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(ZipEntries(s.server + "/b01.zip"), (Tree{{"vxlib/a", "new"}}));
  EXPECT_EQ(ZipEntries(s.server + "/" + zip), (Tree{{"os2/b", "new b"}}));
  EXPECT_EQ(ReadFile(s.server + "/f"), "f");
  Names log = Lines(ReadFile(s.log));
  ASSERT_EQ(log.size(), 9u) << ReadFile(s.log);  // the zip's name holds a newline
  EXPECT_EQ(log[3] + "\n" + log[4], " Updating zip file " + zip + ".");
  for (const std::string& name : AllNames(s.tmp.path()))
    EXPECT_NE(name.substr(0, 5) == "PWNED" && name.size() == 6, true) << name;
  EXPECT_EQ(ListDir(s.work), Names{});
}

TEST(CodepushHostile, EntriesThatLeaveTheTargetAreRefused) {
  Scenario s;
  std::string absolute = s.tmp / "abs";
  s.Make(
      {{"B02.ZIP",
        {{"../x1", "x"},
         {absolute + "/x2", "x"},
         {"a/../../x3", "x"},
         {"vxlib/../../x4", "x"},
         {"vxlib/good.dll", "good"}}},
       {"B05.ZIP", {{"../y1", "y"}, {absolute + "/y2", "y"}, {"..\\y3", "y"}, {"ok.txt", "ok"}}}},
      {{"b01.zip", {{"vxlib/a", "old"}}}, {"b02.zip", {{"os2/keep", "k"}}}});
  // The tools refuse such zips: the run fails, and nothing of the refused
  // B02.ZIP reaches the Code Server zip.
  RunResult r = s.RunIn(s.work);
  EXPECT_EQ(r.status, 256 + CODEPUSH_ZIP_TOOL_FAILED);
  EXPECT_EQ(ZipEntries(s.server + "/b02.zip"), (Tree{{"os2/keep", "k"}}));
  EXPECT_FALSE(Exists(absolute));
  for (const std::string& name : AllNames(s.tmp.path()))
    for (const char* planted : {"x1", "x2", "x3", "x4", "y1", "y2", "y3"}) EXPECT_NE(name, planted);
  EXPECT_EQ(ListDir(s.work), Names{});
}

TEST(CodepushHostile, ACorruptPackageZipLeavesEveryCodeServerZipValid) {
  Scenario s;
  s.Make({{"B03.ZIP", {{"vxlib/c", "new c"}}}, {"B04.ZIP", {{"vxlib/d", "new d"}}}},
         {{"b01.zip", {{"vxlib/a", "old a"}}},
          {"b02.zip", {{"vxlib/b", "old b"}}},
          {"b03.zip", {{"vxlib/c", "old c"}}},
          {"b04.zip", {{"vxlib/d", "old d"}}}});
  WriteFile(s.fix + "/B01.ZIP", "this is not a zip file");
  std::string whole = ReadFile(s.fix + "/B03.ZIP");
  WriteFile(s.fix + "/B02.ZIP", whole.substr(0, whole.size() / 2));  // cut short
  std::string flipped = whole;
  flipped[flipped.size() / 3] ^= 0x55;  // a damaged byte in the data
  WriteFile(s.fix + "/B03.ZIP", flipped);

  // Each damaged zip fails the run with its message; the good one after
  // them is still processed.
  RunResult r = s.RunIn(s.work);
  EXPECT_EQ(r.status, 256 + CODEPUSH_ZIP_TOOL_FAILED);
  Names log = Lines(ReadFile(s.log));
  ASSERT_EQ(log.size(), 11u) << ReadFile(s.log);
  const std::string failed = " ERROR:  A zip tool failed on ";
  const std::string notUpdated = ".  The zip file was not updated.";
  EXPECT_EQ(Names(log.begin() + 2, log.begin() + 9),
            (Names{" Updating zip file B01.ZIP.", failed + "B01.ZIP" + notUpdated,
                   " Updating zip file B02.ZIP.", failed + "B02.ZIP" + notUpdated,
                   " Updating zip file B03.ZIP.", failed + "B03.ZIP" + notUpdated,
                   " Updating zip file B04.ZIP."}));
  EXPECT_EQ(log[9], " Your Code Server update has failed with a return code = -9");
  EXPECT_EQ(ZipEntries(s.server + "/b01.zip"), (Tree{{"vxlib/a", "old a"}}));
  EXPECT_EQ(ZipEntries(s.server + "/b02.zip"), (Tree{{"vxlib/b", "old b"}}));
  EXPECT_EQ(ZipEntries(s.server + "/b03.zip"), (Tree{{"vxlib/c", "old c"}}));
  EXPECT_EQ(ZipEntries(s.server + "/b04.zip"), (Tree{{"vxlib/d", "new d"}}));
  EXPECT_EQ(ListDir(s.work), Names{});
}

TEST(CodepushInstalled, TheKitsToolDirectoryComesBeforeTheCurrentDirectoryAndPath) {
  // An installed kit: codepush in <prefix>/bin, the zip tools only in
  // <prefix>/lib/vxkit/bin; tools of the same names in the current
  // directory and on PATH leave a mark and fail.
  Scenario s;
  s.Make({{"B01.ZIP", {{"vxlib/a", "new"}}}}, {{"b01.zip", {{"vxlib/a", "old"}}}});
  std::string prefix = s.tmp / "prefix";
  std::string decoys = s.tmp / "decoys";
  MakeDirs(prefix + "/bin");
  MakeDirs(prefix + "/lib/vxkit/bin");
  MakeDirs(decoys);
  namespace fs = std::filesystem;
  fs::copy_file(BuildPath("bin/codepush"), prefix + "/bin/codepush");
  for (const char* tool : {"pkzip2", "pkunzip2"}) {
    fs::copy_file(BuildPath(std::string("bin/") + tool), prefix + "/lib/vxkit/bin/" + tool);
    for (const std::string& dir : {decoys, s.work}) {
      WriteFile(dir + "/" + tool, "#!/bin/sh\ntouch \"" + s.tmp / "decoy-ran" + "\"\nexit 1\n");
      fs::permissions(dir + "/" + tool, fs::perms(0755));
    }
  }
  RunOptions options;
  options.cwd = s.work;
  options.setEnv["PATH"] = decoys + ":/usr/bin:/bin";
  RunResult r = testing_support::Run(prefix + "/bin/codepush", {s.log, s.fix, s.server}, options);
  EXPECT_EQ(r.status, 0) << ReadFile(s.log);
  EXPECT_FALSE(Exists(s.tmp / "decoy-ran"));
  EXPECT_EQ(ZipEntries(s.server + "/b01.zip"), (Tree{{"vxlib/a", "new"}}));
}

namespace {

// A file held with an exclusive lock, as a running codepush holds its
// locks; released when it goes.
struct HeldLock {
  int fd;
  explicit HeldLock(const std::string& path) : fd(open(path.c_str(), O_RDONLY | O_CREAT, 0644)) {
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0) << path;
  }
  ~HeldLock() { close(fd); }
};

}  // namespace

// Faults that once ended as "successfully updated": each fails the run
// with its result, the message of its cause in the log and a cause line
// in plain words; the Code Server zips hold nothing new but what a good
// zip brought.
TEST(CodepushFaults, EachFaultFailsWithItsResultMessageAndCause) {
  struct Case {
    const char* what;
    std::function<void(Scenario&)> spoil;
    int result;
    std::string message;  // a line of the log
    std::string cause;    // the cause line
    bool readOnlyServer = false;
  };
  auto corrupt = [](const std::string& path) { WriteFile(path, "PK\x03\x04 not really a zip"); };
  auto truncate = [](const std::string& path) {
    std::string whole = ReadFile(path);
    WriteFile(path, whole.substr(0, whole.size() / 2));
  };
  const std::string failedB02 =
      " ERROR:  A zip tool failed on B02.ZIP.  The zip file was not updated.";
  const std::string causeB02 = "a zip tool failed on B02.ZIP: the zip file was not updated";
  Case cases[] = {
      {"corrupt Code Server zip", [&](Scenario& s) { corrupt(s.server + "/b02.zip"); },
       CODEPUSH_ZIP_TOOL_FAILED, failedB02, causeB02},
      {"truncated Code Server zip", [&](Scenario& s) { truncate(s.server + "/b02.zip"); },
       CODEPUSH_ZIP_TOOL_FAILED, failedB02, causeB02},
      {"corrupt package zip", [&](Scenario& s) { corrupt(s.fix + "/B02.ZIP"); },
       CODEPUSH_ZIP_TOOL_FAILED, failedB02, causeB02},
      {"truncated package zip", [&](Scenario& s) { truncate(s.fix + "/B02.ZIP"); },
       CODEPUSH_ZIP_TOOL_FAILED, failedB02, causeB02},
      // The lock lives outside the Code Server: the tools are tried and fail.
      {"read-only Code Server", [](Scenario&) {}, CODEPUSH_ZIP_TOOL_FAILED,
       " ERROR:  A zip tool failed on B01.ZIP.  The zip file was not updated.",
       "a zip tool failed on B03.ZIP: the zip file was not updated", true},
      // A lock file left by an earlier kit in the Code Server changes nothing.
      {"read-only Code Server after a run",
       [](Scenario& s) { WriteFile(s.server + "/.codepush-lock", ""); }, CODEPUSH_ZIP_TOOL_FAILED,
       " ERROR:  A zip tool failed on B01.ZIP.  The zip file was not updated.",
       // Every zip fails; the cause line is the last failure's.
       "a zip tool failed on B03.ZIP: the zip file was not updated", true},
      {"another codepush on the Code Server", [](Scenario&) {}, CODEPUSH_CODE_SERVER_IN_USE,
       " ERROR:  The code server %S is being updated by another CODEPUSH.",
       "the code server %S is being updated by another CODEPUSH"},
      {"header without a language",
       [](Scenario& s) { WriteFile(s.fix + "/BUNDLE.LST", "* 5765AB 4.0.1\n"); },
       CODEPUSH_LANGUAGE_DIFFERS,
       " ERROR:  The software update is not compatible with the language of the code server.  "
       "Software update=  Code server=EN_US.",
       "the software update is not compatible with the language of the code server: software "
       "update=  Code server=EN_US"},
      {"header with the marker only", [](Scenario& s) { WriteFile(s.fix + "/BUNDLE.LST", "*\n"); },
       CODEPUSH_COMPONENT_DIFFERS,
       " ERROR:  The software update is not compatible with the component id of the code "
       "server.  Software update=  Code server=5765AB.",
       "the software update is not compatible with the component id of the code server: "
       "software update=  Code server=5765AB"},
  };
  // A case this machine cannot set up is passed over, and said at the end,
  // so that the cases after it still run.
  std::string notRun;
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scenario s;
    s.Make({{"B01.ZIP", {{"vxlib/a", "new a"}}},
            {"B02.ZIP", {{"os2/x.sys", "new x"}}},
            {"B03.ZIP", {{"vxlib/c", "new c"}}}},
           {{"b01.zip", {{"vxlib/a", "old a"}}},
            {"b02.zip", {{"os2/x.sys", "old x"}}},
            {"b03.zip", {{"vxlib/c", "old c"}}}});
    c.spoil(s);
    std::string serverB02 = ReadFile(s.server + "/b02.zip");
    std::string causeFile = s.tmp / "cause";
    WriteFile(causeFile, "");
    RunOptions options;
    options.cwd = s.work;
    options.setEnv["PATH"] = ToolPath();
    options.setEnv["VXKIT_CAUSE_FILE"] = causeFile;
    RunResult r;
    if (c.readOnlyServer) {
      // A read-only view of the Code Server in a mount namespace of the
      // run's own (the test runs as root, whom permissions do not stop).
      std::string script =
          "mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" && shift && exec \"$@\"";
      r = testing_support::Run("/usr/bin/unshare",
                               {"-m", "/bin/sh", "-c", script, "sh", s.server,
                                BuildPath("bin/codepush"), s.log, s.fix, s.server},
                               options);
      if (r.status != 256 + c.result && r.err.find("mount") != std::string::npos) {
        notRun += std::string(notRun.empty() ? "" : "; ") + c.what +
                  ": no mount namespace here: " + r.err;
        continue;
      }
    } else if (c.result == CODEPUSH_CODE_SERVER_IN_USE) {
      KitLock other;
      std::string name, why;
      ASSERT_TRUE(KitLockNameForDirectory("codepush-server", s.server, name));
      ASSERT_EQ(TakeKitLock(name, 0, other, why), KITLOCK_TAKEN) << why;
      r = testing_support::Run(BuildPath("bin/codepush"), {s.log, s.fix, s.server}, options);
      ReleaseKitLock(other);
    } else {
      r = testing_support::Run(BuildPath("bin/codepush"), {s.log, s.fix, s.server}, options);
    }
    EXPECT_EQ(r.status, 256 + c.result) << r.err;
    std::string message = c.message, cause = c.cause;
    for (std::string* text : {&message, &cause})
      if (size_t at = text->find("%S"); at != std::string::npos) text->replace(at, 2, s.server);
    Names log = Lines(ReadFile(s.log));
    EXPECT_NE(std::find(log.begin(), log.end(), message), log.end()) << ReadFile(s.log);
    if (c.result == CODEPUSH_CODE_SERVER_IN_USE) {
      // The cause goes on to name the holder: this test's process.
      std::string line = ReadFile(causeFile);
      EXPECT_EQ(line.rfind(cause + ": the lock ", 0), 0u) << line;
      EXPECT_NE(line.find(" is held by "), std::string::npos) << line;
      EXPECT_NE(line.find("(pid " + std::to_string(getpid()) + ", "), std::string::npos) << line;
    } else {
      EXPECT_EQ(ReadFile(causeFile), cause + "\n");
    }
    EXPECT_EQ(log.back(), " Code Server Directory: " + s.server);
    // Nothing of a failed zip reached the Code Server; a good zip after it
    // still did, unless the run stopped before the zips.
    if (c.result == CODEPUSH_ZIP_TOOL_FAILED) {
      EXPECT_EQ(ReadFile(s.server + "/b02.zip"), serverB02);
      EXPECT_EQ(ZipEntries(s.server + "/b01.zip"),
                (Tree{{"vxlib/a", c.readOnlyServer ? "old a" : "new a"}}));
      if (!c.readOnlyServer) {
        EXPECT_EQ(ZipEntries(s.server + "/b03.zip"), (Tree{{"vxlib/c", "new c"}}));
      }
    } else {
      EXPECT_EQ(ZipEntries(s.server + "/b03.zip"), (Tree{{"vxlib/c", "old c"}}));
    }
    EXPECT_EQ(ListDir(s.work), Names{});
  }
  if (!notRun.empty()) GTEST_SKIP() << notRun;
}

// A run removes what killed runs left: extraction directories whose owner
// is gone and zip temporaries in the Code Server; never those of a run
// that still holds its owner file, nor anything else of those names' kind.
TEST(CodepushFaults, LeftoversOfEndedRunsAreRemovedAndOnlyThose) {
  Scenario s;
  s.Make({{"B01.ZIP", {{"vxlib/a", "new a"}}}}, {{"b01.zip", {{"vxlib/a", "old a"}}}});
  for (const char* dead : {"codepush-AAAAAA", "codepush-BBBBBB"}) {
    MakeDirs(s.work + "/" + dead + "/unpacked/vxlib/sub");
    WriteFile(s.work + "/" + dead + "/.owner", "");
    WriteFile(s.work + "/" + dead + "/unpacked/vxlib/sub/left.dll", "left");
  }
  MakeDirs(s.work + "/codepush-LIVE00/unpacked");
  WriteFile(s.work + "/codepush-LIVE00/unpacked/busy.dll", "busy");
  HeldLock live(s.work + "/codepush-LIVE00/.owner");
  MakeDirs(s.work + "/codepush-NOOWNR");  // no owner file: not known to be ours
  WriteFile(s.work + "/codepush-notes.txt", "mine");
  for (const char* temporary : {"b01.zip.x7Yq2Z", "B12.ZIP.AbCdE1", ".vx-0123456789ab.tmp"})
    WriteFile(s.server + "/" + temporary, "partial");
  for (const char* kept : {"b01.zip.backup1", "notes.zip.abcdef", "b01.zip.ab-def"})
    WriteFile(s.server + "/" + kept, "mine");

  RunResult r = s.RunIn(s.work);
  EXPECT_EQ(r.status, 0) << ReadFile(s.log);
  EXPECT_EQ(ListDir(s.work), (Names{"codepush-LIVE00", "codepush-NOOWNR", "codepush-notes.txt"}));
  EXPECT_EQ(ReadFile(s.work + "/codepush-LIVE00/unpacked/busy.dll"), "busy");
  EXPECT_EQ(ListDir(s.server), (Names{"b01.zip", "b01.zip.ab-def", "b01.zip.backup1",
                                      "cpyright.dat", "notes.zip.abcdef", "syslevel.qrt"}));
  EXPECT_EQ(ZipEntries(s.server + "/b01.zip"), (Tree{{"vxlib/a", "new a"}}));
}
