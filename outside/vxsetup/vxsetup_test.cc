// vxsetup through the real binary: apply, restore and delete on a small
// product, the result codes and their cause lines, links it refuses to
// follow, a second run on a product in use, and applies and restores cut
// off by SIGKILL at every durable step.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "testing/testsupport.h"

using testing_support::BuildPath;
using testing_support::Exists;
using testing_support::MakeDirs;
using testing_support::ReadFile;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::WriteFile;

extern char** environ;

namespace {

// Everything a restore must put back: kind, content, mode, and for files the
// modification time.
struct Entry {
  char kind;  // 'f' file, 'd' directory, 'l' link
  std::string content;
  mode_t mode;
  long long mtime;
  bool operator==(const Entry&) const = default;
};
typedef std::map<std::string, Entry> Tree;

void Scan(const std::string& root, const std::string& relative, Tree& tree) {
  std::string directory = relative.empty() ? root : root + "/" + relative;
  for (const std::string& name : testing_support::ListDir(directory)) {
    std::string inner = relative.empty() ? name : relative + "/" + name;
    std::string path = root + "/" + inner;
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0) << path;
    if (S_ISDIR(st.st_mode)) {
      tree[inner] = Entry{'d', "", st.st_mode & 07777, 0};
      Scan(root, inner, tree);
    } else if (S_ISLNK(st.st_mode)) {
      char target[4096];
      ssize_t n = readlink(path.c_str(), target, sizeof target);
      tree[inner] = Entry{'l', std::string(target, n > 0 ? n : 0), 0, 0};
    } else {
      tree[inner] = Entry{'f', ReadFile(path), st.st_mode & 07777,
                          st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
    }
  }
}

Tree Snapshot(const std::string& root) {
  Tree tree;
  Scan(root, "", tree);
  return tree;
}

void Put(const std::string& path, const std::string& content, mode_t mode = 0644) {
  size_t slash = path.find_last_of('/');
  MakeDirs(path.substr(0, slash));
  WriteFile(path, content);
  chmod(path.c_str(), mode);
}

// A product with a program, a read-only settings file and an untouched
// readme, all dated in the past; and a package that replaces the first two,
// adds a file in two new directories, and carries its own BUNDLE.LST.
struct Install {
  TempDir root;
  std::string product = root / "product";
  std::string package = root / "package";
  std::string work = root / "work";

  Install() {
    Put(product + "/bin/prog", "old program\n", 0755);
    Put(product + "/data/conf", "old = settings\n", 0444);
    Put(product + "/readme.txt", "read me\n");
    for (const char* file : {"/bin/prog", "/data/conf", "/readme.txt"}) {
      struct timespec times[2] = {{1000000000, 0}, {1000000000, 500}};
      utimensat(AT_FDCWD, (product + file).c_str(), times, 0);
    }
    Put(package + "/BUNDLE.LST", "* VX2 1.2.3 * KARV042\nbin/prog\n");
    Put(package + "/bin/prog", "new program\n", 0755);
    Put(package + "/data/conf", "new = settings\n", 0644);
    Put(package + "/new/sub/added.dll", std::string("\0\1\2binary", 9));
    MakeDirs(work);
  }

  // Writes the response file as vxfix does and runs vxsetup on it.
  RunResult Run(int type, int backup, const std::vector<std::string>& extra = {},
                const std::map<std::string, std::string>& env = {}) {
    WriteFile(work + "/VXFIX.RSP",
              "* Response file created by VXFIX\nVXUPDATETYPE = " + std::to_string(type) +
                  "\nBACKUP = " + std::to_string(backup) +
                  "\nVXSOURCE = " + (type == 20 ? package : "") + "\n");
    return RunRaw({"/R", "VXFIX.RSP"}, extra, env);
  }

