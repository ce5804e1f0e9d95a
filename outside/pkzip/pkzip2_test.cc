// pkzip2, run as the real binary; archives are checked with libzip.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

#include "testing/testsupport.h"
#include "testing/ziptesting.h"

using namespace testing_support;
using ziptesting::Entry;
using ziptesting::MakeZip;
using ziptesting::ModeOf;
using ziptesting::ReadTree;
using ziptesting::ReadZip;

namespace {

RunOptions In(const std::string& cwd) {
  RunOptions options;
  options.cwd = cwd;
  return options;
}

using Tree = std::map<std::string, std::string>;

std::string Zip() { return BuildPath("bin/pkzip2"); }
std::string Unzip() { return BuildPath("bin/pkunzip2"); }

void WriteTree(const std::string& dir, const Tree& files) {
  for (const auto& [name, content] : files) {
    std::string path = dir + "/" + name;
    MakeDirs(std::filesystem::path(path).parent_path().string());
    WriteFile(path, content);
  }
}

Tree Entries(const std::string& zip) {
  Tree entries;
  std::string error;
  EXPECT_TRUE(ReadZip(zip, entries, &error)) << error;
  return entries;
}

}  // namespace

TEST(Pkzip2, MovesATreeIntoANewZipThatUnpacksToTheSameTree) {
  TempDir tmp;
  const Tree vxlib = {{"vxlib/a.dll", "a dll"},
                      {"vxlib/.profile", "hidden"},
                      {"vxlib/sub/deep/b.txt", std::string(300000, 'b')}};
  WriteTree(tmp / "x", vxlib);
  WriteTree(tmp / "x", {{"os2/c.sys", "c"}, {"other.txt", "o"}});
  chmod((tmp / "x/vxlib/a.dll").c_str(), 0755);

  RunResult r = testing_support::Run(Zip(), {"-mPr", tmp / "new.zip", "vxlib/*.*"}, In(tmp / "x"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Entries(tmp / "new.zip"), vxlib);
  // The added files are gone, with the directories that held only them.
  EXPECT_EQ(ListDir(tmp / "x"), (std::vector<std::string>{"os2", "other.txt"}));
  EXPECT_EQ(ReadTree(tmp / "x"), (Tree{{"os2/c.sys", "c"}, {"other.txt", "o"}}));

  MakeDirs(tmp / "back");
  r = testing_support::Run(Unzip(), {"-o", "-d", tmp / "new.zip"}, In(tmp / "back"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadTree(tmp / "back"), vxlib);
  EXPECT_EQ(ModeOf(tmp / "back/vxlib/a.dll"), 0755);
  EXPECT_EQ(ModeOf(tmp / "back/vxlib/sub/deep/b.txt"), 0644);
}

TEST(Pkzip2, AddsToAnArchiveOfNoEntries) {
  TempDir tmp;
  WriteFile(tmp / "cs.zip", std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  WriteTree(tmp / "x", {{"vxlib/a.dll", "a"}});
  RunResult r = testing_support::Run(Zip(), {"-mPr", tmp / "cs.zip", "vxlib/*.*"}, In(tmp / "x"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Entries(tmp / "cs.zip"), (Tree{{"vxlib/a.dll", "a"}}));
}

TEST(Pkzip2, ReplacesEntriesOfTheSameNameWithoutRegardToCase) {
  TempDir tmp;
  ASSERT_TRUE(MakeZip(tmp / "cs.zip", {{"VXLIB/A.DLL", "old a"},
                                       {"vxlib/b.dll", "old b"},
                                       {"VXLIB/C.DLL", "old C"},
                                       {"vxlib/c.dll", "old c"},
                                       {"os2/keep.sys", "kept"},
                                       {"B01.TXT", "kept too"}}));
  WriteTree(tmp / "x", {{"vxlib/a.dll", "new a"},
                        {"vxlib/b.dll", "new b"},
                        {"vxlib/c.dll", "new c"},
                        {"vxlib/d.dll", "new d"}});

  RunResult r = testing_support::Run(Zip(), {"-mPr", tmp / "cs.zip", "vxlib/*.*"}, In(tmp / "x"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Entries(tmp / "cs.zip"), (Tree{{"vxlib/a.dll", "new a"},
                                           {"vxlib/b.dll", "new b"},
                                           {"vxlib/c.dll", "new c"},
                                           {"vxlib/d.dll", "new d"},
                                           {"os2/keep.sys", "kept"},
                                           {"B01.TXT", "kept too"}}));
  EXPECT_EQ(ListDir(tmp / "x"), std::vector<std::string>{});
}

TEST(Pkzip2, MovesOnlyMatchingFilesAndRemovesOnlyDirectoriesItEmptied) {
  TempDir tmp;
  WriteTree(tmp / "x", {{"vxlib/a.DLL", "a"},
                        {"vxlib/readme.txt", "r"},
                        {"vxlib/sub/b.dll", "b"},
                        {"vxlibrary/c.dll", "not below vxlib"}});
  MakeDirs(tmp / "x/vxlib/empty");

  RunResult r = testing_support::Run(Zip(), {"-mPr", tmp / "cs.zip", "vxlib/*.dll"}, In(tmp / "x"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Entries(tmp / "cs.zip"), (Tree{{"vxlib/a.DLL", "a"}, {"vxlib/sub/b.dll", "b"}}));
  EXPECT_EQ(ReadTree(tmp / "x"),
            (Tree{{"vxlib/readme.txt", "r"}, {"vxlibrary/c.dll", "not below vxlib"}}));
  EXPECT_EQ(ListDir(tmp / "x/vxlib"), (std::vector<std::string>{"empty", "readme.txt"}));
}

// DIR matches without regard to case; every spelling of it is moved.
TEST(Pkzip2, FindsTheDirectoryWithoutRegardToCase) {
  struct Case {
    const char* what;
    Tree files;
    Tree zip;
  } cases[] = {
      {"another spelling",
       {{"VXLIB/A.DLL", "new a"}, {"VXLIB/NLS/M.MSG", "m"}},
       {{"VXLIB/A.DLL", "new a"}, {"VXLIB/NLS/M.MSG", "m"}, {"B01.TXT", "kept"}}},
      {"three spellings",
       {{"vxlib/a.txt", "a"}, {"VXLIB/b.txt", "b"}, {"VxLib/sub/c.txt", "c"}},
       {{"vxlib/a.dll", "old a"},
        {"vxlib/a.txt", "a"},
        {"VXLIB/b.txt", "b"},
        {"VxLib/sub/c.txt", "c"},
        {"B01.TXT", "kept"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    ASSERT_TRUE(MakeZip(tmp / "cs.zip", {{"vxlib/a.dll", "old a"}, {"B01.TXT", "kept"}}));
    WriteTree(tmp / "x", c.files);
    RunResult r = testing_support::Run(Zip(), {"-mPr", tmp / "cs.zip", "vxlib/*.*"}, In(tmp / "x"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Entries(tmp / "cs.zip"), c.zip);
    EXPECT_EQ(ListDir(tmp / "x"), std::vector<std::string>{});
  }
}

TEST(Pkzip2, NothingToAddLeavesTheZipUntouched) {
  struct Case {
    const char* what;
    bool makeDir;
    const char* pattern;
  } cases[] = {
      {"no such directory", false, "vxlib/*.*"},
      {"empty directory", true, "vxlib/*.*"},
      {"nothing matches", true, "vxlib/*.exe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    MakeDirs(tmp / "x");
    if (c.makeDir) MakeDirs(tmp / "x/vxlib/sub");
    if (std::string(c.pattern) == "vxlib/*.exe") WriteFile(tmp / "x/vxlib/sub/a.dll", "a");
    ASSERT_TRUE(MakeZip(tmp / "cs.zip", {{"vxlib/old.dll", "old"}}));
    std::string before = ReadFile(tmp / "cs.zip");
    struct stat st;
    stat((tmp / "cs.zip").c_str(), &st);

    RunResult r = testing_support::Run(Zip(), {"-mPr", tmp / "cs.zip", c.pattern}, In(tmp / "x"));
    EXPECT_EQ(r.status, 0) << r.err;
    struct stat after;
    stat((tmp / "cs.zip").c_str(), &after);
    EXPECT_EQ(ReadFile(tmp / "cs.zip"), before);
    EXPECT_EQ(after.st_ino, st.st_ino);  // not even rewritten
    // Without an archive, none is created.
    r = testing_support::Run(Zip(), {"-mPr", tmp / "none.zip", c.pattern}, In(tmp / "x"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(Exists(tmp / "none.zip"));
    EXPECT_EQ(Exists(tmp / "x/vxlib/sub"), c.makeDir);
  }
}

TEST(Pkzip2, CorruptZipIsLeftAsItIsAndNoFileIsDeleted) {
  TempDir tmp;
  ASSERT_TRUE(MakeZip(tmp / "good.zip", {{"vxlib/old.dll", std::string(5000, 'o')}}));
  std::string good = ReadFile(tmp / "good.zip");
  for (const std::string& bytes :
       {std::string("garbage, not a zip"), good.substr(0, good.size() - 10)}) {
    TempDir work;
    WriteTree(work / "x", {{"vxlib/a.dll", "a"}});
    WriteFile(work / "cs.zip", bytes);
    RunResult r =
        testing_support::Run(Zip(), {"-mPr", work / "cs.zip", "vxlib/*.*"}, In(work / "x"));
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err, "");
    EXPECT_EQ(ReadFile(work / "cs.zip"), bytes);
    EXPECT_EQ(ListDir(work.path()), (std::vector<std::string>{"cs.zip", "x"}));
    EXPECT_EQ(ReadTree(work / "x"), (Tree{{"vxlib/a.dll", "a"}}));
  }
}

// A FIFO in place of the zip is refused at once, not waited on, and no file
// is deleted.
TEST(Pkzip2, AFifoInPlaceOfTheZipIsRefused) {
  TempDir tmp;
  WriteTree(tmp / "x", {{"vxlib/a.dll", "a"}});
  ASSERT_EQ(mkfifo((tmp / "cs.zip").c_str(), 0644), 0);
  RunResult r = testing_support::Run(Zip(), {"-mPr", tmp / "cs.zip", "vxlib/*.*"}, In(tmp / "x"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << r.err;
  EXPECT_EQ(ListDir(tmp.path()), (std::vector<std::string>{"cs.zip", "x"}));
  EXPECT_EQ(ReadTree(tmp / "x"), (Tree{{"vxlib/a.dll", "a"}}));
}

TEST(Pkzip2, KeepsFilesItDidNotStore) {
  TempDir tmp;
  // Two files that are one name without regard to case: the first in byte
  // order is stored, the other is kept and the run reports the failure.
  WriteTree(tmp / "x", {{"vxlib/A.DLL", "upper"}, {"vxlib/a.dll", "lower"}});
  RunResult r = testing_support::Run(Zip(), {"-mPr", tmp / "cs.zip", "vxlib/*.*"}, In(tmp / "x"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("vxlib/a.dll"), std::string::npos);
  EXPECT_EQ(Entries(tmp / "cs.zip"), (Tree{{"vxlib/A.DLL", "upper"}}));
  EXPECT_EQ(ReadTree(tmp / "x"), (Tree{{"vxlib/a.dll", "lower"}}));

  // The archive itself, when it lies in the tree, is neither stored nor deleted.
  TempDir self;
  WriteTree(self.path(), {{"vxlib/b.dll", "b"}});
  ASSERT_TRUE(MakeZip(self / "vxlib/self.zip", {{"x", "x"}}));
  r = testing_support::Run(Zip(), {"-mPr", "vxlib/self.zip", "vxlib/*.*"}, In(self.path()));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Entries(self / "vxlib/self.zip"), (Tree{{"x", "x"}, {"vxlib/b.dll", "b"}}));
  EXPECT_EQ(ListDir(self / "vxlib"), std::vector<std::string>{"self.zip"});
}

TEST(Pkzip2, OtherCommandLinesGetTheUsage) {
  TempDir tmp;
  WriteTree(tmp.path(), {{"vxlib/a.dll", "a"}});
  const std::vector<std::vector<std::string>> lines = {
      {},
      {"-mPr", "cs.zip"},
      {"-m", "cs.zip", "vxlib/*.*"},
      {"cs.zip", "vxlib/*.*"},
      {"-mPr", "cs.zip", "vxlib/*.*", "extra"},
      {"-mPr", "cs.zip", "*.*"},           // no directory
      {"-mPr", "cs.zip", "vxlib/"},        // no name pattern
      {"-mPr", "cs.zip", "/vxlib/*.*"},    // absolute
      {"-mPr", "cs.zip", "../vxlib/*.*"},  // climbing
      {"-mPr", "", "vxlib/*.*"},
  };
  for (const auto& args : lines) {
    RunResult r = testing_support::Run(Zip(), args, In(tmp.path()));
    EXPECT_EQ(r.status, 2) << (args.size() > 2 ? args[2] : "");
    EXPECT_NE(r.err.find("usage"), std::string::npos);
  }
  EXPECT_EQ(ReadTree(tmp.path()), (Tree{{"vxlib/a.dll", "a"}}));
}

// A SIGKILL at any moment leaves the zip valid and holding either the old or
// the new set of entries; while it holds the old one, no file is deleted.
TEST(Pkzip2, KilledAtAnyMomentLeavesTheOldOrTheNewZip) {
  TempDir tmp;
  // Mildly compressible data, so that deflating it takes a while.
  Tree newSet;
  unsigned seed = 12345;
  for (int i = 0; i < 6; ++i) {
    std::string data(6 << 20, ' ');
    for (char& c : data) {
      seed = seed * 1103515245u + 12345u;
      c = static_cast<char>('a' + ((seed >> 16) % 20));
    }
    newSet["data/f" + std::to_string(i) + ".bin"] = data;
  }
  Tree oldSet = {{"keep.txt", "kept"}};
  std::vector<Entry> oldEntries = {{"keep.txt", "kept", 0, true}};
  for (const auto& [name, data] : newSet) {
    oldSet[name] = "old " + name;
    oldEntries.push_back({name, "old " + name, 0, true});
  }
  Tree newZip = newSet;
  newZip["keep.txt"] = "kept";
  WriteTree(tmp / "master", newSet);

  auto prepare = [&] {
    std::filesystem::remove_all(tmp / "x");
    std::filesystem::copy(tmp / "master", tmp / "x", std::filesystem::copy_options::recursive);
    ASSERT_TRUE(MakeZip(tmp / "big.zip", oldEntries));
  };
  auto start = [&]() -> pid_t {
    pid_t pid = fork();
    if (pid == 0) {
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      if (chdir((tmp / "x").c_str()) != 0) _exit(126);
      std::string program = Zip(), zip = tmp / "big.zip";
      execl(program.c_str(), program.c_str(), "-mPr", zip.c_str(), "data/*.*", (char*)nullptr);
      _exit(127);
    }
    return pid;
  };

  prepare();
  auto begin = std::chrono::steady_clock::now();
  int status = 0;
  waitpid(start(), &status, 0);
  auto whole = std::chrono::steady_clock::now() - begin;
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(Entries(tmp / "big.zip"), newZip);

  int sawOld = 0;
  const int moments = 8;
  for (int k = 0; k < moments; ++k) {
    SCOPED_TRACE("kill at " + std::to_string(k) + "/" + std::to_string(moments));
    prepare();
    pid_t pid = start();
    std::this_thread::sleep_for(whole * k / moments);
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    Tree entries = Entries(tmp / "big.zip");
    if (entries == oldSet) {
      ++sawOld;
      EXPECT_EQ(ReadTree(tmp / "x"), newSet) << "a file was deleted before the zip was written";
    } else {
      EXPECT_TRUE(entries == newZip) << "the zip holds neither the old nor the new set";
    }
  }
  // The first moments fall well inside the write, whatever the machine.
  EXPECT_GE(sawOld, 2) << "the kills came too late to interrupt a write";
}

// Archives pkzip2 writes are read back whole by libzip, Info-ZIP, Python and
// pkunzip2: small, empty and large files (streamed past the size that is
// deflated in memory), kept entries, and more entries than the plain end
// record can count (zip64).
TEST(Pkzip2, ArchivesItWritesReadBackInEveryReader) {
  std::string large(5 << 20, ' ');
  unsigned seed = 7;
  for (char& c : large) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>('a' + ((seed >> 16) % 26));
  }
  std::string noise(5 << 20, ' ');
  for (char& c : noise) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 16);
  Tree many;
  for (int i = 0; i < 70000; ++i)
    many["data/d" + std::to_string(i % 50) + "/" + std::to_string(i)] = "";
  struct Case {
    const char* what;
    Tree files;
    std::vector<Entry> old;  // the archive before, when not empty
  } cases[] = {
      {"small and empty files",
       {{"data/a.txt", "a"}, {"data/empty", ""}, {"data/sub/b.txt", std::string(40000, 'b')}},
       {}},
      {"large files",
       {{"data/large.bin", large}, {"data/larger.txt", std::string(9 << 20, 'x')}},
       {}},
      {"a large file that does not compress", {{"data/noise.bin", noise}}, {}},
      {"kept entries",
       {{"data/new.txt", "new"}},
       {{"keep/deflated.txt", std::string(10000, 'k')},
        {"keep/stored.txt", "stored", 0, true},
        {"DATA/NEW.TXT", "replaced"}}},
      {"zip64 entry count", many, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    WriteTree(tmp / "x", c.files);
    Tree expected = c.files;
    if (!c.old.empty()) {
      ASSERT_TRUE(MakeZip(tmp / "cs.zip", c.old));
      for (const Entry& e : c.old)
        if (e.name.rfind("keep/", 0) == 0) expected[e.name] = e.content;
    }
    RunResult r = testing_support::Run(Zip(), {"-mPr", tmp / "cs.zip", "data/*.*"}, In(tmp / "x"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Entries(tmp / "cs.zip"), expected);
    EXPECT_EQ(ziptesting::OtherReadersComplaints(tmp / "cs.zip"), "");
    MakeDirs(tmp / "back");
    r = testing_support::Run(Unzip(), {"-o", "-d", tmp / "cs.zip"}, In(tmp / "back"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadTree(tmp / "back"), expected);
  }
}

// What a trial shows will not compress is stored, whether the file is
// deflated whole or in pieces; everything else is deflated.
TEST(Pkzip2, WhatDoesNotCompressIsStoredWholeOrInPieces) {
  unsigned seed = 11;
  auto noise = [&seed](size_t size) {
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 16);
    return bytes;
  };
  std::string text;
  for (int i = 0; text.size() < (5u << 20); ++i) text += "word " + std::to_string(i) + " ";
  const struct {
    const char* name;
    std::string content;
    int method;
  } files[] = {
      {"data/small-noise.bin", noise(200000), 0},
      {"data/large-noise.bin", noise(5 << 20), 0},
      {"data/small-text.txt", text.substr(0, 200000), 8},
      {"data/large-text.txt", text, 8},
  };
  TempDir tmp;
  Tree tree;
  for (const auto& file : files) tree[file.name] = file.content;
  WriteTree(tmp / "x", tree);
  RunResult r = testing_support::Run(Zip(), {"-mPr", tmp / "cs.zip", "data/*.*"}, In(tmp / "x"));
  ASSERT_EQ(r.status, 0) << r.err;
  std::map<std::string, int> methods = ziptesting::CompressionMethods(tmp / "cs.zip");
  for (const auto& file : files) EXPECT_EQ(methods[file.name], file.method) << file.name;
  EXPECT_EQ(Entries(tmp / "cs.zip"), tree);
}

namespace {

// The peak resident size in KB of pkzip2 run with args in cwd, as
// /usr/bin/time measures it (a child of this large process would count
// this process's pages it started with); -1 when it failed.
long PeakKilobytes(const std::vector<std::string>& args, const std::string& cwd) {
  std::vector<std::string> timed = {"-f", "peak %M", Zip()};
  timed.insert(timed.end(), args.begin(), args.end());
  RunResult r = testing_support::Run("/usr/bin/time", timed, In(cwd));
  size_t at = r.err.rfind("peak ");
  if (r.status != 0 || at == std::string::npos) return -1;
  return std::stol(r.err.substr(at + 5));
}

}  // namespace

// pkzip2's memory follows the data in flight, not the number of files:
// replacing ten times as many entries of the same sizes in a zip of ten
// times as many entries takes about as much memory.
TEST(Pkzip2, MemoryDoesNotGrowWithTheNumberOfFiles) {
  std::map<int, long> peak;
  for (int count : {200, 2000}) {
    SCOPED_TRACE(count);
    TempDir tmp;
    Tree tree;
    unsigned seed = 3;
    for (int i = 0; i < count; ++i) {
      std::string content(16384, ' ');
      for (size_t k = 0; k < content.size(); ++k)
        content[k] = static_cast<char>(i % 2 ? (seed = seed * 1103515245u + 12345u) >> 16
                                             : 'a' + (k * k + i) % 23);
      tree["data/d" + std::to_string(i % 20) + "/f" + std::to_string(i)] = content;
    }
    WriteTree(tmp / "old", tree);
    // The zip to replace them in, made of the same files.
    ASSERT_GT(PeakKilobytes({"-mPr", tmp / "cs.zip", "data/*.*"}, tmp / "old"), 0);
    WriteTree(tmp / "new", tree);
    peak[count] = PeakKilobytes({"-mPr", tmp / "cs.zip", "data/*.*"}, tmp / "new");
    ASSERT_GT(peak[count], 0);
    EXPECT_EQ(Entries(tmp / "cs.zip"), tree);
  }
  EXPECT_LT(peak[2000], peak[200] + 8 * 1024) << peak[200] << " KB for 200 files";
}

// A file of more than 4 GiB (sparse, so it costs no disk) gets the zip64
// fields of its sizes in both headers; the other readers check it whole.
TEST(Pkzip2, AFileOverFourGibibytesGetsZip64Sizes) {
  TempDir tmp;
  MakeDirs(tmp / "x/data");
  const off_t size = (off_t{4} << 30) + (3 << 20) + 17;
  int fd = open((tmp / "x/data/huge.bin").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, size), 0);
  ASSERT_EQ(pwrite(fd, "end", 3, size - 3), 3);
  close(fd);
  WriteFile(tmp / "x/data/small.txt", "small");
  RunResult r = testing_support::Run(Zip(), {"-mPr", tmp / "cs.zip", "data/*.*"}, In(tmp / "x"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ziptesting::OtherReadersComplaints(tmp / "cs.zip"), "");
  r = testing_support::Run("/usr/bin/zipinfo", {"-l", tmp / "cs.zip"});
  EXPECT_NE(r.out.find(std::to_string(size)), std::string::npos) << r.out;
  EXPECT_EQ(ListDir(tmp / "x"), std::vector<std::string>{});
}

// Entries that stay are copied as they were stored, not recompressed.
TEST(Pkzip2, KeptEntriesKeepTheirCompression) {
  TempDir tmp;
  ASSERT_TRUE(MakeZip(tmp / "cs.zip", {{"keep/stored.txt", std::string(5000, 's'), 0, true},
                                       {"keep/deflated.txt", std::string(5000, 'd')}}));
  WriteTree(tmp / "x", {{"vxlib/a.dll", "a"}});
  RunResult r = testing_support::Run(Zip(), {"-mPr", tmp / "cs.zip", "vxlib/*.*"}, In(tmp / "x"));
  ASSERT_EQ(r.status, 0) << r.err;
  std::map<std::string, int> methods = ziptesting::CompressionMethods(tmp / "cs.zip");
  EXPECT_EQ(methods["keep/stored.txt"], 0);
  EXPECT_EQ(methods["keep/deflated.txt"], 8);
  EXPECT_EQ(Entries(tmp / "cs.zip"), (Tree{{"keep/stored.txt", std::string(5000, 's')},
                                           {"keep/deflated.txt", std::string(5000, 'd')},
                                           {"vxlib/a.dll", "a"}}));
}

// An entry it cannot copy (a compression method other than stored or
// deflated) fails the run before anything changes.
TEST(Pkzip2, AZipItCannotRewriteIsLeftAsItIs) {
  TempDir tmp;
  ASSERT_TRUE(MakeZip(tmp / "cs.zip", {{"keep/b.txt", std::string(5000, 'b'), 0, false, 12}}));
  std::string before = ReadFile(tmp / "cs.zip");
  WriteTree(tmp / "x", {{"vxlib/a.dll", "a"}});
  RunResult r = testing_support::Run(Zip(), {"-mPr", tmp / "cs.zip", "vxlib/*.*"}, In(tmp / "x"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("keep/b.txt"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(tmp / "cs.zip"), before);
  EXPECT_EQ(ListDir(tmp.path()), (std::vector<std::string>{"cs.zip", "x"}));
  EXPECT_EQ(ReadTree(tmp / "x"), (Tree{{"vxlib/a.dll", "a"}}));
}

// The refresh of one Code Server zip from a package zip whose trees come in
// two spellings: every file reaches the Code Server zip, replacing the
// entries of the same names in any case, and nothing stays behind.
TEST(Pkzip2, CaseMixedPackageTreesReachTheCodeServerZipWhole) {
  TempDir tmp;
  ASSERT_TRUE(MakeZip(tmp / "pkg.zip", {{"vxlib/a.txt", "new a"},
                                        {"VXLIB/b.txt", "new b"},
                                        {"os2/c.sys", "new c"},
                                        {"OS2/DLL/d.dll", "new d"}}));
  ASSERT_TRUE(MakeZip(tmp / "cs.zip", {{"VXLIB/B.TXT", "old b"}, {"other.txt", "kept"}}));
  MakeDirs(tmp / "x");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{Unzip(), "-o", "-d", tmp / "pkg.zip"},
        std::vector<std::string>{Zip(), "-mPr", tmp / "cs.zip", "vxlib/*.*"},
        std::vector<std::string>{Zip(), "-mPr", tmp / "cs.zip", "os2/*.*"}}) {
    RunResult r = testing_support::Run(args[0], {args.begin() + 1, args.end()}, In(tmp / "x"));
    ASSERT_EQ(r.status, 0) << args[0] << ": " << r.err;
  }
  EXPECT_EQ(Entries(tmp / "cs.zip"), (Tree{{"vxlib/a.txt", "new a"},
                                           {"vxlib/b.txt", "new b"},
                                           {"os2/c.sys", "new c"},
                                           {"os2/DLL/d.dll", "new d"},
                                           {"other.txt", "kept"}}));
  EXPECT_EQ(ListDir(tmp / "x"), std::vector<std::string>{});
}

// Power lost at any durable step of pkzip2 -m, with what was not synced
// dropped: the zip is a whole valid archive, the old one or the new, and
// when it is the old one nothing it was to take in is gone.
TEST(Pkzip2, APowerLossAtAnyStepLeavesTheOldOrTheNewZipAndLosesNothing) {
  const Tree old = {{"vxlib/a.dll", "old a"}, {"other.txt", "kept"}};
  const Tree added = {{"vxlib/a.dll", std::string(200000, 'a')},
                      {"vxlib/sub/b.txt", std::string(100000, 'b')}};
  Tree whole = old;
  for (const auto& [name, content] : added) whole[name] = content;
  int losses = 0;
  for (int step = 1; step < 100; ++step) {
    SCOPED_TRACE(step);
    TempDir tmp;
    std::vector<Entry> entries;
    for (const auto& [name, content] : old) entries.push_back({name, content});
    ASSERT_TRUE(MakeZip(tmp / "B01.ZIP", entries));
    WriteTree(tmp / "x", added);
    RunOptions options = In(tmp / "x");
    options.setEnv["PKZIP2_POWERLOSS_AT"] = std::to_string(step);
    RunResult cut = testing_support::Run(BuildPath("tests/pkzip2_powerloss"),
                                         {"-mPr", tmp / "B01.ZIP", "vxlib/*.*"}, options);
    if (cut.status == 0) break;
    ASSERT_EQ(cut.status, 128 + SIGKILL) << cut.err;
    ++losses;
    Tree now = Entries(tmp / "B01.ZIP");
    EXPECT_TRUE(now == old || now == whole) << "a zip that is neither the old nor the new";
    if (now == old) {
      EXPECT_EQ(ReadTree(tmp / "x"), added);
    }
  }
  EXPECT_GE(losses, 4);
}

// Both trees in one run make the zip, byte for byte, that one run per tree
// makes, and the same output, status, messages (each said once) and
// leftovers: on a clean refresh (a
// tree in two spellings, replaced and kept entries, a file large enough to
// go in pieces, one that does not compress), with a name taken twice in
// one tree, and with an old zip that cannot be read.
TEST(Pkzip2, BothTreesInOneRunMakeWhatOneRunPerTreeMakes) {
  std::string large;
  for (int i = 0; large.size() < (3u << 20); ++i)
    large += "line " + std::to_string(i * 7919) + "\n";
  std::string noise(200000, '\0');
  unsigned seed = 1;
  for (char& c : noise) c = static_cast<char>((seed = seed * 1103515245 + 12345) >> 16);
  const Tree tree = {{"vxlib/a.txt", "new a"},       {"VXLIB/b.txt", "new b"},
                     {"vxlib/sub/large.txt", large}, {"vxlib/noise.bin", noise},
                     {"os2/c.sys", "new c"},         {"OS2/DLL/d.dll", "new d"},
                     {"other/left.txt", "stays"}};
  const Tree old = {{"VXLIB/B.TXT", "old b"}, {"os2/c.sys", "old c"}, {"keep.txt", "kept"}};
  struct Case {
    const char* what;
    Tree extra;          // files added to the tree
    bool damagedOldZip;  // the old zip is not a zip
  };
  const Case cases[] = {
      {"clean refresh", {}, false},
      {"a name taken twice", {{"vxlib/A.TXT", "twice"}}, false},
      {"a damaged old zip", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    std::vector<Entry> entries;
    for (const auto& [name, content] : old) entries.push_back({name, content});
    ASSERT_TRUE(MakeZip(tmp / "old.zip", entries));
    std::string oldZip = c.damagedOldZip ? "PK\x03\x04 not a zip" : ReadFile(tmp / "old.zip");
    struct Outcome {
      int status = 0;
      std::string out, err, zip;
      Tree left;
    } perTree, oneRun;
    for (Outcome* outcome : {&perTree, &oneRun}) {
      std::string dir = tmp / (outcome == &perTree ? "per-tree" : "one-run");
      Tree files = tree;
      files.insert(c.extra.begin(), c.extra.end());
      WriteTree(dir + "/x", files);
      // The same times on both sides: entries carry them.
      for (const auto& [name, content] : files) {
        struct timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, (dir + "/x/" + name).c_str(), times, 0), 0);
      }
      // One old zip for both sides: its entries carry the time it was made.
      WriteFile(dir + "/cs.zip", oldZip);
      std::vector<std::vector<std::string>> runs;
      if (outcome == &perTree)
        runs = {{"-mPr", dir + "/cs.zip", "vxlib/*.*"}, {"-mPr", dir + "/cs.zip", "os2/*.*"}};
      else
        runs = {{"-mPr", dir + "/cs.zip", "vxlib/*.*", "os2/*.*"}};
      for (const auto& args : runs) {
        RunResult r = testing_support::Run(Zip(), args, In(dir + "/x"));
        outcome->status = std::max(outcome->status, r.status);
        outcome->out += r.out;
        outcome->err += r.err;
      }
      outcome->zip = ReadFile(dir + "/cs.zip");
      outcome->left = ReadTree(dir + "/x");
      std::string prefix = dir + "/";
      for (std::string* text : {&outcome->out, &outcome->err})
        for (size_t at; (at = text->find(prefix)) != std::string::npos;)
          text->erase(at, prefix.size());
    }
    EXPECT_EQ(oneRun.status, perTree.status);
    EXPECT_EQ(oneRun.out, perTree.out);
    auto said = [](const std::string& text) {
      std::set<std::string> lines;
      std::istringstream in(text);
      for (std::string line; std::getline(in, line);) lines.insert(line);
      return lines;
    };
    EXPECT_EQ(said(oneRun.err), said(perTree.err));
    EXPECT_TRUE(oneRun.zip == perTree.zip) << "the zips differ";
    EXPECT_EQ(oneRun.left, perTree.left);
  }
}
