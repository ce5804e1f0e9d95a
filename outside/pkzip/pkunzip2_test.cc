// pkunzip2, run as the real binary on archives made with libzip.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "testing/testsupport.h"
#include "testing/ziptesting.h"

using namespace testing_support;
using ziptesting::Entry;
using ziptesting::MakeZip;
using ziptesting::ModeOf;
using ziptesting::ReadTree;

namespace {

// The tests build archives in a fresh temporary directory, run the binary on them and judge it by
// exit status, messages and what is left on disk. Two forms of the command line recur: with -d the
// entries' directories are kept and the target is the working directory, which this helper sets;
// without it the target is the last argument and only the last component of each name is used.
// ReadTree compares files and their contents, while ListDir also shows empty directories, so
// several tests check both.
RunOptions In(const std::string& cwd) {
  RunOptions options;
  options.cwd = cwd;
  return options;
}

std::string Unzip() { return BuildPath("bin/pkunzip2"); }

// The entries differ in what they exercise: an executable mode, a read-only file of 100000 bytes
// two levels down, a directory entry with no data, and a file given without a mode.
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
  // The old text is longer than the new, so writing over it without truncating would leave a tail
  // that the content check catches. Making it read-only checks that such a file is replaced too.
  WriteFile(tmp / "x/readme", "old readme, longer than the new one");
  chmod((tmp / "x/readme").c_str(), 0444);

