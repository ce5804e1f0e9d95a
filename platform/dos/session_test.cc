/*
 * Starts real child programs through DosStartSession and checks what they wrote to a record file
 * and what came back on the termination queue. The fixture makes a temporary bin directory the
 * whole of PATH and puts a recording shell script there. StartAndWait creates the queue, starts a
 * program and blocks until its element arrives, so the record is complete when a test reads it.
 * PATH, VXKIT_RECORD and the current directory belong to the whole process, so these tests cannot
 * run side by side within it.
 */
#include "platform/dos/session.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/dos/memory.h"
#include "platform/dos/queue.h"
#include "platform/kit/kitpath.h"
#include "testing/testsupport.h"

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// Writes its current directory and then each argument in brackets, one a
// line, to $VXKIT_RECORD; then ends as its first argument says: a number is
// the exit status, "sig N" kills it with signal N.
const char kRecorder[] =
    "#!/bin/sh\n"
    "{ pwd -P; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; } > \"$VXKIT_RECORD\"\n"
    "case \"$1\" in sig) kill -\"$2\" $$; sleep 5;; [0-9]*) exit \"$1\";; esac\n"
    "exit 0\n";

void WriteProgram(const std::string& path, const std::string& text) {
  WriteFile(path, text);
  chmod(path.c_str(), 0755);
}

// PATH, the current directory and $VXKIT_RECORD for one test, put back after.
class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* path = getenv("PATH");
    savedPath_ = path ? path : "";
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    savedCwd_ = cwd;
    bin_ = dir_ / "bin";
    testing_support::MakeDirs(bin_);
    WriteProgram(bin_ + "/recorder", kRecorder);
    record_ = dir_ / "record.txt";
    setenv("VXKIT_RECORD", record_.c_str(), 1);
    // With only bin_ on PATH, a program of the same name elsewhere on the machine's PATH cannot
    // answer for the test's own. The scripts name /bin/sh in full and so start without it.
    setenv("PATH", bin_.c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", savedPath_.c_str(), 1);
    unsetenv("VXKIT_RECORD");
    ASSERT_EQ(chdir(savedCwd_.c_str()), 0);
  }

  struct Ended {
    APIRET rc = 0xFFFF;
    ULONG session = 0;
    PID pid = 0;
    USHORT elementSession = 0;
    USHORT result = 0;
  };

  // Starts the program as vxfix does and waits for its termination element.
  Ended StartAndWait(const char* program, const char* inputs, const char* environment = nullptr) {
    Ended ended;
    std::string name = "\\QUEUES\\VXKITTEST\\SESSION." + std::to_string(getpid());
    HQUEUE hq = 0;
    // The queue has to exist first: DosStartSession opens TermQ before it looks for the program
    // and gives up when that fails.
    EXPECT_EQ(DosCreateQueue(&hq, QUE_FIFO | QUE_NOCONVERT_ADDRESS, name.c_str()), 0u);
    STARTDATA sd{};
    // The full length, because Environment is read only from length 30 on; with 24 the child would
    // get the inherited environment instead.
    sd.Length = 60;
    sd.Related = SSF_RELATED_CHILD;
    sd.PgmName = program;
    sd.PgmInputs = inputs;
    sd.TermQ = name.c_str();
    sd.Environment = environment;
    sd.InheritOpt = SSF_INHERTOPT_PARENT;
    sd.SessionType = SSF_TYPE_PM;
    ended.rc = DosStartSession(&sd, &ended.session, &ended.pid);
    // A failed start leaves no waiter to write an element, so a read with DCWW_WAIT would block
    // here for good.
    if (ended.rc == NO_ERROR) {
      REQUESTDATA request;
      ULONG cb = 0;
      PVOID data = nullptr;
      EXPECT_EQ(DosReadQueue(hq, &request, &cb, &data, 0, DCWW_WAIT, nullptr, 0), 0u);
      EXPECT_EQ(cb, 4u);
      USHORT words[2];
      std::memcpy(words, data, sizeof words);
      ended.elementSession = words[0];
      ended.result = words[1];
      EXPECT_EQ(DosFreeMem(data), 0u);
    }
    DosCloseQueue(hq);
    return ended;
  }

  TempDir dir_;
  std::string bin_;
  std::string record_;
  std::string savedPath_;
  std::string savedCwd_;
};