  // The kill tests run the test build, which ends itself at the durable
  // step that VXSETUP_CRASH_AT names; every other test runs the real one.
  RunResult RunRaw(std::vector<std::string> args, const std::vector<std::string>& extra = {},
                   const std::map<std::string, std::string>& env = {}) {
    args.insert(args.end(), extra.begin(), extra.end());
    RunOptions options;
    options.cwd = work;
    options.setEnv = env;
    options.setEnv["ProductDirectory"] = product;
    std::string program = env.count("VXSETUP_CRASH_AT")       ? "tests/vxsetup_killable"
                          : env.count("VXSETUP_POWERLOSS_AT") ? "tests/vxsetup_powerloss"
                                                              : "bin/vxsetup";
    return testing_support::Run(BuildPath(program), args, options);
  }
};

TEST(VxSetup, ApplyWithBackupThenRestoreLeavesTheProductAsBefore) {
  Install install;
  Tree before = Snapshot(install.product);

  RunResult applied = install.Run(20, 1);
  ASSERT_EQ(applied.status, 0) << applied.err;
  EXPECT_NE(applied.err.find("applied"), std::string::npos);
  EXPECT_EQ(ReadFile(install.product + "/bin/prog"), "new program\n");
  EXPECT_EQ(ReadFile(install.product + "/data/conf"), "new = settings\n");
  EXPECT_EQ(ReadFile(install.product + "/new/sub/added.dll"), std::string("\0\1\2binary", 9));
  EXPECT_EQ(ReadFile(install.product + "/BUNDLE.LST"), ReadFile(install.package + "/BUNDLE.LST"));
  EXPECT_TRUE(Exists(install.product + "/.vxbackup/1/MANIFEST"));

  RunResult restored = install.Run(21, 0);
  ASSERT_EQ(restored.status, 0) << restored.err;
  EXPECT_EQ(Snapshot(install.product), before);
}

TEST(VxSetup, BackupsAreRestoredNewestFirst) {
  Install install;
  Tree original = Snapshot(install.product);
  ASSERT_EQ(install.Run(20, 1).status, 0);
  Tree afterFirst = Snapshot(install.product);
  Put(install.package + "/bin/prog", "newer program\n", 0755);
  Put(install.package + "/readme.txt", "new readme\n");
  ASSERT_EQ(install.Run(20, 1).status, 0);
  EXPECT_TRUE(Exists(install.product + "/.vxbackup/2"));

  ASSERT_EQ(install.Run(21, 0).status, 0);
  EXPECT_EQ(Snapshot(install.product), afterFirst);
  ASSERT_EQ(install.Run(21, 0).status, 0);
  EXPECT_EQ(Snapshot(install.product), original);
  EXPECT_EQ(install.Run(21, 0).status, 12);
}

TEST(VxSetup, DeleteRemovesTheBackupAndKeepsTheUpdate) {
  Install install;
  ASSERT_EQ(install.Run(20, 1).status, 0);
  Tree updated = Snapshot(install.product);
  updated.erase(".vxbackup");
  for (auto it = updated.begin(); it != updated.end();)
    it = it->first.rfind(".vxbackup/", 0) == 0 ? updated.erase(it) : std::next(it);

  RunResult deleted = install.Run(22, 0);
  ASSERT_EQ(deleted.status, 0) << deleted.err;
  EXPECT_FALSE(Exists(install.product + "/.vxbackup"));
  EXPECT_EQ(Snapshot(install.product), updated);
  EXPECT_EQ(install.Run(22, 0).status, 12);
  EXPECT_EQ(install.Run(21, 0).status, 12);
}

TEST(VxSetup, ApplyWithoutBackupLeavesNothingToRestore) {
  Install install;
  ASSERT_EQ(install.Run(20, 0).status, 0);
  EXPECT_EQ(ReadFile(install.product + "/bin/prog"), "new program\n");
  EXPECT_FALSE(Exists(install.product + "/.vxbackup"));
  RunResult restored = install.Run(21, 0);
  EXPECT_EQ(restored.status, 12);
  EXPECT_NE(restored.err.find("no backup"), std::string::npos);
}

TEST(VxSetup, NamesUpToTheLongestLegalOneAreAppliedAndRestored) {
  for (size_t length : {size_t{250}, size_t{255}}) {
    SCOPED_TRACE(length);
    Install install;
    std::string name(length - 4, 'L');
    Put(install.product + "/bin/" + name + ".dll", "old long\n");
    Tree before = Snapshot(install.product);
    Put(install.package + "/bin/" + name + ".dll", "new long\n");
    Put(install.package + "/new/" + name + ".txt", "added long\n");
    RunResult applied = install.Run(20, 1);
    ASSERT_EQ(applied.status, 0) << applied.err;
    EXPECT_EQ(ReadFile(install.product + "/bin/" + name + ".dll"), "new long\n");
    EXPECT_EQ(ReadFile(install.product + "/new/" + name + ".txt"), "added long\n");
    RunResult restored = install.Run(21, 0);
    ASSERT_EQ(restored.status, 0) << restored.err;
    EXPECT_EQ(Snapshot(install.product), before);
  }
}

// An apply cut off at each of its durable steps in turn is undone by a
// restore; so is a restore cut off and started again.
TEST(VxSetup, AnApplyKilledAtAnyStepCanBeRestored) {
  int crashes = 0;
  for (int step = 1; step < 200; ++step) {
    SCOPED_TRACE(step);
    Install install;
    Tree before = Snapshot(install.product);
    RunResult applied = install.Run(20, 1, {}, {{"VXSETUP_CRASH_AT", std::to_string(step)}});
    if (applied.status == 0) break;  // no step left to cut off
    ASSERT_EQ(applied.status, 128 + 9) << applied.err;
    ++crashes;
    RunResult restored = install.Run(21, 0);
    ASSERT_EQ(restored.status, 0) << restored.err;
    EXPECT_EQ(Snapshot(install.product), before);
  }
  EXPECT_GE(crashes, 12);
}

TEST(VxSetup, TheInstalledProgramCannotBeToldToKillItself) {
  Install install;
  WriteFile(install.work + "/VXFIX.RSP",
            "VXUPDATETYPE = 20\nBACKUP = 1\nVXSOURCE = " + install.package + "\n");
  RunOptions options;
  options.cwd = install.work;
  options.setEnv = {{"ProductDirectory", install.product}, {"VXSETUP_CRASH_AT", "1"}};
  RunResult applied = testing_support::Run(BuildPath("bin/vxsetup"), {"/R", "VXFIX.RSP"}, options);
  EXPECT_EQ(applied.status, 0) << applied.err;
  EXPECT_EQ(ReadFile(install.product + "/bin/prog"), "new program\n");
}

// Without a backup nothing can undo a cut-off apply, but applying again
// finishes it and leaves no temporary behind.
TEST(VxSetup, AnApplyWithoutBackupKilledAtAnyStepIsFinishedByApplyingAgain) {
  int crashes = 0;
  for (int step = 1; step < 200; ++step) {
    SCOPED_TRACE(step);
    Install install;
    RunResult cut = install.Run(20, 0, {}, {{"VXSETUP_CRASH_AT", std::to_string(step)}});
    if (cut.status == 0) break;
    ASSERT_EQ(cut.status, 128 + 9) << cut.err;
    ++crashes;
    RunResult again = install.Run(20, 0);
    ASSERT_EQ(again.status, 0) << again.err;
    for (const auto& [path, entry] : Snapshot(install.product))
      EXPECT_EQ(path.find(".vx-"), std::string::npos) << path;
    EXPECT_EQ(ReadFile(install.product + "/new/sub/added.dll"), std::string("\0\1\2binary", 9));
  }
  EXPECT_GE(crashes, 4);
}

TEST(VxSetup, ARestoreKilledAtAnyStepIsFinishedByRestoringAgain) {
  int crashes = 0;
  for (int step = 1; step < 200; ++step) {
    SCOPED_TRACE(step);
    Install install;
    Tree before = Snapshot(install.product);
    ASSERT_EQ(install.Run(20, 1).status, 0);
    RunResult cut = install.Run(21, 0, {}, {{"VXSETUP_CRASH_AT", std::to_string(step)}});
    if (cut.status == 0) break;
    ASSERT_EQ(cut.status, 128 + 9) << cut.err;
    ++crashes;
    // Cut off after the backup and the journal were dropped, the restore
    // was done already; with the journal still there, restoring again
    // finishes the restore that was cut off and restores nothing older.
    bool done =
        !Exists(install.product + "/.vxbackup/1") && !Exists(install.product + "/.vxjournal");
    RunResult restored = install.Run(21, 0);
    ASSERT_EQ(restored.status, done ? 12 : 0) << restored.err;
    EXPECT_EQ(Snapshot(install.product), before);
  }
  EXPECT_GE(crashes, 5);
}

// What the product holds of the package: true when every package file is
// there with the package's bytes.
bool WhollyApplied(const Install& install) {
  for (const char* file : {"/BUNDLE.LST", "/bin/prog", "/data/conf", "/new/sub/added.dll"})
    if (!Exists(install.product + file) ||
        ReadFile(install.product + file) != ReadFile(install.package + file))
      return false;
  return true;
}

// The product without its backup store, for comparing product files alone.
Tree ProductFiles(const std::string& product) {
  Tree tree = Snapshot(product);
  for (auto it = tree.begin(); it != tree.end();)
    it = it->first.rfind(".vxbackup", 0) == 0 ? tree.erase(it) : std::next(it);
  return tree;
}

// Cut off at any step, with or without a backup, an apply never leaves the
// new level marker before the rest of the package, and never leaves a
// change that no journal names.
TEST(VxSetup, AnApplyCutOffAnywhereIsWholeOrBeforeOrInTheJournal) {
  for (int backup : {0, 1}) {
    for (int step = 1; step < 200; ++step) {
      SCOPED_TRACE(std::to_string(backup) + " " + std::to_string(step));
      Install install;
      Tree before = Snapshot(install.product);
      RunResult cut = install.Run(20, backup, {}, {{"VXSETUP_CRASH_AT", std::to_string(step)}});
      if (cut.status == 0) break;
      ASSERT_EQ(cut.status, 128 + 9) << cut.err;
      bool newMarker = Exists(install.product + "/BUNDLE.LST");
      bool whole = WhollyApplied(install);
      EXPECT_TRUE(!newMarker || whole);
      if (!Exists(install.product + "/.vxjournal")) {
        EXPECT_TRUE(whole || ProductFiles(install.product) == before);
      }
    }
  }
}

// While an apply without a backup is cut off, every request but an apply
// of that package is refused with 28, naming the files in doubt; that apply
// finishes it.
TEST(VxSetup, AHalfAppliedProductIsRefusedUntilItsPackageIsAppliedAgain) {
  int halfApplied = 0;
  for (int step = 1; step < 200; ++step) {
    SCOPED_TRACE(step);
    Install install;
    RunResult cut = install.Run(20, 0, {}, {{"VXSETUP_CRASH_AT", std::to_string(step)}});
    if (cut.status == 0) break;
    if (!Exists(install.product + "/.vxjournal")) continue;
    ++halfApplied;
    Tree during = Snapshot(install.product);
    for (int type : {21, 22}) {
      std::string causeFile = install.root / "cause";
      WriteFile(causeFile, "");
      RunResult refused = install.Run(type, 0, {}, {{"VXKIT_CAUSE_FILE", causeFile}});
      EXPECT_EQ(refused.status, 28) << refused.err;
      std::string cause = ReadFile(causeFile);
      EXPECT_NE(cause.find("is half-applied"), std::string::npos) << cause;
      EXPECT_NE(cause.find("bin/prog, data/conf, new/sub/added.dll, BUNDLE.LST"), std::string::npos)
          << cause;
    }
    std::string other = install.root / "other";
    Put(other + "/BUNDLE.LST", "* VX2 1.2.4 * KARV043\n");
    WriteFile(install.work + "/VXFIX.RSP",
              "VXUPDATETYPE = 20\nBACKUP = 1\nVXSOURCE = " + other + "\n");
    EXPECT_EQ(install.RunRaw({"/R", "VXFIX.RSP"}).status, 28);
    EXPECT_EQ(Snapshot(install.product), during);

    RunResult again = install.Run(20, 1);
    EXPECT_EQ(again.status, 4) << again.err;
    EXPECT_NE(again.err.find("without a backup"), std::string::npos) << again.err;
    EXPECT_TRUE(WhollyApplied(install));
    EXPECT_FALSE(Exists(install.product + "/.vxjournal"));
    EXPECT_FALSE(Exists(install.product + "/.vxbackup"));
  }
  EXPECT_GE(halfApplied, 4);
}

// A journal that is not one vxsetup wrote leaves every file in doubt.
TEST(VxSetup, AJournalThatCannotBeReadRefusesEveryRequest) {
  for (const char* text : {"", "VXSETUP JOURNAL 1\napply\nbackup 0\n", "garbage\n"}) {
    SCOPED_TRACE(text);
    Install install;
    ASSERT_EQ(install.Run(20, 1).status, 0);
    WriteFile(install.product + "/.vxjournal", text);
    Tree during = Snapshot(install.product);
    for (int type : {20, 21, 22}) {
      RunResult refused = install.Run(type, 1);
      EXPECT_EQ(refused.status, 28) << refused.err;
      EXPECT_NE(refused.err.find("journal"), std::string::npos) << refused.err;
    }
    EXPECT_EQ(Snapshot(install.product), during);
  }
}

// Response files that are no regular file, for the table below.
const char kFifo[] = "(a FIFO)";
const char kDirectory[] = "(a directory)";

TEST(VxSetup, RequestsItCannotCarryOutAreRefusedWithEight) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* response;  // null: no response file at all
  };
  const Case cases[] = {
      {"no /R", {"VXFIX.RSP"}, "VXUPDATETYPE = 21\n"},
      {"/R without a name", {"/R"}, "VXUPDATETYPE = 21\n"},
      {"missing response file", {"/R", "VXFIX.RSP"}, nullptr},
      {"no update type", {"/R", "VXFIX.RSP"}, "* comment\nBACKUP = 0\n"},
      {"update type 0", {"/R", "VXFIX.RSP"}, "VXUPDATETYPE = 0\nBACKUP = 0\nVXSOURCE = \n"},
      {"update type 23", {"/R", "VXFIX.RSP"}, "VXUPDATETYPE = 23\n"},
      {"update type not a number", {"/R", "VXFIX.RSP"}, "VXUPDATETYPE = 2O\n"},
      {"backup 2", {"/R", "VXFIX.RSP"}, "VXUPDATETYPE = 21\nBACKUP = 2\n"},
      {"line without =", {"/R", "VXFIX.RSP"}, "VXUPDATETYPE = 21\nBACKUP 0\n"},
      {"apply without source", {"/R", "VXFIX.RSP"}, "VXUPDATETYPE = 20\nBACKUP = 1\nVXSOURCE = \n"},
      {"apply from nowhere",
       {"/R", "VXFIX.RSP"},
       "VXUPDATETYPE = 20\nBACKUP = 1\nVXSOURCE = /nonexistent/fix\n"},
      {"a FIFO as response file", {"/R", "VXFIX.RSP"}, kFifo},
      {"a directory as response file", {"/R", "VXFIX.RSP"}, kDirectory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Install install;
    Tree before = Snapshot(install.product);
    if (c.response) WriteFile(install.work + "/VXFIX.RSP", c.response);
    if (c.response == kFifo) {
      unlink((install.work + "/VXFIX.RSP").c_str());
      ASSERT_EQ(mkfifo((install.work + "/VXFIX.RSP").c_str(), 0600), 0);
    }
    if (c.response == kDirectory) {
      unlink((install.work + "/VXFIX.RSP").c_str());
      MakeDirs(install.work + "/VXFIX.RSP");
    }
    RunResult loud = install.RunRaw(c.args);
    EXPECT_EQ(loud.status, 8);
    EXPECT_NE(loud.err.find("vxsetup: "), std::string::npos);
    RunResult quiet = install.RunRaw(c.args, {"/Q"});
    EXPECT_EQ(quiet.status, 8);
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(Snapshot(install.product), before);
  }
}