  RunResult r = testing_support::Run(Unzip(), {"-o", "-d", tmp / "p.zip"}, In(tmp / "x"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadTree(tmp / "x"), (Tree{{"vxlib/a.dll", "dll data"},
                                       {"vxlib/sub/b.txt", std::string(100000, 'b')},
                                       {"readme", "new readme"}}));
  // The directory os2 holds no file and so is absent from the tree compared above; only this
  // listing shows that its entry was created.
  EXPECT_EQ(ListDir(tmp / "x"), (std::vector<std::string>{"os2", "readme", "vxlib"}));
  EXPECT_EQ(ModeOf(tmp / "x/vxlib/a.dll"), 0755);
  // The owner's write bit is added to the stored mode: 0444 becomes 0644.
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
  // The flat form drops vxlib/ and vxlib/sub/ from the names, and the directory entry os2/ leaves
  // nothing behind.
  EXPECT_EQ(ListDir(tmp / "server"), (std::vector<std::string>{"a.dll", "b.txt", "readme"}));
  EXPECT_EQ(ReadFile(tmp / "server/a.dll"), "dll data");
  // The run starts in a directory other than the target, so anything written relative to the
  // working directory would show up here.
  EXPECT_EQ(ListDir(tmp / "elsewhere"), std::vector<std::string>{});
}

TEST(Pkunzip2, RefusesNamesThatLeaveTheTargetInBothForms) {
  for (bool flat : {false, true}) {
    TempDir tmp;
    std::string absolute = tmp / "outer/abs.txt";
    // From outer/target both ../x.txt and a/../../x.txt would land on outer/x.txt, and the
    // absolute name also points into outer, so the tree check below would see an escape. The name
    // a/../b.txt would resolve inside the target and is refused all the same, and a backslash
    // counts as a separator. In the flat form the whole name is judged, not just its harmless last
    // component.
    const std::vector<std::string> hostile = {"../x.txt",  absolute,     "a/../../x.txt",
                                              "..\\x.txt", "a/../b.txt", "sub/.."};
    for (const std::string& name : hostile) {
      SCOPED_TRACE((flat ? "flat " : "-d ") + name);
      std::filesystem::remove_all(tmp / "outer");
      MakeDirs(tmp / "outer/target");
      // The refused name sits between two good ones, so z.txt proves that extraction goes on after
      // a refusal.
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
      // The tree shows files only; this listing also catches an empty directory, such as a or sub,
      // made before the name was refused.
      EXPECT_EQ(ListDir(tmp / "outer/target"), (std::vector<std::string>{"good.txt", "z.txt"}));
      EXPECT_EQ(ListDir(tmp.path()), (std::vector<std::string>{"h.zip", "outer"}));
    }
  }
}

TEST(Pkunzip2, CorruptArchiveLeavesExistingFilesAloneAndNoNewOnes) {
  TempDir tmp;
  // A small entry is checked before it is written, a large one (5 MB) as it
  // streams out.
  auto flippedZip = [&](size_t size) {
    const std::string content(size, 'n');
    // Storing without compression puts the content into the archive verbatim, which lets the
    // search below find it and damage one byte in its middle, at offset 10000 of 20000 for the
    // small case.
    EXPECT_TRUE(MakeZip(tmp / "good.zip", {{"a.txt", content, 0, /*store=*/true}}));
    std::string bytes = ReadFile(tmp / "good.zip");
    bytes[bytes.find(content) + size / 2] = 'X';  // data damaged, headers intact
    return bytes;
  };
  ASSERT_TRUE(MakeZip(tmp / "good.zip", {{"a.txt", std::string(20000, 'n'), 0, true}}));
  std::string bytes = ReadFile(tmp / "good.zip");

  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"not a zip", "this is not a zip archive at all"},
      {"truncated", bytes.substr(0, bytes.size() / 2)},
      {"empty", ""},
      {"bad checksum", flippedZip(20000)},
      {"bad checksum, large entry", flippedZip(5 << 20)},
  };
  for (const Case& c : cases) {
    WriteFile(tmp / "bad.zip", c.bytes);
    for (bool existing : {true, false}) {
      for (bool flat : {false, true}) {
        SCOPED_TRACE(std::string(c.what) + (existing ? ", over a file" : ", new file") +
                     (flat ? ", flat" : ", -d"));
        // The target is rebuilt for every combination, so nothing from an earlier run can satisfy
        // or spoil the listing check.
        std::filesystem::remove_all(tmp / "t");
        MakeDirs(tmp / "t");
        if (existing) WriteFile(tmp / "t/a.txt", "old");
        RunResult r =
            flat ? testing_support::Run(Unzip(), {"-o", tmp / "bad.zip", tmp / "t"})
                 : testing_support::Run(Unzip(), {"-o", "-d", tmp / "bad.zip"}, In(tmp / "t"));
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err, "");
        // No temporaries and no part of a file are left.
        EXPECT_EQ(ListDir(tmp / "t"),
                  existing ? std::vector<std::string>{"a.txt"} : std::vector<std::string>{});
        if (existing) {
          EXPECT_EQ(ReadFile(tmp / "t/a.txt"), "old");
        }
      }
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
  // An archive of no entries is no failure.
  WriteFile(tmp / "empty.zip", std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  // The 22 bytes are a bare end-of-central-directory record: the 4-byte signature and 18 zeros,
  // which give an entry count of zero.
  EXPECT_EQ(testing_support::Run(Unzip(), {"-o", tmp / "empty.zip", tmp.path()}).status, 0);
  // A FIFO in place of the archive is refused at once, not waited on.
  ASSERT_EQ(mkfifo((tmp / "fifo.zip").c_str(), 0644), 0);
  // Opening a FIFO for reading normally blocks until a writer appears, and here none ever does, so
  // a plain open would hang the test.
  RunResult r = testing_support::Run(Unzip(), {"-o", tmp / "fifo.zip", tmp.path()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << r.err;
}

TEST(Pkunzip2, OtherCommandLinesGetTheUsage) {
  TempDir tmp;
  ASSERT_TRUE(MakeZip(tmp / "p.zip", {{"a.txt", "a"}}));
  // The options are accepted only in a fixed order and case: -o first, then -d with no target or
  // an archive with one. Status 2 sets these apart from the failures that give 1.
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
  // No a.txt beside the archive means that no rejected command line extracted anything first.
  EXPECT_EQ(ListDir(tmp.path()), std::vector<std::string>{"p.zip"});
}

// Names match what exists without regard to case: an entry goes into the
// existing spelling of its directory or file instead of beside it.
TEST(Pkunzip2, EntriesUseTheExistingSpellingWithoutRegardToCase) {
  // The files of before are created first, then the entries are extracted over them. In the first
  // case before is empty, so the spelling comes from the zip itself: vxlib/a.txt creates vxlib,
  // and VXLIB/b.txt then goes there. OS2/Dll/d becomes os2/Dll/d, since only the component that
  // already exists changes its spelling.
  struct Case {
    const char* what;
    bool flat;
    Tree before;
    std::vector<Entry> entries;
    Tree after;
  } cases[] = {
      {"two spellings in one zip",
       false,
       {},
       {{"vxlib/a.txt", "a"}, {"VXLIB/b.txt", "b"}, {"os2/c", "c"}, {"OS2/Dll/d", "d"}},
       {{"vxlib/a.txt", "a"}, {"vxlib/b.txt", "b"}, {"os2/c", "c"}, {"os2/Dll/d", "d"}}},
      {"an existing directory",
       false,
       {{"OS2/old", "old"}},
       {{"os2/", ""}, {"os2/new", "new"}},
       {{"OS2/old", "old"}, {"OS2/new", "new"}}},
      {"an existing file",
       false,
       {{"VXLIB/A.TXT", "old"}},
       {{"vxlib/a.txt", "new"}},
       {{"VXLIB/A.TXT", "new"}}},
      {"flat into a Code Server",
       true,
       {{"TOP.TXT", "old"}},
       {{"top.txt", "new"}},
       {{"TOP.TXT", "new"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    MakeDirs(tmp / "t");
    for (const auto& [name, content] : c.before) {
      std::string path = tmp / ("t/" + name);
      MakeDirs(std::filesystem::path(path).parent_path().string());
      WriteFile(path, content);
    }
    ASSERT_TRUE(MakeZip(tmp / "p.zip", c.entries));
    RunResult r = c.flat
                      ? testing_support::Run(Unzip(), {"-o", tmp / "p.zip", tmp / "t"})
                      : testing_support::Run(Unzip(), {"-o", "-d", tmp / "p.zip"}, In(tmp / "t"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadTree(tmp / "t"), c.after);
  }
}

// A file that exists is replaced by a new file renamed over it, never
// rewritten in place: a second link to the old file keeps the old data.
TEST(Pkunzip2, AnExistingFileIsReplacedWholeNotRewritten) {
  TempDir tmp;
  MakeDirs(tmp / "t");
  WriteFile(tmp / "t/a.txt", "old");
  // The link lies outside t, so it does not disturb the listing of t. Both names share one inode,
  // and a write in place would therefore show through the link.
  ASSERT_EQ(link((tmp / "t/a.txt").c_str(), (tmp / "link").c_str()), 0);
  ASSERT_TRUE(MakeZip(tmp / "p.zip", {{"a.txt", "new"}, {"b.txt", "b"}}));
  RunResult r = testing_support::Run(Unzip(), {"-o", "-d", tmp / "p.zip"}, In(tmp / "t"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(tmp / "t/a.txt"), "new");
  EXPECT_EQ(ReadFile(tmp / "link"), "old");
  EXPECT_EQ(ListDir(tmp / "t"), (std::vector<std::string>{"a.txt", "b.txt"}));
}

// A second entry of exactly the same name is refused (the first is
// written); names that only land on one file replace it in archive order.
TEST(Pkunzip2, ASecondEntryOfTheSameNameIsRefused) {
  TempDir tmp;
  MakeDirs(tmp / "t");
  ASSERT_TRUE(MakeZip(tmp / "p.zip", {{"a.txt", "first"}, {"b.txt", "b"}}));
  // libzip will not store one name twice: rename the second entry in place.
  std::string bytes = ReadFile(tmp / "p.zip");
  // The name stands in both the local header and the central directory, and both must change to
  // agree. The replacement has the same length, so the archive's offsets stay valid, and the
  // checksum covers only the data, not the name.
  for (size_t at = bytes.find("b.txt"); at != std::string::npos; at = bytes.find("b.txt", at + 1))
    bytes[at] = 'a';
  WriteFile(tmp / "p.zip", bytes);
  RunResult r = testing_support::Run(Unzip(), {"-o", "-d", tmp / "p.zip"}, In(tmp / "t"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("twice"), std::string::npos) << r.err;
  EXPECT_EQ(ReadTree(tmp / "t"), (Tree{{"a.txt", "first"}}));

  // These stored names differ, so neither is refused, but without their directories and regard to
  // case both mean one file. The first creates x.txt; the second replaces its content with 2 and
  // keeps that spelling.
  ASSERT_TRUE(MakeZip(tmp / "q.zip", {{"one/x.txt", "1"}, {"two/X.TXT", "2"}}));
  MakeDirs(tmp / "flat");
  r = testing_support::Run(Unzip(), {"-o", tmp / "q.zip", tmp / "flat"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadTree(tmp / "flat"), (Tree{{"x.txt", "2"}}));
}
