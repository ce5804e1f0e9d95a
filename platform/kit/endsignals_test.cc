// A run ended by a signal takes its directory with it and is seen killed.
#include "platform/kit/endsignals.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "gtest/gtest.h"
#include "testing/testsupport.h"

using testing_support::Exists;
using testing_support::MakeDirs;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// Starts a child that fills directory, names it for removal, says so on a
// pipe and waits; with done, it holds the signals while it renames the
// directory to done, as a run puts its finished result in place.
pid_t StartRun(const std::string& directory, const std::string& done) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  pid_t child = fork();
  if (child == 0) {
    close(ready[0]);
    if (!BeginEndSignals()) _exit(90);
    MakeDirs(directory + "/inner");
    WriteFile(directory + "/inner/file", "half");
    SetEndSignalDirectory(directory);
    if (!done.empty()) HoldEndSignals();
    if (write(ready[1], "r", 1) != 1) _exit(91);
    if (!done.empty()) {
      std::filesystem::rename(directory, done);
      SetEndSignalDirectory("");
      ReleaseEndSignals();
    }
    for (;;) pause();
  }
  close(ready[1]);
  char byte;
  bool said = read(ready[0], &byte, 1) == 1;
  close(ready[0]);
  return said ? child : -1;
}

TEST(EndSignals, EachSignalRemovesTheDirectoryAndKillsTheRun) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    TempDir dir;
    pid_t run = StartRun(dir / "staging", "");
    ASSERT_GT(run, 0);
    kill(run, signal);
    int status = 0;
    ASSERT_EQ(waitpid(run, &status, 0), run);
    EXPECT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WIFSIGNALED(status) ? WTERMSIG(status) : 0, signal);
    EXPECT_FALSE(Exists(dir / "staging"));
  }
}

TEST(EndSignals, AStepUnderTheHoldIsFinishedBeforeTheEnd) {
  TempDir dir;
  pid_t run = StartRun(dir / "staging", dir / "done");
  ASSERT_GT(run, 0);
  kill(run, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(run, &status, 0), run);
  EXPECT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_FALSE(Exists(dir / "staging"));
  EXPECT_TRUE(Exists(dir / "done/inner/file"));
}

}  // namespace