TEST(SplitProgramInputs, SplitsAsOs2SplitsACommandLine) {
  struct Case {
    const char* inputs;
    std::vector<std::string> arguments;
  };
  // In pre"mid dle"post the quotes only switch blanks between separating and being kept, so the
  // three pieces join into premid dlepost. A backslash is an ordinary character: in the last case
  // it is kept, and the quote after it opens a quoted part that runs to the end of the string,
  // leaving a lone backslash.
  const Case cases[] = {
      {"", {}},
      {"   ", {}},
      {"/R VXFIX.RSP", {"/R", "VXFIX.RSP"}},
      {"  a   b\tc  ", {"a", "b", "c"}},
      {"\"two words\" x", {"two words", "x"}},
      {"pre\"mid dle\"post", {"premid dlepost"}},
      {"a \"\" b", {"a", "", "b"}},
      {"\"unclosed blank", {"unclosed blank"}},
      {"$HOME;`id`|*>x 'q'", {"$HOME;`id`|*>x", "'q'"}},
      {"back\\slash \\\"", {"back\\slash", "\\"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitProgramInputs(c.inputs), c.arguments) << c.inputs;
  EXPECT_TRUE(SplitProgramInputs(nullptr).empty());
}

TEST_F(SessionTest, ChildGetsTheArgumentsUnchangedWithEnvironmentAndDirectory) {
  std::string work = dir_ / "work dir";
  testing_support::MakeDirs(work);
  ASSERT_EQ(chdir(work.c_str()), 0);
  Ended ended = StartAndWait("recorder.exe", "/R VXFIX.RSP \"my dir\" $HOME;x '*' `id`");
  ASSERT_EQ(ended.rc, 0u);
  EXPECT_GT(ended.pid, 0u);
  // The element holds only the low 16 bits of the session id; ids count up from 1, so the two
  // agree below 65536.
  EXPECT_EQ(ended.elementSession, ended.session);
  EXPECT_EQ(ended.result, 0);
  char real[PATH_MAX];
  // The script prints pwd -P, which resolves symbolic links, so the expected path has to be
  // resolved too.
  ASSERT_NE(realpath(work.c_str(), real), nullptr);
  EXPECT_EQ(ReadFile(record_),
            std::string(real) + "\n[/R]\n[VXFIX.RSP]\n[my dir]\n[$HOME;x]\n['*']\n[`id`]\n");
}

TEST_F(SessionTest, ResultIsTheStatusAsASignedByteAndSignalsNeverSucceed) {
  struct Case {
    const char* inputs;
    USHORT result;
  };
  // 250 is -6 as a signed byte and widens to 0xFFFA; 128 is -128 and gives 0xFF80. "sig 9" reaches
  // the script as two arguments, so it kills itself and the result is 0xFF80 | 9 = 0xFF89. An exit
  // status of 137 would read as 0xFF89 as well.
  const Case cases[] = {
      {"0", 0},        {"4", 4},          {"8", 8},           {"250", 0xFFFA},  // codepush's -6
      {"128", 0xFF80}, {"sig 9", 0xFF89}, {"sig 15", 0xFF8F}, {"sig 6", 0xFF86},
  };
  for (const Case& c : cases) {
    Ended ended = StartAndWait("recorder", c.inputs);
    ASSERT_EQ(ended.rc, 0u) << c.inputs;
    EXPECT_EQ(ended.result, c.result) << c.inputs;
  }
}

TEST_F(SessionTest, GivenEnvironmentReplacesTheInheritedOne) {
  // Each '\0' ends one variable, and the last one forms the empty entry that ends the block.
  // VXKIT_RECORD must be in it, since the value set by SetUp does not reach this child.
  std::string block = "VXKIT_RECORD=" + record_ + '\0' + "MARK=given" + '\0' + '\0';
  WriteProgram(bin_ + "/envdump", "#!/bin/sh\necho \"$MARK:${HOME:-none}\" > \"$VXKIT_RECORD\"\n");
  Ended ended = StartAndWait("envdump", "", block.c_str());
  ASSERT_EQ(ended.rc, 0u);
  EXPECT_EQ(ReadFile(record_), "given:none\n");
}

TEST_F(SessionTest, ProgramNamesAndWhereTheyAreFound) {
  struct Case {
    const char* name;
    APIRET rc;
  };
  const Case cases[] = {
      {"recorder", NO_ERROR},
      {"recorder.exe", NO_ERROR},
      {"RECORDER.EXE", NO_ERROR},          // .exe names the lower-case executable
      {"RECORDER", ERROR_FILE_NOT_FOUND},  // other names stand as given
      {"missing.exe", ERROR_FILE_NOT_FOUND},
      {"", ERROR_FILE_NOT_FOUND},
  };
  for (const Case& c : cases) EXPECT_EQ(StartAndWait(c.name, "0").rc, c.rc) << c.name;
  WriteFile(bin_ + "/notexec", "#!/bin/sh\n");
  EXPECT_EQ(StartAndWait("notexec", "").rc, static_cast<APIRET>(ERROR_FILE_NOT_FOUND));
}

TEST_F(SessionTest, NeverFromTheCurrentDirectory) {
  std::string here = dir_ / "here";
  testing_support::MakeDirs(here + "/sub");
  WriteProgram(here + "/onlyhere", kRecorder);
  WriteProgram(here + "/sub/onlyhere", kRecorder);
  ASSERT_EQ(chdir(here.c_str()), 0);
  // Empty and relative entries of PATH name the current directory.
  setenv("PATH", (":.:sub:" + bin_ + ":").c_str(), 1);
  // That PATH splits into an empty entry, ".", "sub", bin_ and a last empty entry; only bin_ is
  // absolute, and it holds no such program.
  EXPECT_EQ(StartAndWait("onlyhere", "").rc, static_cast<APIRET>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(StartAndWait("onlyhere.exe", "").rc, static_cast<APIRET>(ERROR_FILE_NOT_FOUND));
  setenv("PATH", here.c_str(), 1);
  EXPECT_EQ(StartAndWait("onlyhere", "").rc, 0u);
}

TEST_F(SessionTest, TheKitsToolDirectoryThenTheOwnDirectoryThenPath) {
  std::string own = ExecutablePath();
  own = own.substr(0, own.find_last_of('/'));
  std::string tools = KitPath(KIT_LIBDIR) + "/bin";
  bool madeTools = !testing_support::Exists(tools);
  testing_support::MakeDirs(tools);
  // Two of the places lie outside dir_, so the process id keeps concurrent runs apart.
  std::string name = "vxkit-session-probe-" + std::to_string(getpid());
  // Each place holds the program in turn, the earlier places taken away.
  const std::pair<std::string, std::string> places[] = {
      {tools, "kit"}, {own, "own"}, {bin_, "path"}};
  // All three copies exist before the first start, so the search order alone decides which one
  // runs.
  for (const auto& [directory, mark] : places)
    WriteProgram(directory + "/" + name, "#!/bin/sh\necho " + mark + " > \"$VXKIT_RECORD\"\n");
  for (const auto& [directory, mark] : places) {
    Ended ended = StartAndWait((name + ".exe").c_str(), "");
    unlink((directory + "/" + name).c_str());
    ASSERT_EQ(ended.rc, 0u) << mark;
    EXPECT_EQ(ReadFile(record_), mark + "\n");
  }
  if (madeTools) rmdir(tools.c_str());
}

TEST_F(SessionTest, RefusesBadLengthAndAnUnknownQueue) {
  STARTDATA sd{};
  sd.Related = SSF_RELATED_CHILD;
  sd.PgmName = "recorder";
  ULONG session = 0;
  PID pid = 0;
  // 23 and 61 lie just outside 24 to 60, while 59 lies within and is refused all the same, since
  // only the exact lengths count.
  for (USHORT length : {0, 23, 59, 61, 100}) {
    sd.Length = length;
    EXPECT_EQ(DosStartSession(&sd, &session, &pid), static_cast<APIRET>(ERROR_INVALID_PARAMETER))
        << length;
  }
  EXPECT_EQ(DosStartSession(nullptr, &session, &pid), static_cast<APIRET>(ERROR_INVALID_PARAMETER));
  sd.Length = 60;
  // Length and program name are valid now, so the unknown queue is the only cause left. It is
  // looked up before anything is spawned, which is why no record appears.
  sd.TermQ = "\\QUEUES\\VXKITTEST\\NOBODY.Q";
  EXPECT_EQ(DosStartSession(&sd, &session, &pid), static_cast<APIRET>(ERROR_QUE_NAME_NOT_EXIST));
  EXPECT_FALSE(testing_support::Exists(record_));
}

TEST_F(SessionTest, WithoutATerminationQueueTheChildStillRuns) {
  STARTDATA sd{};
  sd.Length = 32;
  sd.Related = SSF_RELATED_CHILD;
  sd.PgmName = "recorder";
  sd.PgmInputs = "alone";
  ULONG session = 0;
  PID pid = 0;
  ASSERT_EQ(DosStartSession(&sd, &session, &pid), 0u);
  EXPECT_GT(session, 0u);
  // No element tells of the child's end here, so the file is polled up to 5000 times, 1 ms apart.
  for (int i = 0; i < 5000 && ReadFile(record_).find("[alone]") == std::string::npos; ++i)
    usleep(1000);
  EXPECT_NE(ReadFile(record_).find("[alone]\n"), std::string::npos);
}

}  // namespace