TEST(VxSetup, ResponseFileAsWrittenByHandAndPassedThroughArguments) {
  Install install;
  WriteFile(install.work + "/VXFIX.RSP",
            "* Response file created by VXFIX\r\n  vxupdatetype=20 \r\nBackup =1\r\n"
            "OTHERKEY = whatever\r\nVXSOURCE =  " +
                install.package + "  \r\n");
  RunResult applied = install.RunRaw({"/R", "VXFIX.RSP"}, {"/X", "extra", "-q"});
  ASSERT_EQ(applied.status, 0) << applied.err;
  EXPECT_EQ(applied.err, "");
  EXPECT_EQ(ReadFile(install.product + "/bin/prog"), "new program\n");
  EXPECT_TRUE(Exists(install.product + "/.vxbackup/1"));
}

TEST(VxSetup, WarningsGiveFourAndTheApplyStillHappens) {
  struct Case {
    const char* name;
    void (*change)(Install&);
  };
  const Case cases[] = {
      {"no BUNDLE.LST", [](Install& i) { unlink((i.package + "/BUNDLE.LST").c_str()); }},
      {"a link in the package",
       [](Install& i) { ASSERT_EQ(symlink("/etc/passwd", (i.package + "/link").c_str()), 0); }},
      {"a backup store in the package",
       [](Install& i) { Put(i.package + "/.vxbackup/1/MANIFEST", "forged\n"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Install install;
    Tree before = Snapshot(install.product);
    c.change(install);
    RunResult applied = install.Run(20, 1);
    EXPECT_EQ(applied.status, 4);
    EXPECT_NE(applied.err.find("warning"), std::string::npos) << applied.err;
    EXPECT_EQ(ReadFile(install.product + "/bin/prog"), "new program\n");
    EXPECT_FALSE(Exists(install.product + "/link"));
    ASSERT_EQ(install.Run(21, 0).status, 0);
    EXPECT_EQ(Snapshot(install.product), before);
  }
}

TEST(VxSetup, ProductProblemsGiveSixteenAndChangeNothing) {
  struct Case {
    const char* name;
    void (*change)(Install&);
  };
  const Case cases[] = {
      {"no product directory",
       [](Install& i) { rename(i.product.c_str(), (i.product + ".gone").c_str()); }},
      {"a directory where the package has a file",
       [](Install& i) { MakeDirs(i.product + "/BUNDLE.LST"); }},
      {"a file where the package has a directory",
       [](Install& i) { Put(i.product + "/new", "x"); }},
      {"the product directory is a file",
       [](Install& i) {
         rename(i.product.c_str(), (i.product + ".gone").c_str());
         WriteFile(i.product, "");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Install install;
    c.change(install);
    bool directory = Exists(install.product + "/.");
    Tree before = directory ? Snapshot(install.product) : Tree();
    RunResult applied = install.Run(20, 1);
    EXPECT_EQ(applied.status, 16) << applied.err;
    EXPECT_NE(applied.err.find("vxsetup: "), std::string::npos);
    if (directory) {
      EXPECT_EQ(Snapshot(install.product), before);
    }
  }
}

TEST(VxSetup, APackageOfAnotherComponentOrLanguageIsRefusedWithThirtyTwo) {
  struct Case {
    const char* product;  // header of the product's BUNDLE.LST
    const char* package;  // header of the package's BUNDLE.LST
    int status;
    const char* said;
  } cases[] = {
      {"* VX2 1.2.3 ENU KARV041", "* VY3 1.2.3 ENU KARV042", 32,
       "the update is for component VY3, this product is component VX2"},
      {"* VX2 1.2.3 ENU KARV041", "* VX2 1.2.3 DEU KARV042", 32,
       "the update is for language DEU, this product's language is ENU"},
      // Going back, a package for every language, and a first install are
      // the product's own.
      {"* VX2 1.2.4 ENU KARV043", "* VX2 1.2.3 ENU KARV042", 0, "applied"},
      {"* VX2 1.2.3 ENU KARV041", "* VX2 1.2.3 * KARV042", 0, "applied"},
      {nullptr, "* VY3 1.2.3 DEU KARV042", 0, "applied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.package);
    Install install;
    if (c.product != nullptr) Put(install.product + "/BUNDLE.LST", std::string(c.product) + "\n");
    Put(install.package + "/BUNDLE.LST", std::string(c.package) + "\nbin/prog\n");
    Tree before = Snapshot(install.product);
    RunResult applied = install.Run(20, 1);
    EXPECT_EQ(applied.status, c.status) << applied.err;
    EXPECT_NE(applied.err.find(c.said), std::string::npos) << applied.err;
    if (c.status != 0) {
      EXPECT_NE(applied.err.find(install.package), std::string::npos) << applied.err;
      EXPECT_EQ(Snapshot(install.product), before);
    }
  }
}

// What vxsetup leaves outside the product: a directory that the links of
// a test point into, with a file of each name the package brings.
struct Outside {
  TempDir dir;
  Outside() {
    Put(dir / "sub/added.dll", "outside dll\n");
    Put(dir / "prog", "outside program\n");
    Put(dir / "conf", "outside conf\n");
    Put(dir / "1/MANIFEST", "VXSETUP BACKUP 1\nA outside-only\n");
    Put(dir / "1/files/bin/prog", "outside saved\n");
    Put(dir / "outside-only", "must stay\n");
  }
  std::string operator/(const std::string& name) const { return dir / name; }
};

void Link(const std::string& target, const std::string& link) {
  std::error_code ignored;
  std::filesystem::remove_all(link, ignored);
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0) << link;
}

TEST(VxSetup, NoLinkInTheProductOrItsBackupsIsFollowed) {
  struct Case {
    const char* name;
    int type;            // the request that meets the link
    bool appliedFirst;   // an apply with a backup before the link is made
    const char* link;    // below the product
    const char* target;  // below the outside directory
  };
  const Case cases[] = {
      {"apply: a directory of the product links outside", 20, false, "new", ""},
      {"apply: a directory on the way links outside", 20, false, "data", ""},
      {"apply: a file of the product links outside", 20, false, "bin/prog", "prog"},
      {"apply: the backup store links outside", 20, false, ".vxbackup", ""},
      {"restore: an added directory now links outside", 21, true, "new", ""},
      {"restore: a replaced file's directory now links outside", 21, true, "data", ""},
      {"restore: a saved copy links outside", 21, true, ".vxbackup/1/files/bin/prog", "prog"},
      {"restore: the backup links outside", 21, true, ".vxbackup/1", "1"},
      {"restore: the backup store links outside", 21, true, ".vxbackup", ""},
      {"delete: the backup store links outside", 22, true, ".vxbackup", ""},
      {"delete: the backup links outside", 22, true, ".vxbackup/1", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Install install;
    Outside outside;
    if (c.appliedFirst) {
      ASSERT_EQ(install.Run(20, 1).status, 0);
    }
    Link(outside / c.target, install.product + "/" + c.link);
    Tree outsideBefore = Snapshot(outside.dir.path());
    Tree productBefore = Snapshot(install.product);

    RunResult run = install.Run(c.type, 1);
    EXPECT_EQ(run.status, 24) << run.err;
    EXPECT_NE(run.err.find("symbolic link"), std::string::npos) << run.err;
    EXPECT_EQ(Snapshot(outside.dir.path()), outsideBefore);
    if (c.type == 20) {
      EXPECT_EQ(Snapshot(install.product), productBefore);
    }
  }
}

// The ProductDirectory setting may itself name a link: the rule holds
// below the directory it names.
TEST(VxSetup, AProductDirectoryReachedThroughALinkIsUpdated) {
  Install install;
  std::string named = install.root / "product-link";
  Link(install.product, named);
  Tree before = Snapshot(install.product);
  RunOptions options;
  options.cwd = install.work;
  options.setEnv["ProductDirectory"] = named;
  WriteFile(install.work + "/VXFIX.RSP",
            "VXUPDATETYPE = 20\nBACKUP = 1\nVXSOURCE = " + install.package + "\n");
  RunResult applied = testing_support::Run(BuildPath("bin/vxsetup"), {"/R", "VXFIX.RSP"}, options);
  ASSERT_EQ(applied.status, 0) << applied.err;
  EXPECT_EQ(ReadFile(install.product + "/bin/prog"), "new program\n");
  WriteFile(install.work + "/VXFIX.RSP", "VXUPDATETYPE = 21\n");
  RunResult restored = testing_support::Run(BuildPath("bin/vxsetup"), {"/R", "VXFIX.RSP"}, options);
  ASSERT_EQ(restored.status, 0) << restored.err;
  EXPECT_EQ(Snapshot(install.product), before);
}

// A run of the test build that stops itself at a durable step and waits
// there until it is let go; killed if the test ends first.
struct StoppedRun {
  pid_t pid = -1;

  StoppedRun(const Install& install, int step) {
    std::vector<std::string> texts = {BuildPath("tests/vxsetup_killable"), "/R", "VXFIX.RSP"};
    std::vector<std::string> env = {"ProductDirectory=" + install.product,
                                    "VXSETUP_STOP_AT=" + std::to_string(step)};
    for (char** e = environ; *e; ++e) env.push_back(*e);
    std::vector<char*> argv, envp;
    for (std::string& t : texts) argv.push_back(t.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, install.work.c_str());
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (pid > 0 && (waitpid(pid, &status, WUNTRACED) != pid || !WIFSTOPPED(status))) pid = -1;
  }
  ~StoppedRun() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  // Lets it go on; its exit status.
  int Finish() {
    kill(pid, SIGCONT);
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
};

TEST(VxSetup, ASecondRunOnTheSameProductIsRefusedWhileTheFirstGoesOn) {
  struct Case {
    const char* name;
    int first;  // the request under way
    bool appliedFirst;
  };
  const Case cases[] = {
      {"during an apply", 20, false},
      {"during a restore", 21, true},
      {"during a delete", 22, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Install install;
    if (c.appliedFirst) {
      ASSERT_EQ(install.Run(20, 1).status, 0);
    }
    WriteFile(install.work + "/VXFIX.RSP", "VXUPDATETYPE = " + std::to_string(c.first) +
                                               "\nBACKUP = 1\nVXSOURCE = " + install.package +
                                               "\n");
    StoppedRun first(install, 1);
    ASSERT_GT(first.pid, 0);
    Tree during = Snapshot(install.product);
    for (int second : {20, 21, 22}) {
      SCOPED_TRACE(second);
      std::string causeFile = install.root / "cause";
      WriteFile(causeFile, "");
      RunResult refused = install.Run(second, 1, {}, {{"VXKIT_CAUSE_FILE", causeFile}});
      std::string cause =
          "the product directory " + install.product + " is in use by another vxsetup";
      EXPECT_EQ(refused.status, 20) << refused.err;
      // The refusal goes on to name the first run.
      std::string holder = " is held by vxsetup_killable (pid " + std::to_string(first.pid) + ", ";
      EXPECT_EQ(refused.err.rfind("vxsetup: " + cause + ": ", 0), 0u) << refused.err;
      EXPECT_NE(refused.err.find(holder), std::string::npos) << refused.err;
      std::string line = ReadFile(causeFile);
      EXPECT_EQ(line.rfind(cause + ": ", 0), 0u) << line;
      EXPECT_NE(line.find(holder), std::string::npos) << line;
    }
    EXPECT_EQ(Snapshot(install.product), during);
    EXPECT_EQ(first.Finish(), 0);
    // Once the first has ended, the product is free again.
    EXPECT_NE(install.Run(22, 0).status, 20);
  }
}

// A package file that turns into a link while the apply runs is not read
// through it; that is a failure of the package, not a link in the product.
TEST(VxSetup, APackageFileThatBecomesALinkMidwayIsNotFollowed) {
  Install install;
  Outside outside;
  WriteFile(install.work + "/VXFIX.RSP",
            "VXUPDATETYPE = 20\nBACKUP = 1\nVXSOURCE = " + install.package + "\n");
  StoppedRun run(install, 2);
  ASSERT_GT(run.pid, 0);
  Link(outside / "sub/added.dll", install.package + "/new/sub/added.dll");
  EXPECT_EQ(run.Finish(), 16);
  EXPECT_FALSE(Exists(install.product + "/new"));
  EXPECT_EQ(ReadFile(install.product + "/bin/prog"), "old program\n");
}

TEST(VxSetup, EveryFailureOrWarningLeavesItsCauseAsOneLine) {
  struct Case {
    const char* name;
    int result;
    void (*prepare)(Install&);  // writes VXFIX.RSP and changes what it must
    const char* cause;          // what the line holds (a part of it)
  };
  const Case cases[] = {
      {"warning", 4,
       [](Install& i) {
         unlink((i.package + "/BUNDLE.LST").c_str());
         WriteFile(i.work + "/VXFIX.RSP", "VXUPDATETYPE = 20\nVXSOURCE = " + i.package + "\n");
       },
       "has no BUNDLE.LST"},
      {"bad response file", 8,
       [](Install& i) { WriteFile(i.work + "/VXFIX.RSP", "VXUPDATETYPE = 23\n"); },
       "VXUPDATETYPE must be 20"},
      {"no backup", 12, [](Install& i) { WriteFile(i.work + "/VXFIX.RSP", "VXUPDATETYPE = 21\n"); },
       "there is no backup to restore in "},
      {"no product directory", 16,
       [](Install& i) {
         rename(i.product.c_str(), (i.product + ".gone").c_str());
         WriteFile(i.work + "/VXFIX.RSP", "VXUPDATETYPE = 22\n");
       },
       "the product directory "},
      {"a link in the product", 24,
       [](Install& i) {
         Link("/tmp", i.product + "/new");
         WriteFile(i.work + "/VXFIX.RSP", "VXUPDATETYPE = 20\nVXSOURCE = " + i.package + "\n");
       },
       "symbolic link"},
      {"a newline in a path", 8,
       [](Install& i) {
         WriteFile(i.work + "/VXFIX.RSP",
                   "VXUPDATETYPE = 20\nVXSOURCE = " + i.package + "/no\rthing\n");
       },
       "does not exist"},
  };
  for (const Case& c : cases) {
    for (bool quiet : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (quiet ? " /Q" : ""));
      Install install;
      c.prepare(install);
      std::string causeFile = install.root / "cause";
      WriteFile(causeFile, "");
      RunResult run = install.RunRaw(
          {"/R", "VXFIX.RSP"}, quiet ? std::vector<std::string>{"/Q"} : std::vector<std::string>{},
          {{"VXKIT_CAUSE_FILE", causeFile}});
      EXPECT_EQ(run.status, c.result) << run.err;
      std::string line = ReadFile(causeFile);
      ASSERT_FALSE(line.empty());
      EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
      EXPECT_NE(line.find(c.cause), std::string::npos) << line;
      EXPECT_EQ(line.find_first_of("\r\t"), std::string::npos) << line;
      EXPECT_NE(line[line.size() - 2], '.') << line;
      if (quiet) {
        EXPECT_EQ(run.err, "");
      } else {
        EXPECT_NE(run.err.find(c.cause), std::string::npos) << run.err;
      }
    }
  }

  // A run that succeeds leaves the file empty; without the variable nothing
  // is written anywhere but standard error.
  Install install;
  std::string causeFile = install.root / "cause";
  WriteFile(causeFile, "");
  EXPECT_EQ(install.Run(20, 1, {}, {{"VXKIT_CAUSE_FILE", causeFile}}).status, 0);
  EXPECT_EQ(ReadFile(causeFile), "");
}

// An immutable product directory (root is refused too) says so, whether
// the backup store or the journal is the first thing that cannot be made;
// nothing changes.
TEST(VxSetup, AnImmutableProductSaysItIsImmutable) {
  if (geteuid() != 0) GTEST_SKIP() << "chattr +i needs root";
  for (int backup : {1, 0}) {
    SCOPED_TRACE(backup);
    Install install;
    Tree before = Snapshot(install.product);
    if (std::system(("chattr +i " + install.product).c_str()) != 0) GTEST_SKIP() << "no chattr";
    std::string causeFile = install.root / "cause";
    WriteFile(causeFile, "");
    RunResult run = install.Run(20, backup, {}, {{"VXKIT_CAUSE_FILE", causeFile}});
    std::system(("chattr -i " + install.product).c_str());
    EXPECT_EQ(run.status, 16) << run.err;
    std::string cause = ReadFile(causeFile);
    EXPECT_NE(cause.find(backup ? "cannot create the backup store" : "cannot write the journal"),
              std::string::npos)
        << cause;
    EXPECT_NE(cause.find("Operation not permitted (an immutable"), std::string::npos) << cause;
    EXPECT_NE(cause.find("chattr -i"), std::string::npos) << cause;
    EXPECT_EQ(cause.find("No such file"), std::string::npos) << cause;
    EXPECT_EQ(Snapshot(install.product), before);
  }
}

// A product on a small file system of this test's own (a tmpfs in a
// mount namespace that ends with the test), with a large file that the
// package replaces.
struct SmallDisk {
  bool ready = false;
  Install install;
  std::string mount = install.root / "disk";
  std::string big = std::string(700 * 1024, 'o');

  // replaceBig: the package brings a new big.dat of the same size.
  explicit SmallDisk(bool replaceBig) {
    if (geteuid() != 0 || unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return;
    MakeDirs(mount);
    if (::mount("tmpfs", mount.c_str(), "tmpfs", 0, "size=1600k") != 0) return;
    std::filesystem::copy(install.product, mount + "/product",
                          std::filesystem::copy_options::recursive);
    std::filesystem::remove_all(install.product);
    install.product = mount + "/product";
    Put(install.product + "/big.dat", big);
    if (replaceBig) Put(install.package + "/big.dat", std::string(big.size(), 'n'));
    ready = true;
  }
  ~SmallDisk() {
    if (ready) umount2(mount.c_str(), MNT_DETACH);
  }
};

// An apply that runs out of space is undone on the same full disk: the
// file whose replacement failed is still the old one and needs no copy.
TEST(VxSetup, AnApplyOutOfSpaceIsUndoneAndSaysWhatToDo) {
  SmallDisk disk(true);
  if (!disk.ready) GTEST_SKIP() << "needs root and a tmpfs of its own";
  Tree before = Snapshot(disk.install.product);
  RunResult run = disk.install.Run(20, 1);
  EXPECT_EQ(run.status, 16) << run.err;
  EXPECT_NE(run.err.find("No space left on device (free space"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("the product was put back as it was"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("failed too"), std::string::npos) << run.err;
  EXPECT_EQ(Snapshot(disk.install.product), before);
}

// An undo that cannot finish for want of space keeps its backup and the
// journal: once space is freed, a restore puts the product back.
TEST(VxSetup, AnUndoOutOfSpaceKeepsABackupThatRestoresOnceSpaceIsFreed) {
  SmallDisk disk(false);
  if (!disk.ready) GTEST_SKIP() << "needs root and a tmpfs of its own";
  Install& install = disk.install;
  Tree before = Snapshot(install.product);
  std::string rsp = "VXUPDATETYPE = 20\nBACKUP = 1\nVXSOURCE = " + install.package + "\n";
  std::string filler = disk.mount + "/filler";
  bool filled = false;
  // The first step at which bin/prog is new: there the disk is filled, and
  // the apply goes on into a failure whose undo cannot write either.
  for (int step = 1; step < 60 && !filled; ++step) {
    WriteFile(install.work + "/VXFIX.RSP", rsp);
    StoppedRun run(install, step);
    ASSERT_GT(run.pid, 0);
    if (ReadFile(install.product + "/bin/prog") == "old program\n") continue;
    int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string block(4096, 'f');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    close(fd);
    filled = true;
    EXPECT_EQ(run.Finish(), 16);
  }
  ASSERT_TRUE(filled);
  EXPECT_TRUE(Exists(install.product + "/.vxjournal"));
  EXPECT_TRUE(Exists(install.product + "/.vxbackup/1/MANIFEST"));
  RunResult full = install.Run(21, 0);
  EXPECT_EQ(full.status, 16) << full.err;
  EXPECT_NE(full.err.find("is half-applied"), std::string::npos) << full.err;
  EXPECT_NE(full.err.find("No space left on device (free space"), std::string::npos) << full.err;
  unlink(filler.c_str());
  RunResult restored = install.Run(21, 0);
  EXPECT_EQ(restored.status, 0) << restored.err;
  EXPECT_EQ(Snapshot(install.product), before);
}

// Power lost at any durable step of an apply (with a backup or without)
// or of a restore, with what was not synced dropped: the product is put
// back by a restore, or finished by applying again.
TEST(VxSetup, APowerLossAtAnyStepLeavesAProductThatRestores) {
  struct Case {
    const char* name;
    int type, backup;
    bool appliedFirst;
  };
  const Case cases[] = {
      {"apply with a backup", 20, 1, false},
      {"apply without a backup", 20, 0, false},
      {"restore", 21, 0, true},
  };
  for (const Case& c : cases) {
    int losses = 0;
    for (int step = 1; step < 200; ++step) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(step));
      Install install;
      Tree before = Snapshot(install.product);
      if (c.appliedFirst) {
        ASSERT_EQ(install.Run(20, 1).status, 0);
      }
      RunResult cut =
          install.Run(c.type, c.backup, {}, {{"VXSETUP_POWERLOSS_AT", std::to_string(step)}});
      if (cut.status == 0) break;
      ASSERT_EQ(cut.status, 128 + 9) << cut.err;
      ++losses;
      if (c.backup == 0 && c.type == 20) {
        RunResult again = install.Run(20, 0);
        ASSERT_EQ(again.status, 0) << again.err;
        EXPECT_TRUE(WhollyApplied(install));
        EXPECT_FALSE(Exists(install.product + "/.vxjournal"));
      } else {
        RunResult restored = install.Run(21, 0);
        ASSERT_TRUE(restored.status == 0 || restored.status == 12) << restored.err;
        EXPECT_EQ(Snapshot(install.product), before);
      }
    }
    EXPECT_GE(losses, 4) << c.name;
  }
}

}  // namespace
